#pragma once

#include <QObject>

// A device that the V9 frame acts on once per appearance: SetDetected reports only the first
// detection until the flag is cleared again.
class DeviceBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeviceBase() override = default;

    // Sets the flag; true only when it was clear.
    bool SetDetected();
    void ClearDetected() { m_detected = false; }
    bool IsDetected() const { return m_detected; }

private:
    bool m_detected = false;
};
