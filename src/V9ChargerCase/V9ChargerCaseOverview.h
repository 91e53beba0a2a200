#pragma once

#include "hardware/ComPortObserverBase.h"

#include <QString>

#include <map>
#include <memory>

class FactoryInterface;
class V9ChargerCaseController;
class V9ChargerCaseFactory;

// Follows the charger-case ports (product id 12) that the COM-port monitor reports: a controller
// for each port while it is plugged in. A case plugged in again gets a fresh controller, so it is
// opened and read again.
class V9ChargerCaseOverview : public ComPortObserverBase {
    Q_OBJECT
public:
    // The base factory is not owned.
    explicit V9ChargerCaseOverview(FactoryInterface* factory, QObject* parent = nullptr);
    ~V9ChargerCaseOverview() override;

    // The controller of the port, or null.
    V9ChargerCaseController* GetController(const QString& portName) const;

public Q_SLOTS:
    void OnDeviceDetected(QString ComPortName) override;
    void OnDeviceLost(QString ComPortName) override;

private:
    std::unique_ptr<V9ChargerCaseFactory> m_factory;
    std::map<QString, std::unique_ptr<V9ChargerCaseController>> m_controllers;
};
