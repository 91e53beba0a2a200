#pragma once

#include "model/DeviceModel.h"

#include <QDateTime>

// A device model with a real-time clock, a transponder number and an eligibility flag.
class TransponderModelInterface : public DeviceModel {
    Q_OBJECT
public:
    // Change codes of transponder models; the serial-port families number theirs from 12 on.
    enum TransponderModelProperties_t : unsigned {
        RTC = 10,
        ELIGIBLE = 11,
        NUMBER_OF_ITEMS = 12,
    };
    Q_ENUM(TransponderModelProperties_t)

    using DeviceModel::DeviceModel;
    ~TransponderModelInterface() override = default;

    // Days since 2000-01-01; the clock becomes that day at midnight UTC.
    virtual void SetRtcDays(qint32 days) = 0;
    virtual void SetRtc(const QDateTime& rtc) = 0;
    virtual QDateTime GetRtc() const = 0;
    virtual void MarkEligible() = 0;
    virtual bool IsEligible() const = 0;
};
