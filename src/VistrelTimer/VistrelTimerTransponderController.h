#pragma once

#include "VistrelTimer/TransponderReply.h"
#include "model/TransponderController.h"

class VistrelTimerTransponderModelInterface;
class VistrelTimerTransponderProtocolInterface;

// Ties one timer transponder's model, protocol and firmware uploader together; owns all three.
// Lives on the "ProtocolThread", where it is made and deleted.
class VistrelTimerTransponderController : public TransponderController {
    Q_OBJECT
public:
    VistrelTimerTransponderController(VistrelTimerTransponderModelInterface* model,
        VistrelTimerTransponderProtocolInterface* protocol, FirmwareUpgradeInterface* uploader);
    ~VistrelTimerTransponderController() override;

    void RequestProductInfo() override;
    void ProcessReply(const TransponderReply& reply);
    VistrelTimerTransponderProtocolInterface* GetProtocol() const { return m_protocol; }

public Q_SLOTS:
    void OnDeviceModelUpdated(unsigned What) override;

private:
    VistrelTimerTransponderModelInterface* m_model;
    VistrelTimerTransponderProtocolInterface* m_protocol;
};
