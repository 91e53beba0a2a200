#pragma once

#include "hardware/ComPortMonitorInterface.h"
#include "hardware/ComPortNotifierInterface.h"

#include <QString>

#include <map>
#include <memory>
#include <set>

class FactoryInterface;
class SerialPortInterface;
class TimerInterface;

// Lists the serial ports at the interval of "scanQuelixDevicesIntervalMs" and tells the observers
// of a product id, once each, when a port of the maker's vendor id with that product id is plugged
// in or removed. Only product ids that somebody registered for are tracked. GUI thread only.
class ComPortMonitor : public ComPortMonitorInterface, public ComPortNotifierInterface {
    Q_OBJECT
public:
    // The factory (not owned) makes the poll timer and the port lister.
    explicit ComPortMonitor(FactoryInterface* factory, QObject* parent = nullptr);
    ~ComPortMonitor() override;

    // An observer is filed under its product id once; one destroyed while registered drops out.
    void AddObserver(ComPortObserverInterface* observer) override;
    // The product id stays tracked even when its last observer leaves.
    void RemoveObserver(ComPortObserverInterface* observer) override;

public Q_SLOTS:
    void OnCheckComPorts() override;

private:
    void Forget(ComPortObserverInterface* observer);

    FactoryInterface* m_factory;
    std::unique_ptr<TimerInterface> m_timer;
    std::unique_ptr<SerialPortInterface> m_lister;
    std::map<QString, quint16> m_previousPorts;
    std::map<quint16, std::set<ComPortObserverInterface*>> m_observers;
};
