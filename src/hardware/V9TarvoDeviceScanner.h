#pragma once

#include "model/DeviceScannerInterface.h"

#include <memory>

class ComPortObserverBase;
class ComPortObserverInterface;
class V9TarvoDeviceScannerModelInterface;

class V9TarvoDeviceScannerInterface : public DeviceScannerInterface {
    Q_OBJECT
public:
    using DeviceScannerInterface::DeviceScannerInterface;
    ~V9TarvoDeviceScannerInterface() override = default;

    // The observer to register with the COM-port monitor.
    virtual ComPortObserverInterface* GetComPortObserver() = 0;
};

// Follows the Tarvo's serial ports (product id 10) as they come and go, so that screens can tell
// whether a Tarvo is plugged in: the model's items are their names. Talks to no device.
class V9TarvoDeviceScanner : public V9TarvoDeviceScannerInterface {
    Q_OBJECT
public:
    explicit V9TarvoDeviceScanner(std::unique_ptr<V9TarvoDeviceScannerModelInterface> model);
    ~V9TarvoDeviceScanner() override;

    ComPortObserverInterface* GetComPortObserver() override;
    DeviceScannerModelInterface* GetDeviceScannerModel() override;
    void Scan() override;

public Q_SLOTS:
    void OnSendMessage(QByteArray Message) override;
    void OnDeviceDetected(QString ComPortName);
    void OnDeviceLost(QString ComPortName);

private:
    std::unique_ptr<ComPortObserverBase> m_observer;
    std::unique_ptr<V9TarvoDeviceScannerModelInterface> m_model;
};
