#pragma once

#include "hardware/ComPortObserverInterface.h"

// An observer for one product id. Its own slots do nothing: a family either overrides them or owns
// one of these and connects its signals to slots of its own.
class ComPortObserverBase : public ComPortObserverInterface {
    Q_OBJECT
public:
    explicit ComPortObserverBase(quint16 productId, QObject* parent = nullptr);

    quint16 GetProductId() const override;

public Q_SLOTS:
    void OnDeviceDetected(QString ComPortName) override;
    void OnDeviceLost(QString ComPortName) override;

private:
    quint16 m_productId;
};
