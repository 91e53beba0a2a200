#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

// What every device model offers to its observers. Observers follow a model only through
// Updated and these getters; all getters return copies and may be called from any thread.
class DeviceModelInterface : public QObject {
    Q_OBJECT
public:
    // The change codes ("What"); a change sets bit 1 << (code % 32) of the Updated mask.
    enum CommonModelProperties_t : unsigned {
        SERIAL_NUMBER = 0,
        BATCH_ID = 1,
        PRODUCT_ID = 2,
        PRODUCTION_DATE = 3,
        BATCH_INDEX = 4,
        FIRMWARE_VERSION = 5,
        HARDWARE_REVISION = 6,
        NUMBER_OF_ITEMS = 7,
    };
    Q_ENUM(CommonModelProperties_t)

    using QObject::QObject;
    ~DeviceModelInterface() override = default;

    virtual void Reset() = 0;
    virtual QString GetSerialNumberText() const = 0;
    virtual qint32 GetSerialNumber() const = 0;
    virtual QString GetBatchId() const = 0;
    virtual QString GetProductId() const = 0;
    virtual QDateTime GetProductionDate() const = 0;
    virtual QString GetFirmwareVersion() const = 0;
    virtual QString GetHardwareVersion() const = 0;
    virtual QString GetBatchIndex() const = 0;
    virtual void SetBatchId(qint32 batchId) = 0;
    virtual void SetProductId(qint32 productId) = 0;
    virtual void SetProductionDate(quint32 secondsSince1970) = 0;
    virtual void SetFirmwareVersion(const QString& version) = 0;
    virtual void SetHardwareVersion(qint32 version) = 0;
    virtual void SetBatchIndex(qint32 batchIndex) = 0;
    virtual void TouchLastSeen() = 0;
    virtual QDateTime GetLastSeen() const = 0;
    // Writes this model's diagnostics keys into the given object.
    virtual void ToJson(QJsonObject& json) const = 0;
    // Appends rows for the diagnostics page: values and labels stay row-aligned.
    virtual void GetInfo(QStringList& labels, QStringList& values) const = 0;

Q_SIGNALS:
    // The codes changed in one burst, as a bit mask; at most one per burst.
    void Updated(unsigned What);
    // A setter changed a field; delivered queued to the model itself, which batches the codes.
    void RestartUpdateNotificationTimer(unsigned What);
};
