/*
 * Stores a device's identity fields and gathers bursts of changes into single Updated signals. A
 * setter changes its field under m_fieldMutex, then emits RestartUpdateNotificationTimer; the
 * matching slot adds the code to m_pendingChanges and starts the timer, whose timeout hands the
 * mask to the observers. Numbers other than the serial are kept as text, so an empty text means
 * that no value has been set since construction or the last Reset.
 */
#include "model/DeviceModel.h"

#include "core/LogCategories.h"
#include "model/TimerRelease.h"

#include <QThread>
#include <QTimer>
#include <mutex>

namespace {
constexpr int NotificationDelayMs = 1000;
constexpr qint32 FirstValidSerial = 0x6000001;
constexpr qint32 LastValidSerial = 0xFFFFFFE;
constexpr qint32 SerialBase = 0x6000000;

QDateTime Epoch1970() { return QDateTime::fromSecsSinceEpoch(0, Qt::UTC); }

// Shows the same 32 bits as unsigned, so -1 becomes "4294967295" and no minus sign appears.
QString UnsignedText(qint32 value) { return QString::number(static_cast<quint32>(value)); }
}

DeviceModel::DeviceModel(qint32 serialNumber)
    : m_serialNumber(serialNumber)
    , m_serialNumberText(FormatSerialNumberText(serialNumber))
    , m_lastSeen(Epoch1970())
    // A child, so that it follows the model when the model moves to another thread.
    , m_notificationTimer(new QTimer(this))
{
    m_notificationTimer->setSingleShot(true);
    connect(m_notificationTimer, &QTimer::timeout, this, &DeviceModel::OnNotificationTimeout);
    // Queued even on the same thread: the slot runs from the model's event loop, so
    // m_pendingChanges needs no lock and setters never touch the timer from a foreign thread.
    connect(this, &DeviceModelInterface::RestartUpdateNotificationTimer, this,
        &DeviceModel::OnRestartUpdateNotificationTimer, Qt::QueuedConnection);
    qCDebug(LogCategoryDevice) << "Created device model";
    // Makes a new model announce itself once; the connection above must already exist, or this
    // code would be lost.
    Q_EMIT RestartUpdateNotificationTimer(SERIAL_NUMBER);
}

DeviceModel::~DeviceModel()
{
    qCDebug(LogCategoryDevice) << "Destroyed device model";
    // No timeout may reach the model once its destruction has begun.
    disconnect(m_notificationTimer, nullptr, this, nullptr);
    ReleaseTimer(m_notificationTimer);
}

// Keeps the serial number and its text. Only SERIAL_NUMBER is posted, even when nothing differed,
// so observers cannot tell from the mask which fields were cleared.
void DeviceModel::Reset()
{
    {
        std::lock_guard lock(m_fieldMutex);
        m_lastSeen = Epoch1970();
        m_batchId.clear();
        m_productId.clear();
        m_firmwareVersion.clear();
        m_hardwareVersion.clear();
        m_batchIndex.clear();
        m_productionDate = QDateTime();
    }
    Q_EMIT RestartUpdateNotificationTimer(SERIAL_NUMBER);
}

QString DeviceModel::GetSerialNumberText() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_serialNumberText;
}

qint32 DeviceModel::GetSerialNumber() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_serialNumber;
}

QString DeviceModel::GetBatchId() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_batchId;
}

QString DeviceModel::GetProductId() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_productId;
}

QDateTime DeviceModel::GetProductionDate() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_productionDate;
}

QString DeviceModel::GetFirmwareVersion() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_firmwareVersion;
}

QString DeviceModel::GetHardwareVersion() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_hardwareVersion;
}

QString DeviceModel::GetBatchIndex() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_batchIndex;
}

// The reference is passed on without reading it; the field is compared and written only under the
// lock in SetTextIfChanged.
void DeviceModel::SetNumberText(qint32 value, QString& storedText, unsigned What)
{
    SetTextIfChanged(this, UnsignedText(value), storedText, What);
}

void DeviceModel::SetBatchId(qint32 batchId) { SetNumberText(batchId, m_batchId, BATCH_ID); }

void DeviceModel::SetProductId(qint32 productId) { SetNumberText(productId, m_productId, PRODUCT_ID); }

void DeviceModel::SetProductionDate(quint32 secondsSince1970)
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC);
    {
        std::lock_guard lock(m_fieldMutex);
        // A date that was never set is invalid, so the first value counts as a change, even 0,
        // which is the valid date 1 January 1970.
        if (m_productionDate.isValid() && m_productionDate == date) {
            return;
        }
        m_productionDate = date;
    }
    Q_EMIT RestartUpdateNotificationTimer(PRODUCTION_DATE);
}

void DeviceModel::SetFirmwareVersion(const QString& version)
{
    SetTextIfChanged(this, version, m_firmwareVersion, FIRMWARE_VERSION);
}

void DeviceModel::SetHardwareVersion(qint32 version)
{
    SetNumberText(version, m_hardwareVersion, HARDWARE_REVISION);
}

void DeviceModel::SetBatchIndex(qint32 batchIndex) { SetNumberText(batchIndex, m_batchIndex, BATCH_INDEX); }

void DeviceModel::TouchLastSeen()
{
    const QDateTime now = QDateTime::currentDateTime();
    std::lock_guard lock(m_fieldMutex);
    // No change code is posted, so observers are not told of a new time and must ask for it.
    m_lastSeen = now;
}

