#pragma once

#include <QtGlobal>

// What a device model asks of a firmware download target: whether the back end offers another
// version than the device runs. The download target (in the network library) implements it, so
// that the model layer does not depend on the network layer.
class FirmwareTargetInterface {
public:
    virtual ~FirmwareTargetInterface() = default;
    // True when the back end named a version, the given version is not 0 and they differ.
    virtual bool IsDifferentFrom(quint16 version) const = 0;
};
