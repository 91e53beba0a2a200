#pragma once

#include "model/DeviceModel.h"
#include "model/V9ConnectionHandler.h"

// The model of a V9 device on the CAN link. Its serial number comes from the device's replies and
// is shown as plain decimal.
class V9DeviceSpecification : public DeviceModel, public V9ConnectionHandler {
    Q_OBJECT
public:
    explicit V9DeviceSpecification(LogCategoryFunction category);
    ~V9DeviceSpecification() override = default;

    qint32 GetSerialNumber() const override;
    // Posts no change code.
    void SetSerialNumber(qint32 serialNumber);

protected:
    // Builds the section from the base keys and the device's own keys, and stores it under
    // the key, only while the device is connected.
    void WriteSection(QJsonObject& json, const QString& sectionKey) const;
    virtual void AddSectionKeys(QJsonObject& section) const;

private:
    quint32 m_overridingSerialNumber = 0;
};
