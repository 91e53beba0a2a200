#pragma once

#include "VistrelTimer/TransponderReply.h"
#include "model/SerialNumber.h"
#include "model/TransponderProtocolInterface.h"

class DeviceScannerInterface;
class FirmwareUpgradeInterface;
class VistrelTimerTransponderModelInterface;

class VistrelTimerTransponderProtocolInterface : public TransponderProtocolInterface {
    Q_OBJECT
public:
    using TransponderProtocolInterface::TransponderProtocolInterface;
    ~VistrelTimerTransponderProtocolInterface() override = default;

    virtual void RequestCommand11() = 0;
    virtual void RequestCrc() = 0;
    virtual void RequestDiagnosticPart(quint8 part) = 0;
    virtual void ProcessReply(const TransponderReply& reply) = 0;
};

// One timer transponder's requests and replies. Requests leave tagged with the serial number
// ("1234567TN" in front of the bytes) for the cradle controller, which sends them through the
// cradle; replies are decoded into the model only as far as their length allows.
class VistrelTimerTransponderProtocol : public VistrelTimerTransponderProtocolInterface {
    Q_OBJECT
public:
    enum Command_t : quint8 {
        STATUS = 1,
        FIRMWARE_BLOCK = 3,
        VERSION = 4,
        PRODUCT_INFORMATION = 5,
        CLOCK = 8,
        DIAGNOSTICS = 10,
        COMMAND_11 = 11,
        SECRET_CRC = 14,
    };

    // None of the three is owned; the scanner and the uploader may be null.
    VistrelTimerTransponderProtocol(DeviceScannerInterface* scanner,
        VistrelTimerTransponderModelInterface* model, FirmwareUpgradeInterface* uploader);
    ~VistrelTimerTransponderProtocol() override;

    void GetProductionInformation() override;
    void GetVersionInformation() override;
    void GetDiagnostics() override;
    void GetRtc() override;
    void RequestCommand11() override;
    void RequestCrc() override;
    void RequestDiagnosticPart(quint8 part) override;
    void ProcessReply(const TransponderReply& reply) override;

    static QByteArray MakeTimerCommand(quint8 command, SerialNumber_t serialNumber);
    static QByteArray AddRoutingTag(const QByteArray& request, SerialNumber_t serialNumber);
    // Splits a tagged request; false when it carries no tag.
    static bool SplitRoutingTag(const QByteArray& tagged, SerialNumber_t& serialNumber, QByteArray& request);

public Q_SLOTS:
    void ProcessReceivedMessage(QByteArray Message) override;

private:
    void Send(const QByteArray& request);
    void Request(quint8 command);
    void HandleReply(const QByteArray& reply);
    void HandleFailedReply(const QByteArray& reply);
    void HandleDiagnostics(const QByteArray& reply);

    VistrelTimerTransponderModelInterface* m_model;
    FirmwareUpgradeInterface* m_uploader;
};
