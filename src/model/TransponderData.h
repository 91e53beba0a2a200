#pragma once

#include "model/BatteryData.h"
#include "model/V9TransponderData.h"
#include "model/V9TransponderType.h"

#include <QByteArray>

class FirmwareTargetInterface;

// The product name of a transponder product id, or the id's decimal text.
QString TransponderProductText(qint32 productId);

// The V9 transponder attached to the Tarvo.
class TransponderSpecification : public V9TransponderSpecification,
                                 public BatterySpecification,
                                 public V9TransponderType {
    Q_OBJECT
public:
    // Bytes of a transponder record in the Tarvo's log.
    static constexpr int RecordSize = 36;

    // The live transponder; the firmware target (not owned) tells whether an update is offered.
    explicit TransponderSpecification(FirmwareTargetInterface* firmwareTarget);
    // A short-lived transponder filled from a record of the Tarvo's log, connected, without a
    // firmware target. A record shorter than RecordSize leaves the fields empty.
    explicit TransponderSpecification(const QByteArray& record);
    ~TransponderSpecification() override = default;

    // Code 0 on a change; the serial text becomes the number, and the label is announced.
    void SetTransponderNumber(qint32 number);
    void SetFuseState(quint32 value);
    QString GetFuseState() const;

    // The product's name instead of its number.
    QString GetProductId() const override;
    bool IsCarBike() const override;
    bool IsKart() const override;
    bool IsMX() const override;
    QString GetTransponderNumber() const override;
    QString GetTypeName() const override;

    // Only firmware from this version on reports battery data.
    bool HasMinimumFirmware() const;
    bool IsFirmwareUpdateAvailable() const;

    void ToJson(QJsonObject& json) const override;
    QString GetInfoHtml() const;
    void Reset() override;

    static QString FuseStateText(quint32 value);

Q_SIGNALS:
    void BatteryInfoReceived();
    void TransponderLabelCreated();

protected:
    void OnBatteryTimeChanged() override;

private:
    qint32 ProductNumber() const;

    qint32 m_minimumBatteryFirmware = 5;
    QString m_fuseState;
    FirmwareTargetInterface* m_firmwareTarget = nullptr;
};
