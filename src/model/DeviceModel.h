#pragma once

#include "model/DeviceDiagnostic.h"
#include "model/DeviceModelInterface.h"

#include <QDebug>
#include <mutex>

class QTimer;

// The base of every device model. Setters may run on any thread: they guard the fields with the
// model's mutex and post their change code, which reaches the model's own thread queued; there
// the codes of one burst are collected and announced by a single Updated 1000 ms after the
// burst's first change.
class DeviceModel : public DeviceModelInterface, public DeviceDiagnostic {
    Q_OBJECT
public:
    explicit DeviceModel(qint32 serialNumber);
    ~DeviceModel() override;

    void Reset() override;
    QString GetSerialNumberText() const override;
    qint32 GetSerialNumber() const override;
    QString GetBatchId() const override;
    QString GetProductId() const override;
    QDateTime GetProductionDate() const override;
    QString GetFirmwareVersion() const override;
    QString GetHardwareVersion() const override;
    QString GetBatchIndex() const override;
    void SetBatchId(qint32 batchId) override;
    void SetProductId(qint32 productId) override;
    void SetProductionDate(quint32 secondsSince1970) override;
    void SetFirmwareVersion(const QString& version) override;
    void SetHardwareVersion(qint32 version) override;
    void SetBatchIndex(qint32 batchIndex) override;
    void TouchLastSeen() override;
    QDateTime GetLastSeen() const override;
    void ToJson(QJsonObject& json) const override;
    void GetInfo(QStringList& labels, QStringList& values) const override;

    // The letter form shown to users ("CC-00001"), or "Invalid" outside the serial range.
    static QString FormatSerialNumberText(qint32 serialNumber);

    // The log forms of a model: serial number, a blank and the serial text.
    static void DebugStream(QDebug& debug, const DeviceModel& model);
    static void DebugStreamPtr(QDebug& debug, const DeviceModel* model);

public Q_SLOTS:
    virtual void OnRestartUpdateNotificationTimer(unsigned What);

protected:
    // Stores the new text and posts the code when it differs from the stored one; true then. The stored
    // text must be a field of the model, guarded by its mutex.
    static bool SetTextIfChanged(
        DeviceModel* model, const QString& newText, QString& storedText, unsigned What);

    // Replaces the serial text (the V9 device models show their serial as plain decimal).
    void SetSerialNumberText(const QString& text);

    // Guards every field of the model and of its subclasses; recursive so that a subclass may
    // call the base getters while holding it.
    mutable std::recursive_mutex m_fieldMutex;

private Q_SLOTS:
    void OnNotificationTimeout();

private:
    void SetNumberText(qint32 value, QString& storedText, unsigned What);

    // Touched only on the model's own thread.
    quint32 m_pendingChanges = 0;

    qint32 m_serialNumber;
    QString m_serialNumberText;
    QString m_batchId;
    QString m_productId;
    QDateTime m_productionDate;
    QString m_firmwareVersion;
    QString m_hardwareVersion;
    QString m_batchIndex;
    QDateTime m_lastSeen;
    QTimer* m_notificationTimer;
};

QDebug operator<<(QDebug debug, const DeviceModel& model);
QDebug operator<<(QDebug debug, const DeviceModel* model);
