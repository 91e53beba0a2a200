#pragma once

#include "VistrelTimer/View/VistrelMaxTransponderDialog.h"
#include "gui/InfoBarTypes.h"
#include "model/SerialNumber.h"

#include <QPointer>
#include <QWidget>

class BackOfficeInterface;
class FirmwareDownloadController;
class DeviceScannerInterface;
class ProductManagerConnectorInterface;
class FactoryInterface;
class QLabel;
class QPushButton;
class QThread;
class QVBoxLayout;
class TimerInterface;
class VistrelDiscoveredDevices;
class VistrelLostCradleConnection;
class VistrelTimerFactory;
class VistrelTimerFirmwareUpgradeControllerInterface;
class VistrelTimerOfflineBanner;
class UpdateFirmwareDialog;

// The two handlers the timer screens reach through the base type.
class VistrelMessageHandler : public QWidget {
    Q_OBJECT
public:
    explicit VistrelMessageHandler(QWidget* parent)
        : QWidget(parent)
    {
    }
public Q_SLOTS:
    virtual void OnShowServerErrorDialog(const QString& text) = 0;
    virtual void OnShowStartUpdateFirmwareDialog(unsigned count, QString current, QString available) = 0;
};

// The timer family's screen and the owner of its run-time objects: the timer factory and the
// cradle controller on its "ScanningThread". It follows the cradle: a help panel while none is
// connected, the grid of its transponders while one is.
class VistrelDeviceOverview : public VistrelMessageHandler {
    Q_OBJECT
public:
    VistrelDeviceOverview(BackOfficeInterface* backOffice, FactoryInterface* factory, QWidget* parent);
    ~VistrelDeviceOverview() override;

    VistrelDiscoveredDevices* Grid() const { return m_grid; }
    DeviceScannerInterface* Scanner() const { return m_scanner; }
    VistrelMaxTransponderDialog* MaxTransponderDialog() const { return m_maxDialog; }

    // Null before the first cradle connection of an online partner; the cradle's also after a
    // cradle loss. The firmware bars reach them through the overview that asked for the bar.
    VistrelTimerFirmwareUpgradeControllerInterface* GetCradleFirmwareUpgradeController() const;
    VistrelTimerFirmwareUpgradeControllerInterface* GetTransponderFirmwareUpgradeController() const;
    // The number of outdated transponders last reported.
    unsigned OutdatedTransponderCount() const { return m_outdatedTransponders; }
    // The firmware dialogs while they are open.
    UpdateFirmwareDialog* CradleFirmwareDialog() const;
    UpdateFirmwareDialog* TransponderFirmwareDialog() const;

public Q_SLOTS:
    void OnSettingsClosed();
    void OnConfigurePressed();
    void OnLanguageChanged();
    void OnShowStartUpdateFirmwareDialog(unsigned count, QString current, QString available) override;
    void OnFoundOutdatedVistrels(unsigned count);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void CheckForMaximumAllowedDevices(int connected);
    void ClearMaxAllowedDeviceDialog();
    void OnUpdateDeviceSelection(const int selected, const int connected);
    void OnCradleConnected();
    void OnCradleDisconnected();
    void OnFoundTransponder(SerialNumber_t serial);
    void OnShowServerErrorDialog(const QString& text) override;
    void OnSuppressDialogTimeout();
    void OnShowStartCradleUpdateFirmwareDialog(QString current, QString available);

Q_SIGNALS:
    void LanguageChanged();
    void OnLoggingOut();
    void ShowInfoBar(InfoBarTypes::InfoBarType_t type);

private:
    void SetLabelStyle(QLabel* label, const QString& colour);
    void SetSelectionText(int selected, int connected);
    void StopScanner();
    void FollowServerErrors(FactoryInterface* factory);
    void CreateFirmwareControllers();
    void DeleteCradleFirmwareController();
    void DeleteFirmwareControllers();
    void StartCradleFirmwareUpgrade();
    void StartTransponderFirmwareUpgrade();
    QWidget* FirmwareDialogParent();
    // Production mode: the link to the product-manager service follows the cradle's finds.
    void CreateProductManagerConnector();
    // Ends the link's thread; it watches the cradle's models, so it goes before the scanner.
    void StopProductManagerConnector();

    VistrelTimerFactory* m_timerFactory;
    BackOfficeInterface* m_backOffice;
    DeviceScannerInterface* m_scanner = nullptr;
    VistrelLostCradleConnection* m_lostPanel = nullptr;
    VistrelDiscoveredDevices* m_grid = nullptr;
    VistrelTimerOfflineBanner* m_banner = nullptr;
    VistrelTimerFirmwareUpgradeControllerInterface* m_transponderFirmware = nullptr;
    VistrelTimerFirmwareUpgradeControllerInterface* m_cradleFirmware = nullptr;
    FirmwareDownloadController* m_transponderDownload = nullptr;
    FirmwareDownloadController* m_cradleDownload = nullptr;
    unsigned m_outdatedTransponders = 0;
    QPointer<UpdateFirmwareDialog> m_cradleDialog;
    QPointer<UpdateFirmwareDialog> m_transponderDialog;
    bool m_hover = false;
    int m_selectionWidth = 0;
    // Deletes itself when the user closes it with Escape, Return or Enter.
    QPointer<VistrelMaxTransponderDialog> m_maxDialog;
    // Raised once while the count stays above the maximum: a dialog the user closed stays away
    // until the count is back within the maximum or the cradle is lost.
    bool m_maxDialogRaised = false;
    TimerInterface* m_suppressTimer = nullptr;
    bool m_suppressErrorDialogs = false;
    int m_lastSelected = 0;
    int m_lastConnected = 0;
    QThread* m_scanning;
    ProductManagerConnectorInterface* m_productManager = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_selection = nullptr;
    QPushButton* m_clear = nullptr;
    FactoryInterface* m_factory;
};
