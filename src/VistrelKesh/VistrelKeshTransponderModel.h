#pragma once

#include "model/SerialNumber.h"
#include "model/TransponderModel.h"

// A Kesh transponder's data: the transponder fields, its battery and its status word. The
// eligibility mark serves as the mark that its clock was found in step.
class VistrelKeshTransponderModelInterface : public TransponderModel {
    Q_OBJECT
public:
    enum VistrelKeshModelProperties_t : unsigned {
        BATTERY = 12,
        STATUS = 13,
    };
    Q_ENUM(VistrelKeshModelProperties_t)

    using TransponderModel::TransponderModel;
    ~VistrelKeshTransponderModelInterface() override = default;

    // -1 while unknown.
    virtual int GetBatteryPercentage() const = 0;
    // The raw level of a status message (20..28 span 0..100 %).
    virtual void SetBatteryLevel(quint8 rawLevel) = 0;
    virtual void SetStatus(quint16 status) = 0;
    virtual bool IsStatusBitSet() const = 0;
    virtual bool IsStatusBitClear() const = 0;
    virtual int GetStatusCode() const = 0;
    virtual bool IsBatteryLow() const = 0;
};

class VistrelKeshTransponderModel : public VistrelKeshTransponderModelInterface {
    Q_OBJECT
public:
    static constexpr quint16 InitialStatus = 20;

    explicit VistrelKeshTransponderModel(SerialNumber_t serialNumber);
    ~VistrelKeshTransponderModel() override;

    int GetBatteryPercentage() const override;
    void SetBatteryLevel(quint8 rawLevel) override;
    void SetStatus(quint16 status) override;
    bool IsStatusBitSet() const override;
    bool IsStatusBitClear() const override;
    int GetStatusCode() const override;
    bool IsBatteryLow() const override;

    void Reset() override;
    void ToJson(QJsonObject& json) const override;

private:
    int m_batteryPercentage = -1;
    quint16 m_status = InitialStatus;
};
