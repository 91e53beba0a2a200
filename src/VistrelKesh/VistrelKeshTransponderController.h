#pragma once

#include "VistrelKesh/VistrelKeshTransponderModel.h"
#include "model/TransponderController.h"

#include <QDateTime>

class BackOfficeInterface;
class VistrelKeshFactory;
class VistrelKeshTransponderProtocolInterface;

class VistrelKeshTransponderControllerInterface : public TransponderController {
    Q_OBJECT
public:
    using TransponderController::TransponderController;
    ~VistrelKeshTransponderControllerInterface() override = default;

    VistrelKeshTransponderModelInterface* GetModel() override = 0;

Q_SIGNALS:
    // A frame of the transponder for the back end.
    void SendMessageToBackEnd(QByteArray Message);
    // Bytes from the back end for the transponder; only a checked frame for it is emitted.
    void WriteRawData(QByteArray RawData);
    void StartRTCSync();
    // The transponder's clock is within the drift limit.
    void RTCSynced();
};

// Keeps one Kesh transponder: relays its frames to and from the back end and keeps its clock in
// step with the back office's server time.
class VistrelKeshTransponderController : public VistrelKeshTransponderControllerInterface {
    Q_OBJECT
public:
    static constexpr int MinSecondsBetweenTimeSyncs = 5;

    // Owns the model and the protocol.
    VistrelKeshTransponderController(VistrelKeshTransponderModelInterface* model,
        VistrelKeshTransponderProtocolInterface* protocol, VistrelKeshFactory* factory,
        BackOfficeInterface* backOffice);
    ~VistrelKeshTransponderController() override;

    VistrelKeshTransponderModelInterface* GetModel() override;

public Q_SLOTS:
    void OnDeviceModelUpdated(unsigned What) override;
    void OnWriteRawData(QByteArray RawData);
    void OnRtcSync();

private:
    void CheckClock();

    VistrelKeshTransponderModelInterface* m_model;
    VistrelKeshTransponderProtocolInterface* m_protocol;
    VistrelKeshFactory* m_factory;
    BackOfficeInterface* m_backOffice;
    bool m_timeSyncRequested = false;
    bool m_firstCheckPending = true;
    bool m_waitingForServerTime = false;
    QDateTime m_lastTimeSyncRequest;
};
