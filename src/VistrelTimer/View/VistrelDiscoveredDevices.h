#pragma once

#include "model/SerialNumber.h"

#include <QWidget>

#include <map>
#include <memory>
#include <set>

class DeviceControllerInterface;
class DevicePropertiesInterface;
class DeviceScannerInterface;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class SelectionController;
class VistrelNoTranspondersDetected;
class VistrelTimerCradleModel;
class VistrelTransponderView;

// The cradle's transponders as tiles, three a row in ascending serial order, with the batch
// filter buttons above them.
class VistrelDiscoveredDevices : public QWidget {
    Q_OBJECT
public:
    VistrelDiscoveredDevices(DeviceScannerInterface* scanner, QWidget* parent);
    ~VistrelDiscoveredDevices() override;

    const std::map<SerialNumber_t, VistrelTransponderView*>& Tiles() const { return m_tiles; }
    // Redraws every tile and applies the current filter again, after the view settings closed.
    void RefreshTiles();

public Q_SLOTS:
    void OnClearSelection();
    void OnLanguageChanged();
    void OnDiscoveredDevice(SerialNumber_t serial);
    void OnLostDevices(std::set<SerialNumber_t> devices);
    void OnFilterButtonReleased();
    void UpdateFilterText();

Q_SIGNALS:
    void SelectedDevices(const int selected, const int discovered);
    void LanguageChanged();
    void FoundDiscoveredDevice(SerialNumber_t serial);

private:
    // A transponder reported but without its tile yet: tiles are made a few per event-loop turn,
    // so that a cradle that finds hundreds at once does not hold the window still.
    struct PendingTile {
        std::weak_ptr<DeviceControllerInterface> controller;
        std::weak_ptr<DevicePropertiesInterface> properties;
    };

    void OnGrowGrid();
    void RebuildGrid();
    void ApplyFilterFrom(QObject* sender);
    void AddSettingsButton(QHBoxLayout* filters, QWidget* overview);

    DeviceScannerInterface* m_scanner;
    VistrelTimerCradleModel* m_model;
    QGridLayout* m_grid;
    std::map<SerialNumber_t, VistrelTransponderView*> m_tiles;
    SelectionController* m_selection;
    int m_columns = 3;
    int m_filter = 0;
    VistrelNoTranspondersDetected* m_empty;
    std::map<SerialNumber_t, PendingTile> m_pending;
    QTimer* m_growth;
    QWidget* m_content = nullptr;
    QLabel* m_caption = nullptr;
    QPushButton* m_battery = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_settings = nullptr;
    QStackedWidget* m_pages = nullptr;
};
