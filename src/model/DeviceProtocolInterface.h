#pragma once

#include <QByteArray>
#include <QObject>

// Speaks one device's protocol: turns requests into bytes for the device's port and decodes the
// device's messages into its model through the model's setters.
class DeviceProtocolInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceProtocolInterface() override = default;

    // Each queues or sends a request; a protocol without such a request logs and sends nothing.
    virtual void GetProductionInformation() = 0;
    virtual void GetVersionInformation() = 0;
    virtual void GetDiagnostics() = 0;
    // Decodes one received message (the implementations declare it a slot).
    virtual void ProcessReceivedMessage(QByteArray Message) = 0;

Q_SIGNALS:
    // The bytes to write to the device's port.
    void TransmitMessage(QByteArray Message);
};
