/*
 * Decodes a binary transponder record, or takes values through setters, and presents them as text,
 * JSON and HTML. The decoding constructor feeds each field through its setter and marks the
 * transponder connected last; ToJson writes nothing in another state. Product checks and the type
 * name all rest on the stored numeric product id, while GetProductId gives its display text.
 */
#include "model/TransponderData.h"

#include "core/LogCategories.h"
#include "model/FirmwareTargetInterface.h"

#include <QtEndian>
#include <mutex>

namespace {
enum ProductId : qint32 {
    PRODUCT_CAR_BIKE = 561,
    PRODUCT_PERSONAL_KART = 564,
    PRODUCT_MX = 566,
    PRODUCT_RENTAL_KART = 568,
};

// Offsets in a transponder record (little-endian).
constexpr int SerialOffset = 0;
constexpr int BatchIdOffset = 4;
constexpr int ProductIdOffset = 8;
constexpr int ProductionDateOffset = 12;
constexpr int TransponderNumberOffset = 16;
constexpr int HardwareVersionOffset = 20;
constexpr int FirmwareVersionOffset = 22;
// Bytes 24 to 27, between the firmware version and this one, are not read.
constexpr int BatteryStatusOffset = 28;

// Does no length check, so the caller must have made sure that offset plus the size of T lies
// within the record. The offset need not be aligned, and the result is the same on a big-endian
// host.
template <typename T> T ReadLittleEndian(const QByteArray& record, int offset)
{
    return qFromLittleEndian<T>(record.constData() + offset);
}
}

QString TransponderProductText(qint32 productId)
{
    switch (productId) {
    case PRODUCT_CAR_BIKE:
        return QStringLiteral("CarBike");
    case PRODUCT_PERSONAL_KART:
        return QStringLiteral("Personal Kart");
    case PRODUCT_MX:
        return QStringLiteral("MX");
    case PRODUCT_RENTAL_KART:
        return QStringLiteral("Rental Kart");
    default:
        // An id without a name is shown as its number, so 999 gives "999".
        return QString::number(productId);
    }
}

TransponderSpecification::TransponderSpecification(FirmwareTargetInterface* firmwareTarget)
    : m_firmwareTarget(firmwareTarget)
{
}

TransponderSpecification::TransponderSpecification(const QByteArray& record)
{
    // Guards all the fixed offsets below. A longer record is accepted and its extra bytes are
    // ignored; a shorter one leaves the fields unset.
    if (record.size() < RecordSize) {
        qCWarning(LogCategoryDeviceTransponder)
            << "Transponder record too short:" << record.size() << "bytes";
        return;
    }
    SetSerialNumber(static_cast<qint32>(ReadLittleEndian<quint32>(record, SerialOffset)));
    SetBatchId(ReadLittleEndian<qint32>(record, BatchIdOffset));
    SetProductId(ReadLittleEndian<qint32>(record, ProductIdOffset));
    SetProductionDate(ReadLittleEndian<quint32>(record, ProductionDateOffset));
    SetFirmwareVersion(QString::number(ReadLittleEndian<quint16>(record, FirmwareVersionOffset)));
    SetHardwareVersion(ReadLittleEndian<quint16>(record, HardwareVersionOffset));
    // Has to follow SetSerialNumber, because it writes the serial number text too and its value is
    // the one meant to remain.
    SetTransponderNumber(ReadLittleEndian<qint32>(record, TransponderNumberOffset));
    SetStatusText(static_cast<quint8>(record.at(BatteryStatusOffset)));
    SetState(STATE_CONNECTED);
}

void TransponderSpecification::SetTransponderNumber(qint32 number)
{
    // Printed as unsigned, so -1 becomes "4294967295" and no minus sign appears.
    const QString text = QString::number(static_cast<quint32>(number));
    // A repeated number ends here: the serial number text is not written again and
    // TransponderLabelCreated is not emitted.
    if (!SetTextIfChanged(this, text, m_transponderNumber, SERIAL_NUMBER)) {
        return;
    }
    SetSerialNumberText(text);
    Q_EMIT TransponderLabelCreated();
}

