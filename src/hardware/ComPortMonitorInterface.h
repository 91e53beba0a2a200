#pragma once

#include <QObject>

class ComPortMonitorInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ComPortMonitorInterface() override = default;

public Q_SLOTS:
    // One look at the machine's serial ports.
    virtual void OnCheckComPorts() = 0;
};
