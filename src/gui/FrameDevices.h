#pragma once

#include "network/V9UpgradeFrameInterface.h"

#include <QList>
#include <QScrollBar>
#include <QWidget>

#include <memory>

class AbstractNetworkManagerInterface;
class BackOfficeInterface;
class BelmixDetector;
class BelmixSpecification;
class CanComm;
class CorvaneBLEDetector;
class CorvaneBLESpecification;
class CorvaneCCDetector;
class CorvaneCCSpecification;
class CorvaneDetector;
class CorvaneSpecification;
class DesktopServicesInterface;
class DiagnosticsUploader;
class FactoryInterface;
class FlowLayout;
class InfoBarController;
class NoticeFirmwareUpdateProgress;
class NoticeTarvoV1Found;
class PanelBelmix;
class PanelCorvane;
class PanelHeaderOnline;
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

    // accountPanel is the header's account panel (not owned): log-out is forbidden while the
    // Tarvo card runs an upgrade.
    FrameDevices(QWidget* parent, BackOfficeInterface* backOffice, PanelHeaderOnline* accountPanel,
        AbstractNetworkManagerInterface* client, FactoryInterface* factory, InfoBarController* infoBars);
    ~FrameDevices() override;

    void ShowAnonymousLayout();
    void ShowWithoutInternetLayout();
    void ShowLoggedInLayout();
    void ShowOfflineLayout();

    bool GetCanCommState() override;
    void ShowTarvoFirmwareUpdateRequired() override;
    void OnServerDateChanged();
    // Runs the diagnostics dialog over this frame's link, drive and detectors; returns when it
    // closes.
    void ShowDiagnosticsDialog();

    // Where web pages are opened (not owned); the desktop's own handler until one is given.
    void SetDesktopServices(DesktopServicesInterface* desktop);

    // What the frame holds, for the window and the tests.
    PanelTarvo* GetTarvoPanel() const { return m_tarvoPanel; }
    PanelRegisterNew* GetRegisterNewPanel() const { return m_registerNewPanel; }
    PanelCorvane* GetCorvanePanel() const { return m_corvanePanel; }
    PanelBelmix* GetBelmixPanel() const { return m_belmixPanel; }
    BelmixDetector* GetBelmixDetector() const { return m_belmixDetector; }
    BelmixSpecification* GetBelmixSpecification() const { return m_belmixSpecification; }
    CorvaneDetector* GetCorvaneDetector() const { return m_corvaneDetector; }
    CorvaneSpecification* GetCorvaneSpecification() const { return m_corvaneSpecification; }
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
    // Inside the ping or a device hand-over, which wait in nested event loops.
    bool IsInNestedWork() const { return m_nestedWork > 0; }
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
    void OnCorvaneConnected();
    void OnCorvaneDisconnected();
    void OnCorvaneOperational();
    void OnBelmixConnected();
    void OnBelmixDisconnected();
    void OnBelmixOperational();

private Q_SLOTS:
    // The transponder's flashing ended without success.
    void OnTransponderUpgradeCanceled();
    // The image is written: the notice ends; the transponder restarts into it.
    void OnTransponderUpgradeFinished();

private:
    void BuildForm();
    void SearchTarvo();
    bool IsAccountLoggedIn() const;
    DiagnosticsUploader* Uploader() const;
    void TakeOut(QWidget* panel);
    void TakeOutAllPanels();
    void AddPanel(QWidget* panel);
    void RefreshLayout();
    void DeleteTransponderPanels();
    void AddConnectedTransponderPanel();
    void HandOverTransponderDiagnostics();
    PanelTransponder* FindConnectedTransponderPanel() const;
    void CloseTransponderProgress();
    bool IsOnline() const;
    // Lays the cards out in the account-aware order: the Tarvo, the connected transponder, the
    // Corvane and the Belmix (each when asked for), the other transponders, the register card.
    void PlacePanelsOnline(bool withCorvane, bool withBelmix);
    void PlaceBelmixPanelOnline();
    void PlaceCorvanePanelOnline();
    void PlaceCorvanePanel();
    void RemoveSubDevicePanels();
    void ResetSubDevices();
    void HandOverDevice(class DeviceModelInterface* device);

    BackOfficeInterface* m_backOffice;
    PanelHeaderOnline* m_accountPanel;
    FactoryInterface* m_factory;
    InfoBarController* m_infoBars;
    std::unique_ptr<DesktopServicesInterface> m_ownDesktop;
    DesktopServicesInterface* m_desktop = nullptr;

    PanelTarvo* m_tarvoPanel = nullptr;
    PanelRegisterNew* m_registerNewPanel = nullptr;
    QList<PanelTransponder*> m_transponderPanels;
    PanelCorvane* m_corvanePanel = nullptr;
    PanelBelmix* m_belmixPanel = nullptr;

    CanComm* m_canComm = nullptr;
    TarvoMassStorageDetector* m_driveDetector = nullptr;
    TimerInterface* m_pingTimer = nullptr;

    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_scrollContents = nullptr;
    QLabel* m_background = nullptr;
    FlowLayout* m_layout = nullptr;

    TarvoSpecification* m_tarvoSpecification = nullptr;
    TarvoDetector* m_tarvoDetector = nullptr;
    BelmixSpecification* m_belmixSpecification = nullptr;
    BelmixDetector* m_belmixDetector = nullptr;
    CorvaneBLESpecification* m_bleSpecification = nullptr;
    CorvaneBLEDetector* m_bleDetector = nullptr;
    CorvaneCCSpecification* m_ccSpecification = nullptr;
    CorvaneCCDetector* m_ccDetector = nullptr;
    CorvaneSpecification* m_corvaneSpecification = nullptr;
    CorvaneDetector* m_corvaneDetector = nullptr;
    TransponderSpecification* m_transponderSpecification = nullptr;
    TransponderDetector* m_transponderDetector = nullptr;
    V9UpgradeHandler* m_upgradeHandler = nullptr;

    NoticeFirmwareUpdateProgress* m_transponderProgress = nullptr;
    NoticeTarvoV1Found* m_tarvoV1Notice = nullptr;

    bool m_tarvoPresent = false;
    bool m_transponderConnected = false;
    bool m_corvaneShown = false;
    bool m_belmixShown = false;
    bool m_pinging = false;
    int m_nestedWork = 0;
};
