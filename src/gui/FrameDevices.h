#pragma once

#include "network/V9UpgradeFrameInterface.h"

#include <QList>
#include <QScrollBar>
#include <QWidget>

#include <memory>

class AbstractNetworkManagerInterface;
class BackOfficeInterface;
class CanComm;
class DesktopServicesInterface;
class DiagnosticsUploader;
class FactoryInterface;
class FlowLayout;
class InfoBarController;
class NoticeFirmwareUpdateProgress;
class NoticeTarvoV1Found;
class PanelRegisterNew;
class PanelTarvo;
class PanelTransponder;
class QLabel;
class QScrollArea;
class TarvoDetector;
class TarvoMassStorageDetector;
class TarvoSpecification;
class TimerInterface;
class TransponderDetector;
class TransponderSpecification;
class V9UpgradeHandler;

// A vertical scroll bar of a fixed width, whatever the style says.
class FixedVerticalScrollBar : public QScrollBar {
public:
    explicit FixedVerticalScrollBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The V9 family's screen area: the cards of the Tarvo, its transponders and sub-devices, and the
// whole V9 hardware stack behind them, driven by a hardware ping every second.
class FrameDevices : public QWidget, public V9UpgradeFrameInterface {
    Q_OBJECT
public:
    static constexpr int PingIntervalMs = 1000;
    static constexpr int ClockRequestWaitMs = 100;

    // accountPanel is the header's account panel (not owned); its OnAllowingLogout(bool) follows
    // the Tarvo card's upgrades when it has one.
    FrameDevices(QWidget* parent, BackOfficeInterface* backOffice, QObject* accountPanel,
        AbstractNetworkManagerInterface* client, FactoryInterface* factory, InfoBarController* infoBars);
    ~FrameDevices() override;

    void ShowAnonymousLayout();
    void ShowWithoutInternetLayout();
    void ShowLoggedInLayout();
    void ShowOfflineLayout();

    bool GetCanCommState() override;
    void ShowTarvoFirmwareUpdateRequired() override;
    void OnServerDateChanged();

    // Where web pages are opened (not owned); the desktop's own handler until one is given.
    void SetDesktopServices(DesktopServicesInterface* desktop);

    // What the frame holds, for the window and the tests.
    PanelTarvo* GetTarvoPanel() const { return m_tarvoPanel; }
    PanelRegisterNew* GetRegisterNewPanel() const { return m_registerNewPanel; }
    const QList<PanelTransponder*>& GetTransponderPanels() const { return m_transponderPanels; }
    // The cards in layout order.
    QList<QWidget*> LaidOutPanels() const;
    CanComm* GetCanComm() const { return m_canComm; }
    TarvoMassStorageDetector* GetDriveDetector() const { return m_driveDetector; }
    TarvoDetector* GetTarvoDetector() const { return m_tarvoDetector; }
    TransponderDetector* GetTransponderDetector() const { return m_transponderDetector; }
    TarvoSpecification* GetTarvoSpecification() const { return m_tarvoSpecification; }
    TransponderSpecification* GetTransponderSpecification() const { return m_transponderSpecification; }
    V9UpgradeHandler* GetUpgradeHandler() const { return m_upgradeHandler; }
    NoticeFirmwareUpdateProgress* GetTransponderProgressNotice() const { return m_transponderProgress; }
    NoticeTarvoV1Found* GetTarvoV1Notice() const { return m_tarvoV1Notice; }
    bool IsPinging() const;
    bool IsTarvoPresent() const { return m_tarvoPresent; }
    bool IsTransponderConnected() const { return m_transponderConnected; }

Q_SIGNALS:
    void languageChanged();

public Q_SLOTS:
    void OnLanguageChanged();
    void OnPingingHardwareDevices();
    void OnTransponderConnectionDetected();
    void OnNoTransponderDetected();
    void OnTransponderLabelDetected();
    void OnTransponderFirmwareVersionTargeted();
    void OnTransponderFirmwareDownloadCompleted(QString FirmwareFileName);
    void OnSendingTarvoDiagnostics();
    void OnSendingLogDiagnostics();
    void OnTarvoV1Found();

private Q_SLOTS:
    // The transponder's flashing ended without success.
    void OnTransponderUpgradeCanceled();

private:
    void BuildForm();
    void SearchTarvo();
    bool IsAccountLoggedIn() const;
    DiagnosticsUploader* Uploader() const;
    void TakeOut(QWidget* panel);
    void TakeOutAllPanels();
    void AddPanel(QWidget* panel);
    void DeleteTransponderPanels();
    void AddConnectedTransponderPanel();
    void HandOverTransponderDiagnostics();
    PanelTransponder* FindConnectedTransponderPanel() const;
    void CloseTransponderProgress();

    BackOfficeInterface* m_backOffice;
    QObject* m_accountPanel;
    FactoryInterface* m_factory;
    InfoBarController* m_infoBars;
    std::unique_ptr<DesktopServicesInterface> m_ownDesktop;
    DesktopServicesInterface* m_desktop = nullptr;

    PanelTarvo* m_tarvoPanel = nullptr;
    PanelRegisterNew* m_registerNewPanel = nullptr;
    QList<PanelTransponder*> m_transponderPanels;

    CanComm* m_canComm = nullptr;
    TarvoMassStorageDetector* m_driveDetector = nullptr;
    TimerInterface* m_pingTimer = nullptr;

    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_scrollContents = nullptr;
    QLabel* m_background = nullptr;
    FlowLayout* m_layout = nullptr;

    TarvoSpecification* m_tarvoSpecification = nullptr;
    TarvoDetector* m_tarvoDetector = nullptr;
    TransponderSpecification* m_transponderSpecification = nullptr;
    TransponderDetector* m_transponderDetector = nullptr;
    V9UpgradeHandler* m_upgradeHandler = nullptr;

    NoticeFirmwareUpdateProgress* m_transponderProgress = nullptr;
    NoticeTarvoV1Found* m_tarvoV1Notice = nullptr;

    bool m_tarvoPresent = false;
    bool m_transponderConnected = false;
    bool m_pinging = false;
};
