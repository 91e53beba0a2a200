#pragma once

#include "model/TransponderModelInterface.h"

#include <QDate>

class TransponderModel : public TransponderModelInterface {
    Q_OBJECT
public:
    explicit TransponderModel(qint32 serialNumber);
    ~TransponderModel() override;

    void SetRtcDays(qint32 days) override;
    void SetRtc(const QDateTime& rtc) override;
    QDateTime GetRtc() const override;
    void MarkEligible() override;
    bool IsEligible() const override;

    // A copy: the number may change on another thread while the caller holds it.
    QString GetTransponderNumberText() const;

    void Reset() override;
    void ToJson(QJsonObject& json) const override;

    // Serial number, a blank and the transponder number.
    static void DebugStream(QDebug& debug, const TransponderModel& model);

protected:
    // Subclasses set the number through SetTextIfChanged with this field.
    QString m_transponderNumber;

private:
    void ResetTransponderFields();

    QDate m_clockEpoch;
    QDateTime m_rtc;
    quint8 m_eligible = 0;
};

QDebug operator<<(QDebug debug, const TransponderModel& model);
QDebug operator<<(QDebug debug, const TransponderModel* model);
