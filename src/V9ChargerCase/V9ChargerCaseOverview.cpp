/*
 * Keeps one controller per plugged-in port, keyed by port name: detection creates it through the
 * factory, loss erases and so destroys it.
 */
#include "V9ChargerCase/V9ChargerCaseOverview.h"

#include "V9ChargerCase/V9ChargerCaseController.h"
#include "V9ChargerCase/V9ChargerCaseFactory.h"
#include "core/LogCategories.h"
#include "hardware/ComPortProductId.h"

V9ChargerCaseOverview::V9ChargerCaseOverview(FactoryInterface* factory, QObject* parent)
    : ComPortObserverBase(PRODUCT_ID_CHARGER_CASE, parent)
    , m_factory(std::make_unique<V9ChargerCaseFactory>(factory))
{
}

// The controllers go while m_factory, which made them, still exists.
V9ChargerCaseOverview::~V9ChargerCaseOverview() { m_controllers.clear(); }

V9ChargerCaseController* V9ChargerCaseOverview::GetController(const QString& portName) const
{
    const auto it = m_controllers.find(portName);
    return it == m_controllers.end() ? nullptr : it->second.get();
}

void V9ChargerCaseOverview::OnDeviceDetected(QString ComPortName)
{
    // A new port gets an empty entry here; a port detected again without a loss keeps its
    // controller.
    auto& controller = m_controllers[ComPortName];
    if (!controller) {
        controller.reset(m_factory->CreateController(ComPortName));
    }
}

void V9ChargerCaseOverview::OnDeviceLost(QString ComPortName)
{
    // Its port is closed and no longer tried.
    m_controllers.erase(ComPortName);
}
