#pragma once

#include "gui/ErrorWatcher.h"

#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMovie;
class QPushButton;
class QRect;
class QVBoxLayout;

// A V9 device card: a fixed card with a body, a frame that marks the selected card and a status
// strip (icon, text, one action button) that switches between a few status views.
class PanelBase : public QWidget {
    Q_OBJECT
public:
    enum Action { NONE, REGISTER_NEW, UPDATE_FIRMWARE };
    Q_ENUM(Action)

    explicit PanelBase(QWidget* parent = nullptr);
    ~PanelBase() override;

    void SetHighlighted();
    void SetNormal();
    void SetStatusColour(const QString& colour);
    void SetStatusText(const QString& key);
    void SetActionButtonText(const QString& key);
    static QString BuildButtonStyle(const QString& textColour, const QString& backgroundColour);
    void ShowActionButtonCentred(const QString& key, const QString& style);
    void ShowActionButtonRight(const QString& key, const QString& style);
    void ShowActionButtonSized(const QString& key);

    void ClearStatus();
    void SetIdle();
    void ShowBusy(const QString& key);
    void ShowWarning(const QString& key);
    void ShowError(const QString& key, Action action);
    void ShowFirmwareUpToDate();
    void ShowFirmwareUpdateRequired();

    void HidePanelBody();
    void ShowPanelBody();
    bool IsActionButtonVisible() const;
    void StopBusy();
    void StopBusyAndWatcher();
    void StartErrorWatcher(ErrorWatcher::ErrorType type);

    Action GetAction() const { return m_action; }
    void SetAction(Action action) { m_action = action; }
    QMovie* BusyAnimation() const { return m_busyAnimation; }
    ErrorWatcher* GetErrorWatcher() const { return m_errorWatcher; }

public Q_SLOTS:
    virtual void OnLanguageChanged();
    virtual void OnActionButton();
    virtual void OnErrorWatcherTimeOut();

protected:
    // The body of a card that shows only its device's title and picture, kept under the action button.
    void BuildTitleAndIconForm(
        const QString& formName, const QString& title, const QRect& iconGeometry, const QString& iconPath);
    QLabel* PanelBackground() const { return m_panelBackground; }
    QFrame* StatusBackground() const { return m_statusBackground; }
    QLabel* StatusIcon() const { return m_statusIcon; }
    QLabel* StatusTextLabel() const { return m_statusText; }
    QPushButton* ActionButton() const { return m_actionButton; }

private:
    // Where the action button was put; a re-translated text is put there again at its new width.
    enum class ButtonPlace { Unplaced, Centred, Right, Sized };

    void BuildForm();
    void PlaceActionButton(ButtonPlace place);

    QString m_buttonTextKey;
    QString m_statusTextKey;
    QWidget* m_verticalLayoutWidget = nullptr;
    QLabel* m_panelBackground = nullptr;
    QFrame* m_statusBackground = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_actionButton = nullptr;
    QLabel* m_panelFrame = nullptr;
    Action m_action = NONE;
    ButtonPlace m_buttonPlace = ButtonPlace::Unplaced;
    QMovie* m_busyAnimation = nullptr;
    ErrorWatcher* m_errorWatcher = nullptr;
};
