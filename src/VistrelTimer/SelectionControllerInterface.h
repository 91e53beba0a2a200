#pragma once

#include "model/SerialNumber.h"

#include <QObject>

#include <set>

// The timer overview's selection of cradle transponders: the serial numbers the tiles report as
// selected, the batch filters and their counts.
class SelectionControllerInterface : public QObject {
    Q_OBJECT
public:
    // The filter keys of the screen's buttons.
    enum FilterKey_t : int {
        NO_FILTER = 0,
        SELECT_ALL = 1,
        BATTERY_LOW = 3,
    };

    using QObject::QObject;
    ~SelectionControllerInterface() override = default;

    virtual void NotifyFilters(SerialNumber_t serialNumber) = 0;
    virtual void RemoveLostDevices(std::set<SerialNumber_t> devices) = 0;
    virtual int GetFilterCandidateCount(int key) const = 0;
    virtual void ApplyFilter(int key, bool select) = 0;
    virtual void ResetFilters() = 0;
    virtual void DeselectAll() = 0;
    virtual void OnDeviceUpdated(SerialNumber_t serialNumber) = 0;
    virtual std::set<SerialNumber_t> GetFilterSelection(int key) const = 0;
    virtual std::set<SerialNumber_t> GetSelectedDevices() const = 0;

public Q_SLOTS:
    virtual void OnSelected(SerialNumber_t SerialNumber) = 0;
    virtual void OnDeselected(SerialNumber_t SerialNumber) = 0;
    virtual void OnDeselectDevices(std::set<SerialNumber_t> Devices) = 0;
    // The argument is not used.
    virtual void OnDiscoveredDevicesUpdate(int ConnectedDevices) = 0;
    virtual void OnLanguageChanged() = 0;

Q_SIGNALS:
    void SelectedDevices(int NofSelectedDevices, int NofDiscoveredDevices);
    void PotentialFilterCandidatesHasChanged();
};
