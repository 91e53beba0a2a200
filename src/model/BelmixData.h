#pragma once

#include "model/V9DeviceData.h"

class BelmixSpecification : public V9DeviceSpecification {
    Q_OBJECT
public:
    BelmixSpecification();
    ~BelmixSpecification() override = default;

    void ToJson(QJsonObject& json) const override;
    void Reset() override;

    // An index beyond the power table gives an empty text and a warning.
    void SetPowerAdjust(quint32 index);
    QString GetPowerAdjust() const;

protected:
    void AddSectionKeys(QJsonObject& section) const override;

private:
    QString m_powerAdjust;
};