QDateTime DeviceModel::GetLastSeen() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_lastSeen;
}

void DeviceModel::ToJson(QJsonObject& json) const
{
    // Read once, so that both date keys below describe the same moment. The other getters lock one
    // by one, so a setter running meanwhile may leave old and new values side by side.
    const QDateTime productionDate = GetProductionDate();
    json.insert(QStringLiteral("serial_number"), UnsignedText(GetSerialNumber()));
    json.insert(QStringLiteral("serial_number_text"), GetSerialNumberText());
    json.insert(QStringLiteral("batch_id"), GetBatchId());
    json.insert(QStringLiteral("batch_index"), GetBatchIndex());
    json.insert(QStringLiteral("product_id"), GetProductId());
    // A missing date is written as 0 here and as an empty text in the next key.
    json.insert(QStringLiteral("production_date_utc"),
        productionDate.isValid() ? static_cast<double>(productionDate.toSecsSinceEpoch()) : 0.0);
    json.insert(QStringLiteral("production_date"),
        productionDate.isValid() ? productionDate.toUTC().toString(Qt::ISODate) : QString());
    json.insert(QStringLiteral("hardware_version"), GetHardwareVersion());
    json.insert(QStringLiteral("firmware_version"), GetFirmwareVersion());
}

void DeviceModel::GetInfo(QStringList& labels, QStringList& values) const
{
    // The order must match the labels below, since rows are paired only by position.
    values << UnsignedText(GetSerialNumber()) << GetBatchId() << GetProductId()
           << GetProductionDate().toString(Qt::TextDate) << GetHardwareVersion() << GetFirmwareVersion();
    labels << QStringLiteral("Serial number") << QStringLiteral("Batch ID") << QStringLiteral("Product ID")
           << QStringLiteral("Production date") << QStringLiteral("Hardware Version")
           << QStringLiteral("Firmware Version");
}

QString DeviceModel::FormatSerialNumberText(qint32 serialNumber)
{
    static const QString alphabet = QStringLiteral("CFGHKLNPRSTVWXZ");
    // The limits are inclusive. They also keep n at 1 or more, so the alphabet indexes below
    // cannot be negative.
    if (serialNumber < FirstValidSerial || serialNumber > LastValidSerial) {
        return QStringLiteral("Invalid");
    }
    const qint32 n = serialNumber - SerialBase;
    // Each block of 100000 serials shares a letter pair. For n = 1700042, q is 17: 17 / 15 = 1
    // gives 'F', 17 % 15 = 2 gives 'G', and the text is "FG-00042". The pairs repeat after 225
    // blocks, so serials 22500000 apart have the same text; use the number as a key.
    const qint32 q = n / 100000;
    return QStringLiteral("%1%2-%3")
        .arg(alphabet.at((q / 15) % 15))
        .arg(alphabet.at(q % 15))
        .arg(n % 100000, 5, 10, QLatin1Char('0'));
}

void DeviceModel::DebugStream(QDebug& debug, const DeviceModel& model)
{
    // Restores the caller's spacing on return, which nospace would otherwise leave changed.
    QDebugStateSaver saver(debug);
    debug.nospace() << static_cast<quint32>(model.GetSerialNumber()) << ' ' << model.GetSerialNumberText();
}

void DeviceModel::DebugStreamPtr(QDebug& debug, const DeviceModel* model)
{
    if (!model) {
        debug << "Model is empty";
        return;
    }
    DebugStream(debug, *model);
}

void DeviceModel::OnRestartUpdateNotificationTimer(unsigned What)
{
    // The remainder keeps the shift defined for large codes, but codes 32 apart share a bit: 33
    // sets the same one as BATCH_ID.
    m_pendingChanges |= 1u << (What % 32);
    // A running timer is left alone, so steady changes cannot hold Updated back: codes arriving at
    // 0, 400 and 900 ms go out together at about 1000 ms.
    if (!m_notificationTimer->isActive()) {
        m_notificationTimer->start(NotificationDelayMs);
    }
}

bool DeviceModel::SetTextIfChanged(
    DeviceModel* model, const QString& newText, QString& storedText, unsigned What)
{
    {
        // Comparing and storing under one lock keeps another thread from changing the field in
        // between.
        std::lock_guard lock(model->m_fieldMutex);
        if (storedText == newText) {
            return false;
        }
        storedText = newText;
    }
    // Emitted once this lock is released, so a directly connected slot does not run while this
    // call holds the fields.
    Q_EMIT model->RestartUpdateNotificationTimer(What);
    return true;
}

// Posts no change code, so a replacement is not announced on its own.
void DeviceModel::SetSerialNumberText(const QString& text)
{
    std::lock_guard lock(m_fieldMutex);
    m_serialNumberText = text;
}

void DeviceModel::OnNotificationTimeout()
{
    const quint32 mask = m_pendingChanges;
    // Emptied before the signal, so that codes collected while observers run belong to the next
    // burst instead of being wiped. A batch ID and a firmware change together give the mask 0x22.
    m_pendingChanges = 0;
    Q_EMIT Updated(mask);
}

QDebug operator<<(QDebug debug, const DeviceModel& model)
{
    DeviceModel::DebugStream(debug, model);
    return debug;
}

QDebug operator<<(QDebug debug, const DeviceModel* model)
{
    DeviceModel::DebugStreamPtr(debug, model);
    return debug;
}
