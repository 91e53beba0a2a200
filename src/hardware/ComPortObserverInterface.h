#pragma once

#include <QObject>
#include <QString>

// Told by the COM-port monitor when a port of its product id is plugged in or removed. The
// monitor reports by emitting the observer's own signals.
class ComPortObserverInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ComPortObserverInterface() override = default;

    virtual quint16 GetProductId() const = 0;

public Q_SLOTS:
    virtual void OnDeviceDetected(QString ComPortName) = 0;
    virtual void OnDeviceLost(QString ComPortName) = 0;

Q_SIGNALS:
    void DeviceDetected(QString ComPortName);
    void DeviceLost(QString ComPortName);
};
