/*
 * Mirrors the serial ports reported for one product id in a model: the observer's detected and
 * lost signals add and remove the port name as an item. Those signals drive everything, so the
 * scan and send entry points just log a warning.
 */
#include "hardware/V9TarvoDeviceScanner.h"

#include "core/LogCategories.h"
#include "hardware/ComPortObserverBase.h"
#include "hardware/ComPortProductId.h"
#include "hardware/V9TarvoScannerModel.h"

// The base takes the raw pointer before the last initializer moves the model into m_model. The
// move does not relocate the object, so that pointer stays valid until the destructor frees it.
V9TarvoDeviceScanner::V9TarvoDeviceScanner(std::unique_ptr<V9TarvoDeviceScannerModelInterface> model)
    : V9TarvoDeviceScannerInterface(model.get(), nullptr, nullptr)
    , m_observer(std::make_unique<ComPortObserverBase>(PRODUCT_ID_TARVO))
    , m_model(std::move(model))
{
    connect(m_observer.get(), &ComPortObserverInterface::DeviceDetected, this,
        &V9TarvoDeviceScanner::OnDeviceDetected);
    connect(
        m_observer.get(), &ComPortObserverInterface::DeviceLost, this, &V9TarvoDeviceScanner::OnDeviceLost);
    qCInfo(LogCategoryV9Scanner) << "Created a V9 Tarvo device scanner";
}

V9TarvoDeviceScanner::~V9TarvoDeviceScanner()
{
    m_model.reset();
    m_observer.reset();
}

ComPortObserverInterface* V9TarvoDeviceScanner::GetComPortObserver() { return m_observer.get(); }

DeviceScannerModelInterface* V9TarvoDeviceScanner::GetDeviceScannerModel() { return m_model.get(); }

void V9TarvoDeviceScanner::Scan() { qCWarning(LogCategoryV9Scanner) << "Scan not supported"; }

void V9TarvoDeviceScanner::OnSendMessage(QByteArray Message)
{
    Q_UNUSED(Message)
    qCWarning(LogCategoryV9Scanner) << "OnSendMessage not supported";
}

void V9TarvoDeviceScanner::OnDeviceDetected(QString ComPortName)
{
    m_model->AddItem(ComPortName);
    qCInfo(LogCategoryV9Scanner) << ComPortName << "added";
}

// The name is the key, so it must be the one OnDeviceDetected added.
void V9TarvoDeviceScanner::OnDeviceLost(QString ComPortName)
{
    m_model->RemoveItem(ComPortName);
    qCInfo(LogCategoryV9Scanner) << ComPortName << "removed";
}
