#pragma once

#include "model/TransponderControllerInterface.h"

class TransponderModelInterface;
class TransponderProtocolInterface;

class TransponderController : public TransponderControllerInterface {
    Q_OBJECT
public:
    // Neither the model nor the protocol is owned; the firmware uploader is.
    TransponderController(TransponderModelInterface* model, TransponderProtocolInterface* protocol,
        FirmwareUpgradeInterface* firmwareUpgrade);
    ~TransponderController() override;

    void RequestRtc() override;

public Q_SLOTS:
    // As the device controller, and a clock change (code 10) also restarts the diagnostics timer.
    void OnDeviceModelUpdated(unsigned What) override;

protected:
    TransponderModelInterface* m_transponderModel;
    TransponderProtocolInterface* m_transponderProtocol;
};
