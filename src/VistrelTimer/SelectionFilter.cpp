/*
 * Finds the transponders that a batch filter covers and selects them through their properties in
 * the model. Apply walks the eligible transponders, while Test judges a single one and selects it
 * only when told that its filter is current. Test records candidates even for a filter that is not
 * current, so they can be counted before it is applied. The battery filter sends both paths
 * through TestBattery, steered by two flags set beforehand.
 */
#include "VistrelTimer/SelectionFilter.h"

#include "VistrelTimer/VistrelTimerTransponderModel.h"
#include "core/LogCategories.h"
#include "model/DeviceControllerInterface.h"
#include "model/DevicePropertiesInterface.h"
#include "model/DeviceScannerModelInterface.h"

SelectionFilterBase::SelectionFilterBase(DeviceScannerModelInterface* model, QObject* parent)
    : SelectionFilterBaseInterface(parent)
    , m_model(model)
{
}

// Deselects the candidates but keeps them recorded, marks included. The loop walks the live set,
// so nothing that Deselect reaches may erase the serial number being visited.
void SelectionFilterBase::Reset()
{
    m_deselectOthers = false;
    for (const SerialNumber_t serialNumber : m_candidates) {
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

void SelectionFilterBase::Remove(SerialNumber_t serialNumber) { m_candidates.erase(serialNumber); }

void SelectionFilterBase::Add(SerialNumber_t serialNumber) { m_candidates.insert(serialNumber); }

std::set<SerialNumber_t> SelectionFilterBase::GetSerials() const { return m_candidates; }

void SelectionFilterAll::Apply(bool select)
{
    Q_UNUSED(select)
    m_model->ForEachDevice(
        [](DeviceMapEntry& entry, void*) {
            if (entry.Properties) {
                entry.Properties->Select();
            }
        },
        &VistrelTimerTransponderModel::EligibleDeviceFilter, nullptr);
}

// Passes no eligibility filter, unlike Apply, and clears marks as well; the candidates stay.
void SelectionFilterAll::Reset()
{
    m_model->ForEachDevice(
        [](DeviceMapEntry& entry, void*) {
            if (entry.Properties) {
                entry.Properties->Deselect();
                entry.Properties->ClearMarked();
            }
        },
        nullptr, nullptr);
}

void SelectionFilterAll::Test(SerialNumber_t serialNumber, bool select)
{
    m_model->ForDevice(
        serialNumber,
        [this, select](DeviceMapEntry& entry, void*) {
            Add(entry.SerialNumber);
            if (select && entry.Properties && !entry.Properties->IsMarked()) {
                entry.Properties->Select();
            }
        },
        &VistrelTimerTransponderModel::EligibleDeviceFilter, nullptr);
}

void SelectionFilterBattery::Apply(bool select)
{
    // With select false the matches are still selected; only deselecting the others is left out.
    m_deselectOthers = select;
    m_selectMatches = true;
    m_model->ForEachDevice([this](DeviceMapEntry& entry, void*) { TestBattery(entry); },
        &VistrelTimerTransponderModel::EligibleDeviceFilter, nullptr);
    // Cleared so that a later Test does not deselect a transponder whose battery is not low, but
    // only removes it from the candidates.
    m_deselectOthers = false;
}

void SelectionFilterBattery::Test(SerialNumber_t serialNumber, bool select)
{
    m_selectMatches = select;
    m_model->ForDevice(
        serialNumber, [this](DeviceMapEntry& entry, void*) { TestBattery(entry); },
        &VistrelTimerTransponderModel::EligibleDeviceFilter, nullptr);
}

void SelectionFilterBattery::TestBattery(const DeviceMapEntry& entry)
{
    if (!entry.Controller || !entry.Properties) {
        qCWarning(LogCategoryGeneral)
            << "Tried to test the device but couldn't retrieve correct items for " << entry.SerialNumber;
        return;
    }
    if (VistrelTimerTransponderModel::IsBatteryLow(entry.Controller->GetModel())) {
        Add(entry.SerialNumber);
        if (m_selectMatches && !entry.Properties->IsMarked()) {
            entry.Properties->Select();
        }
        return;
    }
    if (m_deselectOthers) {
        entry.Properties->Deselect();
    }
    // With candidates 7 and 9, a test that finds 7 not low leaves 9; a serial number not in the
    // set changes nothing.
    Remove(entry.SerialNumber);
}
