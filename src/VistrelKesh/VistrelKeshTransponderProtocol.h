#pragma once

#include "model/TransponderProtocolInterface.h"

class VistrelKeshFactory;
class VistrelKeshProtocolBaseInterface;
class VistrelKeshTransponderModelInterface;

class VistrelKeshTransponderProtocolInterface : public TransponderProtocolInterface {
    Q_OBJECT
public:
    using TransponderProtocolInterface::TransponderProtocolInterface;
    ~VistrelKeshTransponderProtocolInterface() override = default;

    virtual void RequestTimeSync() = 0;

Q_SIGNALS:
    // A complete frame for the back end, STX and ETX included.
    void SendMessageToBackEnd(QByteArray Message);
};

// Serves one known transponder on its port's framing: decodes its status messages into its
// model, hands frames for the back end up and sends the two commands.
class VistrelKeshTransponderProtocol : public VistrelKeshTransponderProtocolInterface {
    Q_OBJECT
public:
    // Asks the transponder for its data at once.
    VistrelKeshTransponderProtocol(VistrelKeshProtocolBaseInterface* protocolBase,
        VistrelKeshFactory* factory, VistrelKeshTransponderModelInterface* model);
    ~VistrelKeshTransponderProtocol() override;

    void GetProductionInformation() override;
    void GetVersionInformation() override;
    void GetDiagnostics() override;
    void GetRtc() override;
    void RequestTimeSync() override;

public Q_SLOTS:
    void ProcessReceivedMessage(QByteArray Message) override;

private:
    void ProcessStatusMessage(const QByteArray& payload);
    void Send(int command);

    VistrelKeshFactory* m_factory;
    VistrelKeshTransponderModelInterface* m_model;
};
