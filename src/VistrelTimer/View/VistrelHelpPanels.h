#pragma once

#include <QWidget>

class QLabel;

// The base of the timer screen's help panels: it can turn one of its labels into a link to the
// partner portal's downloads page of the timer family.
class HelpLabel : public QWidget {
    Q_OBJECT
public:
    explicit HelpLabel(QWidget* parent);

    // The label underlines while hovered and opens the downloads page when clicked.
    void SetHelpLabel(QLabel* label);
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    virtual void Retranslate() { }

private:
    QLabel* m_helpLabel = nullptr;
};

// Fills the timer screen while no cradle is connected.
class VistrelLostCradleConnection : public HelpLabel {
    Q_OBJECT
public:
    explicit VistrelLostCradleConnection(QWidget* parent = nullptr);
public Q_SLOTS:
    void Retranslate() override;

private:
    QLabel* m_line;
    QLabel* m_help;
};

// The grid's page while the cradle holds no transponder.
class VistrelNoTranspondersDetected : public HelpLabel {
    Q_OBJECT
public:
    explicit VistrelNoTranspondersDetected(QWidget* parent = nullptr);
public Q_SLOTS:
    void Retranslate() override;

private:
    QLabel* m_line;
    QLabel* m_help;
};
