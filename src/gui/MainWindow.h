#pragma once

#include "platform/PowerNotifierInterface.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <memory>

class AbstractNetworkManagerInterface;
class AnonymousScreen;
class AzureLoginManager;
class SalesforceLoginManager;
class LoginManager;
class ApplicationUpgradeHandler;
class BackOfficeInterface;
class ComPortMonitor;
class DesktopServicesInterface;
class DeviceSelect;
class FrameDevices;
class FactoryInterface;
class InfoBarController;
class PanelHeaderLanguages;
class PanelHeaderOnline;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class ServerHeartBeat;
class V9ChargerCaseOverview;
class V9TarvoDeviceScanner;
class VistrelKeshFactory;
class DeviceScannerInterface;

// The application's only window and the composition root: it owns the long-lived device and
// back-end objects, the top bar, the info bars and every screen of its central area, and switches
// between the screens.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static const QString WindowTitle;

    // Without a power notifier the window follows logind's suspend and resume notices.
    explicit MainWindow(
        FactoryInterface* factory, std::unique_ptr<PowerNotifierInterface> powerNotifier = {});
    ~MainWindow() override;

    // Waits for the connectivity flag, then shows the window with its first screen.
    void Start();

    // Tests open nothing for real.
    void SetDesktopServices(std::unique_ptr<DesktopServicesInterface> desktopServices);

    InfoBarController* GetInfoBarController() const { return m_infoBarController; }
    ServerHeartBeat* GetServerHeartBeat() const { return m_heartBeat; }
    BackOfficeInterface* GetBackOffice() const { return m_backOffice; }
    QUrl HelpUrl() const { return m_helpUrl; }
    // The screen in the central area.
    QWidget* CurrentScreen() const;
    AzureLoginManager* GetAzureLoginManager() const { return m_azureLogin; }
    SalesforceLoginManager* GetSalesforceLoginManager() const { return m_salesforceLogin; }
    FrameDevices* GetDevicesFrame() const { return m_devicesFrame; }
    // A partner's work: the window has handed over to the timer overview.
    bool IsTimerOverviewActive() const { return m_timerOverviewActive; }
    // The timer overview while a partner works; null otherwise.
    QWidget* GetTimerOverview() const { return m_timerOverview; }

public Q_SLOTS:
    void OnAzureLogin();
    void OnSalesForceLogin();
    void OnWorkingAnonymous();
    void OnLoginSucceeded();
    void OnLoggingOut();
    void OnSessionHasExpired();
    void OnShowDiagnosticsDialog();
    void OnServerConnected();
    void OnServerConnectionLost();
    void OnServerDateChanged();
    void OnSoftwareOutdated(QString Version);
    void OnSoftwareSetupDownloaded(QString LocalFileName);
    void OnLanguageChanged();
    void OnRecalculateMinimumWindowSize();

Q_SIGNALS:
    void SystemGoingToSleep();
    void SystemWakingUp();
    void Resized(QResizeEvent* Event);
    // Every screen re-translates on it; the language service's switch feeds it.
    void LanguageChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void OnGoingToSleep();
    void OnWakingUp();

private:
    void BuildForm();
    void ShowDeviceSelect();
    void SetWindowMode(bool fixed, bool small);
    void ShowAccountHeader();
    void UpdateHelpUrl();
    void MarkEnvironmentInTitle();
    void SetCentralBackground(const QString& colour);
    void TakeOutOfLayout(QWidget* screen);
    void BuildAnonymousScreen();
    // Deletes a screen that was left, once no V9 device frame in it waits in a nested event loop.
    void RetireScreen(QWidget* screen);
    void DeleteRetiredScreens();
    void BuildHeaderPanels();
    void ShowDevicesFrame();
    FrameDevices* CreateDevicesFrame();
    void ShowLoginManager(QWidget* manager);
    void WireLoginManager(LoginManager* manager);
    // Where a partner's work begins: the timer overview takes the central area from here.
    void OpenTimerOverview();
    void CloseTimerOverview();
    // A sign-in is taken only from the login page on screen: one that a page nobody sees
    // completed by itself (a reload after log-out, a load left running behind offline work) is
    // ended again, and that page is loaded afresh when it is next shown.
    bool IsLoginPageShown(QWidget* manager) const;
    void EndUnseenLogin(bool& reloadOnShow);
    void ShowLoginPage(LoginManager* manager, bool& reloadOnShow);

    FactoryInterface* m_factory = nullptr;
    AbstractNetworkManagerInterface* m_networkManager = nullptr;
    std::unique_ptr<ComPortMonitor> m_comPortMonitor;
    std::unique_ptr<V9ChargerCaseOverview> m_chargerCaseOverview;
    BackOfficeInterface* m_backOffice = nullptr;
    ApplicationUpgradeHandler* m_upgradeHandler = nullptr;
    ServerHeartBeat* m_heartBeat = nullptr;
    InfoBarController* m_infoBarController = nullptr;
    PanelHeaderLanguages* m_languagesPanel = nullptr;
    PanelHeaderOnline* m_accountPanel = nullptr;
    // The window's own V9 device frame; null until first needed.
    FrameDevices* m_devicesFrame = nullptr;
    DeviceSelect* m_deviceSelect = nullptr;
    std::unique_ptr<V9TarvoDeviceScanner> m_tarvoScanner;
    std::unique_ptr<VistrelKeshFactory> m_keshFactory;
    std::unique_ptr<DeviceScannerInterface> m_keshScanner;
    AnonymousScreen* m_anonymousScreen = nullptr;
    AzureLoginManager* m_azureLogin = nullptr;
    SalesforceLoginManager* m_salesforceLogin = nullptr;
    bool m_timerOverviewActive = false;
    bool m_reloadPartnerPageOnShow = false;
    bool m_reloadConsumerPageOnShow = false;
    QPointer<QWidget> m_timerOverview;
    QList<QPointer<QWidget>> m_retiredScreens;
    std::unique_ptr<PowerNotifierInterface> m_powerNotifier;
    std::unique_ptr<DesktopServicesInterface> m_desktopServices;
    // One update dialog at a time: a check that runs again while it is open changes nothing.
    bool m_upgradeDialogOpen = false;
    QSize m_savedWindowSize;
    QUrl m_helpUrl;

    QWidget* m_central = nullptr;
    QVBoxLayout* m_centralLayout = nullptr;
    QWidget* m_topBar = nullptr;
    QHBoxLayout* m_topBarLayout = nullptr;
    QLabel* m_logo = nullptr;
    QWidget* m_languageSelection = nullptr;
    QLabel* m_helpIcon = nullptr;
    QLabel* m_helpLink = nullptr;
    QWidget* m_accountWidget = nullptr;
    QStackedWidget* m_infoBarArea = nullptr;
};
