#pragma once

#include "model/DevicePropertiesInterface.h"

#include <mutex>

class DeviceProperties : public DevicePropertiesInterface {
    Q_OBJECT
public:
    explicit DeviceProperties(QObject* parent = nullptr);
    ~DeviceProperties() override = default;

    qint32 GetTimeoutCounter() const override;
    void ReloadTimeoutCounter() override;
    qint32 DecreaseTimeoutCounter() override;
    // Both emit their signal even when the flag already had that value.
    void Select() override;
    void Deselect() override;
    bool IsSelected() const override;
    void SetMarked() override;
    void ClearMarked() override;
    bool IsMarked() const override;

protected:
    // The value ReloadTimeoutCounter restores; the family's subclass sets it at construction.
    void SetReloadValue(qint32 value);

private:
    mutable std::mutex m_mutex;
    qint32 m_timeoutCounter = 0;
    qint32 m_reloadValue = 0;
    bool m_selected = false;
    bool m_marked = false;
};
