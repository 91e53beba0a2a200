#pragma once

#include "serial/SerialPortInfoInterface.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// A serial port that hands every received byte to one protocol object and reports the loss of
// its device once.
class SerialPortInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPortInterface() override = default;

    virtual bool IsOpen() const = 0;
    // Opens the named port for reading and writing with the serial library's line settings.
    virtual bool Open(const QString& portName) = 0;
    // The machine's USB serial ports, in the order of their device paths; works on a closed port too.
    virtual std::vector<std::unique_ptr<SerialPortInfoInterface>> GetPorts() = 0;

public Q_SLOTS:
    // Queued connections from other threads reach the port through these two.
    virtual void OnWriteMessage(QByteArray Message) = 0;
    virtual void Close() = 0;

Q_SIGNALS:
    // The device behind the open port is gone; the port has just been closed.
    void LostConnection();
};
