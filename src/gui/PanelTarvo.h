#pragma once

#include "gui/PanelBase.h"

class NoticeFirmwareUpdateProgress;
class NoticeFirmwareUpgraded;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The Tarvo's card: whether the key is connected, and its firmware update from the user's click to
// the result. Log-out stays disabled while an update runs.
class PanelTarvo : public PanelBase {
    Q_OBJECT
public:
    enum Mode { ONLINE = 0, ANONYMOUS = 1 };

    PanelTarvo(QWidget* parent, bool loggedIn);
    ~PanelTarvo() override;

    void ShowModeView();
    void ResetConnectedView();
    void ShowOnlineView();
    void ShowLoggedInView();
    void ShowOfflineView();
    void ShowFirmwareUpdateRequired();
    void ShowKeyBroken();
    void ShowUpdateNeedsOnline();
    void CloseFirmwareProgress();
    void SetAnonymousHintsVisible(bool transponderPresent);

    int GetMode() const { return m_mode; }
    NoticeFirmwareUpdateProgress* ProgressNotice() const { return m_progressNotice; }
    NoticeFirmwareUpgraded* UpgradedNotice() const { return m_upgradedNotice; }
    QLabel* FirstHint() const { return m_firstHint; }
    QLabel* SecondHint() const { return m_secondHint; }

Q_SIGNALS:
    void AllowLoggingOut(bool Allowed);
    void DownloadTarvoFirmware();
    void SetUpgradeProgress(int Progress);

public Q_SLOTS:
    void OnMassStorageDeviceFirmwareUpgradeFinished(bool Success);
    void UpgradeFirmwareOnSerial(QString FirmwareFileName);
    // The serial flashing ended without success: the notice closes and the failure is shown.
    void OnSerialUpgradeFailed();
    // The serial flashing wrote the whole image: the notice ends and the key restarts into it.
    void OnSerialUpgradeFinished();
    void OnLanguageChanged() override;
    void OnActionButton() override;
    void OnErrorWatcherTimeOut() override;

private:
    void BuildForm();
    void StopWatcher();
    // Hides and closes a visible progress notice and lets the user log out again.
    void DismissProgressNotice();
    // Hides, empties and closes the progress notice if it shows; says whether it did.
    bool HideProgressNotice();
    // The serial upgrade is over: the notice goes, logging out is allowed and the outcome is shown.
    void EndSerialUpgrade(const QString& statusKey);
    void DeleteUpgradedNotice();

    QStackedWidget* m_stackedWidget = nullptr;
    QLabel* m_deviceIcon = nullptr;
    QLabel* m_deviceTitle = nullptr;
    QLabel* m_tarvoDisconnected = nullptr;
    QVBoxLayout* m_titleLayout = nullptr;
    QLabel* m_anonymousPicture = nullptr;
    QLabel* m_anonymousText = nullptr;
    NoticeFirmwareUpdateProgress* m_progressNotice = nullptr;
    NoticeFirmwareUpgraded* m_upgradedNotice = nullptr;
    int m_mode = ONLINE;
    QLabel* m_firstHint = nullptr;
    QLabel* m_secondHint = nullptr;
};
