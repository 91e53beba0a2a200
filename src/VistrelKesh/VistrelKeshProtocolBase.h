#pragma once

#include "model/DeviceScannerProtocolInterface.h"

#include <QByteArray>

// The framing on one Kesh port: collects the bytes between STX and ETX and hands each complete
// frame text on.
class VistrelKeshProtocolBaseInterface : public DeviceScannerProtocolInterface {
    Q_OBJECT
public:
    using DeviceScannerProtocolInterface::DeviceScannerProtocolInterface;
    ~VistrelKeshProtocolBaseInterface() override = default;

Q_SIGNALS:
    // One complete frame text, without STX and ETX.
    void ProcessReceivedMessage(QByteArray Message) override;
};

class VistrelKeshProtocolBase : public VistrelKeshProtocolBaseInterface {
    Q_OBJECT
public:
    // Far more than the longest frame the application reads (48 characters), so that every
    // frame a transponder sends fits; a longer run without ETX is noise.
    static constexpr int MaxFrameLength = 512;

    explicit VistrelKeshProtocolBase(QObject* parent = nullptr);
    ~VistrelKeshProtocolBase() override;

    void GetProductionInformation() override;
    void GetVersionInformation() override;
    void GetDiagnostics() override;
    void ReceiveByte(quint8 byte) override;

private:
    QByteArray m_buffer;
    // Between an ETX (or an overlong run) and the next STX nothing belongs to a frame.
    bool m_inFrame = false;
    bool m_overflowed = false;
};
