#pragma once

#include "model/SerialNumber.h"

#include <QWidget>

#include <map>
#include <set>

class DeviceScannerInterface;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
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
    QLabel* m_caption = nullptr;
    QPushButton* m_battery = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_settings = nullptr;
    QStackedWidget* m_pages = nullptr;
};
