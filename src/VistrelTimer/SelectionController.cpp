/*
 * Keeps the set of selected serial numbers and leaves batch selection to filters stored by key.
 * Selecting goes through the model: a filter or a method here calls Select or Deselect on a
 * transponder's properties, and m_selection follows when the slots are told of it. Changes to
 * m_selection are followed by a signal with fresh counts. When a transponder is tested, every
 * filter sees it and can update its candidates, but only the one under m_currentFilter is allowed
 * to select it.
 */
#include "VistrelTimer/SelectionController.h"

#include "VistrelTimer/SelectionFilter.h"
#include "model/DevicePropertiesInterface.h"
#include "model/DeviceScannerModelInterface.h"

SelectionController::SelectionController(DeviceScannerModelInterface* model, QObject* parent)
    : SelectionControllerInterface(parent)
    , m_model(model)
{
    // NO_FILTER gets no entry, so Filter(0) returns null and ApplyFilter with key 0 does no more
    // than reset.
    m_filters[SELECT_ALL] = new SelectionFilterAll(model, this);
    m_filters[BATTERY_LOW] = new SelectionFilterBattery(model, this);
}

SelectionController::~SelectionController() = default;

SelectionFilterBaseInterface* SelectionController::Filter(int key) const
{
    const auto it = m_filters.find(key);
    return it != m_filters.end() ? it->second : nullptr;
}

void SelectionController::EmitCounts()
{
    Q_EMIT SelectedDevices(int(m_selection.size()), m_model->GetDeviceCount());
}

void SelectionController::TestAll(SerialNumber_t serialNumber)
{
    for (const auto& [key, filter] : m_filters) {
        filter->Test(serialNumber, key == m_currentFilter);
    }
}

void SelectionController::NotifyFilters(SerialNumber_t serialNumber) { TestAll(serialNumber); }

void SelectionController::RemoveLostDevices(std::set<SerialNumber_t> devices)
{
    for (const SerialNumber_t serialNumber : devices) {
        m_selection.erase(serialNumber);
        for (const auto& item : m_filters) {
            item.second->Remove(serialNumber);
        }
    }
    EmitCounts();
}

int SelectionController::GetFilterCandidateCount(int key) const
{
    const SelectionFilterBaseInterface* filter = Filter(key);
    return filter ? int(filter->GetSerials().size()) : 0;
}

void SelectionController::ResetFilters()
{
    if (SelectionFilterBaseInterface* current = Filter(m_currentFilter)) {
        current->Reset();
    }
    // Needed after any current filter, as this reset also clears the marks of selections made by
    // hand. The constructor always stores this filter, hence no null check.
    Filter(SELECT_ALL)->Reset();
}

void SelectionController::ApplyFilter(int key, bool select)
{
    ResetFilters();
    if (SelectionFilterBaseInterface* filter = Filter(key)) {
        filter->Apply(select);
    } else {
        Filter(SELECT_ALL)->Reset();
    }
    // Set last, so a test that runs during Apply still goes by the previous key.
    m_currentFilter = key;
}

void SelectionController::DeselectAll()
{
    // A copy: the selection shrinks as the tiles report each deselection.
    const std::set<SerialNumber_t> selection = m_selection;
    for (const SerialNumber_t serialNumber : selection) {
        m_model->ForDevice(
            serialNumber,
            [](DeviceMapEntry& entry, void*) {
                if (entry.Properties) {
                    entry.Properties->Deselect();
                }
            },
            nullptr, nullptr);
    }
}

void SelectionController::OnDeviceUpdated(SerialNumber_t serialNumber)
{
    m_model->ForDevice(
        serialNumber,
        [](DeviceMapEntry& entry, void*) {
            // Drops a selection not made by hand before the tests, so that only a current match
            // brings it back. With key 3 current, a transponder whose battery is no longer low
            // stays deselected, while TestAll selects one that is still low again.
            if (entry.Properties && entry.Properties->IsSelected() && !entry.Properties->IsMarked()) {
                entry.Properties->Deselect();
            }
        },
        nullptr, nullptr);
    TestAll(serialNumber);
    Q_EMIT PotentialFilterCandidatesHasChanged();
}

std::set<SerialNumber_t> SelectionController::GetFilterSelection(int key) const
{
    const SelectionFilterBaseInterface* filter = Filter(key);
    return filter ? filter->GetSerials() : std::set<SerialNumber_t>();
}

std::set<SerialNumber_t> SelectionController::GetSelectedDevices() const { return m_selection; }

void SelectionController::OnSelected(SerialNumber_t SerialNumber)
{
    m_selection.insert(SerialNumber);
    EmitCounts();
}

void SelectionController::OnDeselected(SerialNumber_t SerialNumber)
{
    m_selection.erase(SerialNumber);
    EmitCounts();
}

void SelectionController::OnDeselectDevices(std::set<SerialNumber_t> Devices)
{
    // Changes the set alone, not the transponders' properties, and signals once for the whole
    // batch.
    for (const SerialNumber_t serialNumber : Devices) {
        m_selection.erase(serialNumber);
    }
    EmitCounts();
}

void SelectionController::OnDiscoveredDevicesUpdate(int ConnectedDevices)
{
    Q_UNUSED(ConnectedDevices)
    EmitCounts();
}

void SelectionController::OnLanguageChanged() { EmitCounts(); }
