#pragma once

#include "model/DeviceScannerProtocolInterface.h"

// The charger case's line protocol: requests and replies are lines of '+', the message and '\n'.
class V9ChargerCaseProtocolInterface : public DeviceScannerProtocolInterface {
    Q_OBJECT
public:
    using DeviceScannerProtocolInterface::DeviceScannerProtocolInterface;
    ~V9ChargerCaseProtocolInterface() override = default;

    virtual void SendPowerCommand(quint8 command) = 0;
    virtual void SelectSlot(quint8 slot) = 0;
    virtual void RequestSelectedSlot() = 0;
};
