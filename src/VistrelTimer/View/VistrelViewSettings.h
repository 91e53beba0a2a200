#pragma once

#include "gui/BaseDialog.h"

#include <QList>

class QLabel;
class QPushButton;

// The timer screen's "Configure" dialog: the legend of the tiles' battery icons and a Done button.
// Its one option, whether transponders of other timers are left out, is kept in the settings but
// not offered on screen.
class VistrelViewSettings : public BaseDialog {
    Q_OBJECT
public:
    explicit VistrelViewSettings(QWidget* parent);
    ~VistrelViewSettings() override;

    // Sets a label's or a button's text to the translation of its object name, with "%1" and "%2"
    // filled when both arguments are given, and gives it its natural size.
    static void TranslateLabelByObjectName(
        QLabel* label, const QString& first = {}, const QString& second = {});
    static void TranslateButtonByObjectName(
        QPushButton* button, const QString& first = {}, const QString& second = {});

public Q_SLOTS:
    void OnOtherTimersPressed();
    void OnPressedDone();

protected:
    void OnShowing() override;

private:
    void BuildForm();

    QWidget* m_frame = nullptr;
    QPushButton* m_otherTimers = nullptr;
    QPushButton* m_done = nullptr;
    QLabel* m_approxBattery = nullptr;
    // Headings that share one width.
    QList<QLabel*> m_headings;
};
