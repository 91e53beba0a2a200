#pragma once

#include "model/DeviceProtocolInterface.h"
#include "model/SerialNumber.h"

// Listens on a port whose transponder is not known yet for its first status message, which
// names the transponder.
class VistrelKeshTransponderDiscoveryProtocol : public DeviceProtocolInterface {
    Q_OBJECT
public:
    explicit VistrelKeshTransponderDiscoveryProtocol(QObject* parent = nullptr);
    ~VistrelKeshTransponderDiscoveryProtocol() override;

    void GetProductionInformation() override;
    void GetVersionInformation() override;
    void GetDiagnostics() override;

    // The frame text of the status message that named the transponder; its data belongs to the
    // transponder's model too.
    QByteArray DetectionFrame() const { return m_detectionFrame; }

public Q_SLOTS:
    void ProcessReceivedMessage(QByteArray Message) override;

Q_SIGNALS:
    void TransponderDetected(SerialNumber_t SerialNumber);

private:
    QByteArray m_detectionFrame;
};
