#pragma once

#include "model/DeviceScannerProtocolInterface.h"
#include "model/SerialNumber.h"

#include <QByteArray>

#include <set>

class TransmitMessageStruct;

// The application's end of the cradle's line protocol.
class VistrelCradleProtocolInterface : public DeviceScannerProtocolInterface {
    Q_OBJECT
public:
    using DeviceScannerProtocolInterface::DeviceScannerProtocolInterface;
    ~VistrelCradleProtocolInterface() override = default;

    virtual void SendSwitch(bool bit) = 0;
    virtual void SendDiscovery(bool bit) = 0;
    virtual void SendPoll(bool bit, const std::array<SerialNumber_t, 5>& serialNumbers) = 0;
    // A transponder frame. A non-zero `routedTo` marks a request for that transponder (it goes out
    // as a TransponderMessage); scan frames pass 0 and are never searched for a routing tag.
    virtual void SendToTransponders(const QByteArray& payload, bool bit, int collectDelayMs, bool upperCase,
        bool request, SerialNumber_t routedTo)
        = 0;

public Q_SLOTS:
    virtual void OnSendingMessage(QByteArray Message) = 0;
    virtual void OnDeviceLost(std::set<SerialNumber_t> Devices) = 0;

Q_SIGNALS:
    void TransmitMessage(TransmitMessageStruct* Message);
    void MessageQuededInternally();
    void MessageTransmitted();
    void ReceivedResponse();
    void ContinueScanning();
};
