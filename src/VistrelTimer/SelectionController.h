#pragma once

#include "VistrelTimer/SelectionControllerInterface.h"

#include <map>

class DeviceScannerModelInterface;
class SelectionFilterBaseInterface;

// Keeps the selection and the filters over the cradle's model. A filter re-judges the
// transponders it selected on every model change, while a selection set by hand (marked) stays.
// GUI thread only; the filters walk the model under its (recursive) map lock, so whatever a
// selection change reaches may ask the model and this controller for counts.
class SelectionController : public SelectionControllerInterface {
    Q_OBJECT
public:
    // The model (not owned) is the cradle's scanner model.
    explicit SelectionController(DeviceScannerModelInterface* model, QObject* parent = nullptr);
    ~SelectionController() override;

    void NotifyFilters(SerialNumber_t serialNumber) override;
    void RemoveLostDevices(std::set<SerialNumber_t> devices) override;
    int GetFilterCandidateCount(int key) const override;
    void ApplyFilter(int key, bool select) override;
    void ResetFilters() override;
    void DeselectAll() override;
    void OnDeviceUpdated(SerialNumber_t serialNumber) override;
    std::set<SerialNumber_t> GetFilterSelection(int key) const override;
    std::set<SerialNumber_t> GetSelectedDevices() const override;

    int GetCurrentFilter() const { return m_currentFilter; }

public Q_SLOTS:
    void OnSelected(SerialNumber_t SerialNumber) override;
    void OnDeselected(SerialNumber_t SerialNumber) override;
    void OnDeselectDevices(std::set<SerialNumber_t> Devices) override;
    void OnDiscoveredDevicesUpdate(int ConnectedDevices) override;
    void OnLanguageChanged() override;

private:
    void EmitCounts();
    void TestAll(SerialNumber_t serialNumber);
    SelectionFilterBaseInterface* Filter(int key) const;

    DeviceScannerModelInterface* m_model;
    std::set<SerialNumber_t> m_selection;
    int m_currentFilter = NO_FILTER;
    // Owned (children); visited in ascending key order.
    std::map<int, SelectionFilterBaseInterface*> m_filters;
};
