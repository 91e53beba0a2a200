#pragma once

#include "model/SerialNumber.h"

#include <QObject>

#include <set>

// One batch selection of the timer overview: the transponders that match it (its candidates),
// and selecting or deselecting them on the cradle's model.
class SelectionFilterBaseInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SelectionFilterBaseInterface() override = default;

    virtual void Apply(bool select) = 0;
    virtual void Reset() = 0;
    virtual void Remove(SerialNumber_t serialNumber) = 0;
    // A new or changed transponder: judge it, and select it when select is true and it matches.
    virtual void Test(SerialNumber_t serialNumber, bool select) = 0;
    virtual void Add(SerialNumber_t serialNumber) = 0;
    virtual std::set<SerialNumber_t> GetSerials() const = 0;
};
