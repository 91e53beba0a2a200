#pragma once

#include <QString>

// What the transponder panel asks to pick its icon and title.
class V9TransponderType {
public:
    virtual ~V9TransponderType() = default;
    virtual bool IsCarBike() const = 0;
    virtual bool IsKart() const = 0;
    virtual bool IsMX() const = 0;
    virtual QString GetTransponderNumber() const = 0;
    virtual QString GetTypeName() const = 0;
};
