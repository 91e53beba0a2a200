#pragma once

#include "serial/SerialPortInterface.h"

#include <QSerialPort>

class DeviceScannerProtocolInterface;

class SerialPort : public SerialPortInterface {
    Q_OBJECT
public:
    // The receiver (not owned) gets every received byte; a port without one only lists ports.
    explicit SerialPort(DeviceScannerProtocolInterface* receiver, QObject* parent = nullptr);
    ~SerialPort() override;

    bool IsOpen() const override;
    bool Open(const QString& portName) override;
    std::vector<std::unique_ptr<SerialPortInfoInterface>> GetPorts() override;

public Q_SLOTS:
    void OnWriteMessage(QByteArray Message) override;
    void Close() override;
    void OnDataReceived();
    void OnErrorOccured(QSerialPort::SerialPortError Error);

private:
    DeviceScannerProtocolInterface* m_receiver;
    QSerialPort* m_port;
    bool m_warnedNoReceiver = false;
    // Set from the first error of a lost device until the port is closed for it.
    bool m_losing = false;
    quint64 m_openCount = 0;
    // Inside Open: errors then are the reasons an open failed.
    bool m_opening = false;
    // The port whose last open failed, and (one bit each) the errors its failed opens gave.
    QString m_lastFailedOpen;
    quint32 m_failedOpenErrors = 0;
};