QString TransponderSpecification::FuseStateText(quint32 value)
{
    // The values are compared whole, not bit by bit: 3 gives "Unknown", not a mix of "Open" and
    // "Protected".
    switch (value) {
    case 0:
        return QStringLiteral("Virgin");
    case 1:
        return QStringLiteral("Open");
    case 2:
        return QStringLiteral("Protected");
    case 4:
        return QStringLiteral("Killed");
    case 8:
        return QStringLiteral("Boot");
    default:
        return QStringLiteral("Unknown");
    }
}

void TransponderSpecification::SetFuseState(quint32 value)
{
    const QString text = FuseStateText(value);
    std::lock_guard lock(m_fieldMutex);
    m_fuseState = text;
}

QString TransponderSpecification::GetFuseState() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_fuseState;
}

// The qualified call is essential: this class overrides GetProductId to call ProductNumber, so an
// unqualified call would recurse without end. Text that is empty or not a number gives 0, which
// matches none of the known products.
qint32 TransponderSpecification::ProductNumber() const { return DeviceModel::GetProductId().toInt(); }

QString TransponderSpecification::GetProductId() const { return TransponderProductText(ProductNumber()); }

bool TransponderSpecification::IsCarBike() const { return ProductNumber() == PRODUCT_CAR_BIKE; }

bool TransponderSpecification::IsKart() const
{
    const qint32 product = ProductNumber();
    return product == PRODUCT_PERSONAL_KART || product == PRODUCT_RENTAL_KART;
}

bool TransponderSpecification::IsMX() const { return ProductNumber() == PRODUCT_MX; }

QString TransponderSpecification::GetTransponderNumber() const { return GetTransponderNumberText(); }

QString TransponderSpecification::GetTypeName() const
{
    if (IsCarBike()) {
        return QStringLiteral("V9 Car/Bike Transponder");
    }
    if (IsMX()) {
        return QStringLiteral("V9 MX Transponder");
    }
    if (IsKart()) {
        return QStringLiteral("V9 Kart Transponder");
    }
    return QStringLiteral("V9 Transponder");
}

bool TransponderSpecification::HasMinimumFirmware() const
{
    const QString firmware = GetFirmwareVersion();
    // An empty version is tested separately because toInt would turn it into 0, which passes if
    // the minimum is 0 or less.
    return !firmware.isEmpty() && firmware.toInt() >= m_minimumBatteryFirmware;
}

bool TransponderSpecification::IsFirmwareUpdateAvailable() const
{
    if (!m_firmwareTarget) {
        return false;
    }
    // A version not yet known converts to 0, for which the target's contract answers false, so no
    // update is offered before the version has been read.
    return m_firmwareTarget->IsDifferentFrom(static_cast<quint16>(GetFirmwareVersion().toInt()));
}

void TransponderSpecification::ToJson(QJsonObject& json) const
{
    // Leaves the caller's object untouched, without even an empty "tx" section.
    if (GetState() != STATE_CONNECTED) {
        return;
    }
    QJsonObject section;
    TransponderModel::ToJson(section);
    // Inserted after the base class has filled the section, so these values win if a key is
    // already there.
    section.insert(QStringLiteral("battery_status"), GetStatusText());
    section.insert(QStringLiteral("fuse_state"), GetFuseState());
    section.insert(QStringLiteral("transponder_number"), GetTransponderNumberText());
    // The "tx" section carries no clock; removing a key that is not there does nothing.
    section.remove(QStringLiteral("rtc"));
    section.remove(QStringLiteral("rtc_utc"));
    json.insert(QStringLiteral("tx"), section);
}

QString TransponderSpecification::GetInfoHtml() const
{
    // Gives an empty string until both the serial number text and the hardware version are known.
    if (GetSerialNumberText().isEmpty() || GetHardwareVersion().isEmpty()) {
        return {};
    }
    QStringList labels;
    QStringList values;
    GetInfo(labels, values);
    values << GetTransponderNumberText() << GetStatusText() << GetFuseState();
    labels << QStringLiteral("Transponder number") << QStringLiteral("Battery") << QStringLiteral("Fuse");
    return GetDiagnosticHtml(labels, values);
}

void TransponderSpecification::Reset()
{
    TransponderModel::Reset();
    BatterySpecification::Reset();
    // Locked only after both base resets have returned, so neither runs with m_fieldMutex already
    // held here.
    std::lock_guard lock(m_fieldMutex);
    m_fuseState.clear();
}

void TransponderSpecification::OnBatteryTimeChanged() { Q_EMIT BatteryInfoReceived(); }
