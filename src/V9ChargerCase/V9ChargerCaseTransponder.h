#pragma once

#include "model/TransponderController.h"
#include "model/TransponderModel.h"
#include "model/TransponderProtocolInterface.h"

#include <memory>

// A transponder in one of the charger case's slots. The case tells nothing about it yet, so its
// model adds nothing and its protocol sends nothing.
class V9ChargerCaseTransponderModel : public TransponderModel {
    Q_OBJECT
public:
    using TransponderModel::TransponderModel;
};

class V9ChargerCaseTransponderProtocolInterface : public TransponderProtocolInterface {
    Q_OBJECT
public:
    using TransponderProtocolInterface::TransponderProtocolInterface;
};

class V9ChargerCaseTransponderProtocol : public V9ChargerCaseTransponderProtocolInterface {
    Q_OBJECT
public:
    using V9ChargerCaseTransponderProtocolInterface::V9ChargerCaseTransponderProtocolInterface;

    void GetProductionInformation() override { }
    void GetVersionInformation() override { }
    void GetDiagnostics() override { }
    void GetRtc() override { }

public Q_SLOTS:
    void ProcessReceivedMessage(QByteArray Message) override { Q_UNUSED(Message) }
};

class V9ChargerCaseTransponderController : public TransponderController {
    Q_OBJECT
public:
    // Takes the model and the protocol over.
    V9ChargerCaseTransponderController(
        V9ChargerCaseTransponderModel* model, V9ChargerCaseTransponderProtocol* protocol);
    ~V9ChargerCaseTransponderController() override;

private:
    std::unique_ptr<V9ChargerCaseTransponderModel> m_ownedModel;
    std::unique_ptr<V9ChargerCaseTransponderProtocol> m_ownedProtocol;
};
