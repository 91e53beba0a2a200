#pragma once

#include "gui/InfoBarTypes.h"
#include "model/SerialNumber.h"

#include <QWidget>

class BackOfficeInterface;
class DeviceScannerInterface;
class ProductManagerConnectorInterface;
class FactoryInterface;
class QLabel;
class QPushButton;
class QThread;
class QVBoxLayout;
class VistrelDiscoveredDevices;
class VistrelLostCradleConnection;
class VistrelTimerFactory;
class VistrelTimerOfflineBanner;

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

public Q_SLOTS:
    void OnLanguageChanged();
    void OnShowStartUpdateFirmwareDialog(unsigned count, QString current, QString available) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnUpdateDeviceSelection(const int selected, const int connected);
    void OnCradleConnected();
    void OnCradleDisconnected();
    void OnFoundTransponder(SerialNumber_t serial);
    void OnShowServerErrorDialog(const QString& text) override;

Q_SIGNALS:
    void LanguageChanged();
    void OnLoggingOut();
    void ShowInfoBar(InfoBarTypes::InfoBarType_t type);

private:
    void SetLabelStyle(QLabel* label, const QString& colour);
    void SetSelectionText(int selected, int connected);
    void StopScanner();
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
    bool m_hover = false;
    int m_selectionWidth = 0;
    int m_lastSelected = 0;
    int m_lastConnected = 0;
    QThread* m_scanning;
    ProductManagerConnectorInterface* m_productManager = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_selection = nullptr;
    QPushButton* m_clear = nullptr;
};
