#pragma once

#include "model/SerialNumber.h"

#include <QThread>

// The production station's link to the product-manager service: a thread of its own that reports
// every timer transponder the cradle finds.
class ProductManagerConnectorInterface : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~ProductManagerConnectorInterface() override = default;

public Q_SLOTS:
    virtual void OnFoundNewDevice(SerialNumber_t SerialNumber) = 0;
};
