#pragma once

#include "VistrelTimer/SelectionFilterBaseInterface.h"

struct DeviceMapEntry;
class DeviceScannerModelInterface;

// The candidates and the common reset of both filters. A transponder whose selection the user
// set by hand (its properties are marked) is never selected by a filter. GUI thread only.
class SelectionFilterBase : public SelectionFilterBaseInterface {
    Q_OBJECT
public:
    // The model is not owned.
    explicit SelectionFilterBase(DeviceScannerModelInterface* model, QObject* parent = nullptr);
    ~SelectionFilterBase() override = default;

    // Deselects every candidate that is still in the model; the candidates stay.
    void Reset() override;
    void Remove(SerialNumber_t serialNumber) override;
    void Add(SerialNumber_t serialNumber) override;
    std::set<SerialNumber_t> GetSerials() const override;

protected:
    DeviceScannerModelInterface* m_model;
    std::set<SerialNumber_t> m_candidates;
    // Set only while the battery filter applies itself: transponders that do not match are
    // deselected.
    bool m_deselectOthers = false;
    bool m_selectMatches = false;
};

// Every eligible timer transponder.
class SelectionFilterAll : public SelectionFilterBase {
    Q_OBJECT
public:
    using SelectionFilterBase::SelectionFilterBase;

    // Selects every eligible transponder; select has no further effect.
    void Apply(bool select) override;
    // Deselects every transponder of the model, eligible or not, and clears its mark.
    void Reset() override;
    void Test(SerialNumber_t serialNumber, bool select) override;
};

// The eligible timer transponders whose battery is low.
class SelectionFilterBattery : public SelectionFilterBase {
    Q_OBJECT
public:
    using SelectionFilterBase::SelectionFilterBase;

    void Apply(bool select) override;
    void Test(SerialNumber_t serialNumber, bool select) override;

private:
    void TestBattery(const DeviceMapEntry& entry);
};
