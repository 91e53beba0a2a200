#pragma once

#include <QObject>

// A scanner's bookkeeping for one discovered device: the lost-device countdown and the user's
// selection. Safe to use from the scanner's thread and the GUI thread at once.
class DevicePropertiesInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DevicePropertiesInterface() override = default;

    virtual qint32 GetTimeoutCounter() const = 0;
    // The device was seen again.
    virtual void ReloadTimeoutCounter() = 0;
    // Counts down towards 0 (never below) and returns the counter.
    virtual qint32 DecreaseTimeoutCounter() = 0;
    virtual void Select() = 0;
    virtual void Deselect() = 0;
    virtual bool IsSelected() const = 0;
    virtual void SetMarked() = 0;
    virtual void ClearMarked() = 0;
    virtual bool IsMarked() const = 0;

Q_SIGNALS:
    void Selected();
    void Deselected();
};
