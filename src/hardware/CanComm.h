#pragma once

#include "hardware/CanLine.h"
#include "hardware/CanPacket.h"
#include "hardware/ComPortProductId.h"
#include "hardware/DeviceBase.h"
#include "serial/UsbVendor.h"

#include <QPointer>
#include <QSerialPort>

class V9DeviceBaseDetector;
class TarvoDetector;

// The manufacturer text of the Tarvo's serial port (with the maker's vendor id and the Tarvo's
// product id).
extern const char* const TarvoManufacturerText;

// The CAN-over-serial link through the Tarvo's serial port: one text line per frame each way.
// Received frames go to the detector registered for their CAN id.
class CanComm : public DeviceBase {
    Q_OBJECT
public:
    explicit CanComm(QObject* parent = nullptr);
    ~CanComm() override;

    // Finds, opens and greets the Tarvo (bridge mode off, clock, version). Blocks in short local
    // event loops, during which replies are processed.
    bool Connect();
    void Disconnect();
    bool IsOpen();
    bool IsConnected();
    // The connected flag: set by a successful Connect, cleared by any close.
    bool GetConnectedFlag() const { return m_connected; }

    bool SendPacket(const canpacket_t* packet);
    static void BuildRequestId(canpacket_t* out, int bus);

    void SetTransponderDetector(V9DeviceBaseDetector* detector);
    void SetTarvoDetector(TarvoDetector* detector);
    void SetCorvaneCCDetector(V9DeviceBaseDetector* detector);
    void SetCorvaneBLEDetector(V9DeviceBaseDetector* detector);
    void SetBelmixDetector(V9DeviceBaseDetector* detector);

    QString PortName() const { return m_port->portName(); }

public Q_SLOTS:
    void onSerialReadyRead();
    void HandleSerialPortError(QSerialPort::SerialPortError error);

private:
    void Dispatch(const canpacket_t& packet);
    bool PortStillListed() const;
    void ClosePort();
    void SwitchBridgeOffAndClose();

    QSerialPort* m_port;
    CanLineParser m_parser;
    // Not owned; a detector deleted before the link is simply no longer called.
    QPointer<V9DeviceBaseDetector> m_transponder;
    QPointer<TarvoDetector> m_tarvo;
    QPointer<V9DeviceBaseDetector> m_corvaneCc;
    QPointer<V9DeviceBaseDetector> m_corvaneBle;
    QPointer<V9DeviceBaseDetector> m_belmix;
    bool m_connected = false;
    bool m_reading = false;
};
