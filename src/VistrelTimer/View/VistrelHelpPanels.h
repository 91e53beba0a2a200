#pragma once

#include <QWidget>

class QLabel;

// The timer screen's help text while no cradle is connected.
class VistrelLostCradleConnection : public QWidget {
    Q_OBJECT
public:
    explicit VistrelLostCradleConnection(QWidget* parent = nullptr);
public Q_SLOTS:
    void Retranslate();

private:
    QLabel* m_line;
};

// The grid's page while the cradle holds no transponder.
class VistrelNoTranspondersDetected : public QWidget {
    Q_OBJECT
public:
    explicit VistrelNoTranspondersDetected(QWidget* parent = nullptr);
public Q_SLOTS:
    void Retranslate();

private:
    QLabel* m_line;
    QLabel* m_help;
};
