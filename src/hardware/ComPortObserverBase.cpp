/*
 * Keeps one fixed product id and routes the object's own two signals into its own two slots, so a
 * report emitted on it from outside reaches the virtual handlers.
 */
#include "hardware/ComPortObserverBase.h"

ComPortObserverBase::ComPortObserverBase(quint16 productId, QObject* parent)
    : ComPortObserverInterface(parent)
    , m_productId(productId)
{
    // Connected through the interface's virtual slot, so an override in a derived class runs.
    connect(
        this, &ComPortObserverInterface::DeviceDetected, this, &ComPortObserverInterface::OnDeviceDetected);
    connect(this, &ComPortObserverInterface::DeviceLost, this, &ComPortObserverInterface::OnDeviceLost);
}

quint16 ComPortObserverBase::GetProductId() const { return m_productId; }

void ComPortObserverBase::OnDeviceDetected(QString ComPortName) { Q_UNUSED(ComPortName) }

void ComPortObserverBase::OnDeviceLost(QString ComPortName) { Q_UNUSED(ComPortName) }
