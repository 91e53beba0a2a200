#pragma once

#include "gui/InfoBarTypes.h"

#include <QVariantList>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;

// A coloured message strip, 46 pixels high, with an icon and a translated text. It never animates
// itself: it asks to appear or disappear through VisibilityChanged and the info-bar controller
// slides it in and out.
class InfoBar : public QWidget {
    Q_OBJECT
public:
    explicit InfoBar(QWidget* parent = nullptr);
    ~InfoBar() override;

    void Show(const QString& textKey, const QString& background, const QVariantList& arguments,
        const QString& textColour);
    void ShowInfo(const QString& textKey);
    void ShowError(const QString& textKey);
    QString TextKey() const { return m_textKey; }
    QString Text() const;

public Q_SLOTS:
    void Hide();
    void RetranslateText();

Q_SIGNALS:
    void VisibilityChanged(bool IsCurrentlyVisible);
    void CleanUp();

protected:
    QHBoxLayout* Layout() const { return m_layout; }
    QLabel* IconLabel() const { return m_errorIcon; }
    QLabel* TextLabel() const { return m_errorLabel; }
    // A new spacer shaped like the form's right spacer.
    static QSpacerItem* NewSpacer();

private:
    QHBoxLayout* m_layout = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorLabel = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
    QString m_textKey;
};

// An info bar with an upgrade button; the base of the timer screens' firmware bars. While
// suppressed it answers every state update by asking to be hidden.
class FirmwareUpdateNotifierInfoBar : public InfoBar {
    Q_OBJECT
public:
    FirmwareUpdateNotifierInfoBar(QWidget* parent, const QString& messageKey);

    void SetSuppressed() { m_suppressed = true; }
    void ClearSuppressed() { m_suppressed = false; }
    bool IsSuppressed() const { return m_suppressed; }
    QPushButton* UpgradeButton() const { return m_upgradeButton; }

public Q_SLOTS:
    virtual void UpdateState(const QVariantList& Arguments = {});
    virtual void OnLanguageChanged();

Q_SIGNALS:
    void UpgradeButtonClicked();

private:
    QString m_messageKey;
    QPushButton* m_upgradeButton = nullptr;
    bool m_suppressed = false;
};

// The overlay bar that tells that the timer cradle's connection was lost; it has a close button.
class VistrelTimerInfoBar : public InfoBar {
    Q_OBJECT
public:
    explicit VistrelTimerInfoBar(QWidget* parent);

    void SetType(InfoBarTypes::InfoBarType_t type);
    InfoBarTypes::InfoBarType_t Type() const { return m_type; }
    void SetMessage(const QString& textKey) { m_messageKey = textKey; }
    QPushButton* CloseButton() const { return m_closeButton; }

public Q_SLOTS:
    virtual void UpdateState();

private:
    QPushButton* m_closeButton = nullptr;
    QString m_messageKey;
    QString m_backgroundColour;
    InfoBarTypes::InfoBarType_t m_type = static_cast<InfoBarTypes::InfoBarType_t>(0);
};
