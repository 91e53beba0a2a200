/*
 * Keeps one CAN device found, identified and alive by matching replies to the requests sent. Tick
 * sends what the current state calls for, SendMessage records the reply it should bring in
 * m_expected and starts the contact timer, and ProcessResponseFromDevice accepts a frame when an
 * entry matches it. A version reply leads from NOT_FOUND to the diagnostics, where the answer to
 * one section triggers the request for the next. If the timer runs out, the expectations are
 * dropped, a running upload is cancelled and the search starts again.
 */
#include "hardware/V9DeviceBaseDetector.h"

#include "core/LogCategories.h"
#include "core/WaitMs.h"
#include "hardware/CanComm.h"
#include "hardware/V9FirmwareUpgrade.h"
#include "model/DeviceModel.h"
#include "model/TransponderData.h"
#include "model/V9ConnectionHandler.h"
#include "model/V9DeviceData.h"
#include "model/V9TransponderData.h"

#include <QMetaEnum>
#include <QTimer>

namespace {
constexpr int DiagnosticsStartWaitMs = 10;

// Hex text for the log, such as "0c 01". A len with the CanNoDataLength bit set counts as no
// payload, and the cap of 8 bounds the read whatever len says.
QByteArray DataBytes(const canpacket_t* packet)
{
    const int count = (packet->len & CanNoDataLength) ? 0 : qMin<int>(packet->len, 8);
    return QByteArray(reinterpret_cast<const char*>(packet->data), count).toHex(' ');
}
}

V9DeviceBaseDetector::V9DeviceBaseDetector()
    : V9DeviceBaseDetector(nullptr, CanBus::None, nullptr, &LogCategoryDevice)
{
}

V9DeviceBaseDetector::V9DeviceBaseDetector(
    CanComm* link, int bus, DeviceModelInterface* model, LogCategoryFunction category)
    : m_link(link)
    , m_bus(bus)
    , m_model(model)
    , m_category(category)
{
    // Neither object is given a Qt parent, so the destructor deletes both. They must exist before
    // Wire connects them.
    m_upgrade = new V9FirmwareUpgrade(this);
    m_contactTimer = new QTimer;
    m_contactTimer->setSingleShot(true);
    Wire();
}

void V9DeviceBaseDetector::Wire()
{
    // Slots run in connection order. OnDeviceContactTimeout emits DeviceDisconnected, which
    // already cancels a running upload, so the second timer connection then finds the uploader
    // idle and does nothing.
    connect(m_contactTimer, &QTimer::timeout, this, &V9DeviceBaseDetector::OnDeviceContactTimeout);
    connect(m_contactTimer, &QTimer::timeout, m_upgrade, &V9FirmwareUpgrade::OnCancelUpgradingProcess);
    connect(this, &V9DeviceBaseDetector::DeviceDisconnected, m_upgrade,
        &V9FirmwareUpgrade::OnCancelUpgradingProcess);
    connect(this, &V9DeviceBaseDetector::StartUpgradingFirmware, m_upgrade,
        qOverload<const QString&>(&V9FirmwareUpgrade::StartUpgradingFirmware));
    connect(m_upgrade, &V9FirmwareUpgrade::UpdateProgressFirmwareUpgrade, this,
        &V9DeviceBaseDetector::UpdateProgressFirmwareUpgrade);
    connect(m_upgrade, &V9FirmwareUpgrade::StartFirmwareUpgrade, this, &V9DeviceBaseDetector::OnStartUpgrade);
    connect(m_upgrade, &V9FirmwareUpgrade::FirmwareUpgradeFinished, this,
        &V9DeviceBaseDetector::OnUpgradeFinished);
    connect(
        m_upgrade, &V9FirmwareUpgrade::FirmwareUpgradeCanceled, this, &V9DeviceBaseDetector::OnCancelUpgrade);
    connect(m_upgrade, &V9FirmwareUpgrade::FirmwareUpgradeCanceled, this,
        &V9DeviceBaseDetector::FirmwareUpgradeCanceled);
    connect(
        m_upgrade, &V9FirmwareUpgrade::FirmwareUpgradeFailed, this, &V9DeviceBaseDetector::OnUpgradeFailed);
    connect(this, &V9DeviceBaseDetector::TransponderDetected, this,
        &V9DeviceBaseDetector::OnTransponderDetected, Qt::DirectConnection);
}

V9DeviceBaseDetector::~V9DeviceBaseDetector()
{
    // Cut first, so that no timeout can reach the detector or the uploader during teardown.
    m_contactTimer->disconnect();
    m_expected.clear();
    delete m_contactTimer;
    delete m_upgrade;
}

DeviceModel* V9DeviceBaseDetector::Model() const { return dynamic_cast<DeviceModel*>(m_model); }

bool V9DeviceBaseDetector::IsContactTimerActive() const { return m_contactTimer->isActive(); }

// Low byte first: 78 56 34 12 gives 0x12345678. Widening before the shift keeps the top byte out
// of a signed int's sign bit. The caller must keep offset + 3 inside the payload.
quint32 V9DeviceBaseDetector::ReadU32(const canpacket_t* packet, int offset)
{
    return quint32(packet->data[offset]) | (quint32(packet->data[offset + 1]) << 8)
        | (quint32(packet->data[offset + 2]) << 16) | (quint32(packet->data[offset + 3]) << 24);
}

quint16 V9DeviceBaseDetector::ReadU16(const canpacket_t* packet, int offset)
{
    return static_cast<quint16>(packet->data[offset] | (packet->data[offset + 1] << 8));
}

QString V9DeviceBaseDetector::StateName(int state)
{
    const char* name = QMetaEnum::fromType<DeviceState_t>().valueToKey(state);
    return name ? QString::fromLatin1(name) : QString::number(state);
}

canpacket_t V9DeviceBaseDetector::GetRequestHeader() const
{
    canpacket_t packet;
    CanComm::BuildRequestId(&packet, m_bus);
    return packet;
}

// The bookkeeping comes before the send, so a quick answer finds its entry waiting. It also
// happens when there is no link or the send fails: outside NOT_FOUND the open request then runs
// into the contact timeout.
bool V9DeviceBaseDetector::SendMessage(const canpacket_t* packet, int timeoutMs)
{
    // The timer measures from the oldest unanswered request; requests to a device that has not
    // been found never time out, it is simply asked again at the next tick.
    if (m_state != NOT_FOUND && !m_contactTimer->isActive()) {
        m_contactTimer->start(timeoutMs);
    }
    qCDebug(LogCategorySerial).nospace()
        << "Sending message to device " << Qt::hex << packet->id << " " << packet->data[0] << " "
        << packet->data[1] << " " << DataBytes(packet);
    // AppendExpectedAnswer copies this into the new entry, so it must be set before
    // SetExpectedReply.
    m_requestTimeoutMs = timeoutMs;
    SetExpectedReply(packet);
    return m_link ? m_link->SendPacket(packet) : false;
}

void V9DeviceBaseDetector::RequestVersion()
{
    canpacket_t packet = GetRequestHeader();
    packet.len = 1;
    packet.data[0] = 0x0C;
    SendMessage(&packet, RequestTimeoutMs);
}

void V9DeviceBaseDetector::RequestDiagnosticSection(int section)
{
    canpacket_t packet = GetRequestHeader();
    packet.len = 2;
    packet.data[0] = 0x00;
    packet.data[1] = static_cast<quint8>(section);
    SendMessage(&packet, RequestTimeoutMs);
}

// Pairs a request with the reply it should bring. A command with no pair here returns false and
// adds nothing to m_expected.
bool V9DeviceBaseDetector::SetExpectedReply(const canpacket_t* request)
{
    qCDebug(LogCategorySerial) << "V9DeviceBaseDetector: Setting expected reply for Command:"
                               << request->data[0] << "Offset:" << request->data[1] << "BusID:" << m_bus;
    switch (request->data[0]) {
    case 0x00:
        AppendExpectedAnswer(0x01, request->data[1]);
        return true;
    case 0x0C:
        // Byte 1 of a version reply is part of the version number, not a section, so any value has
        // to match.
        AppendExpectedAnswer(0x0D, AnySection);
        return true;
    case 0x11:
        // A block is answered by a request for the next one, matched on the low byte of its
        // number: after 0x00 comes 0x01, and after 0xFF the mask wraps to 0x00.
        AppendExpectedAnswer(0x10, (request->data[1] + 1) & 0xFF);
        return true;
    default:
        return false;
    }
}

// The wildcard counts on the entry's side. 0xFFFF cannot collide with a real section, which is one
// byte.
bool V9DeviceBaseDetector::Matches(const ExpectedReply& entry, int command, int section)
{
    return entry.command == command && (entry.section == AnySection || entry.section == section);
}

// Keeps one entry for a request repeated before its answer, so a single reply settles them
// together. The existing entry also keeps the timeout it was stored with.
void V9DeviceBaseDetector::AppendExpectedAnswer(int command, int section)
{
    for (const ExpectedReply& entry : std::as_const(m_expected)) {
        if (Matches(entry, command, section)) {
            // An absent device is asked again on every tick: the warning marks the start of such a
            // run, its end is logged once the request is answered or given up.
            if (m_duplicateRun.repeats > 0 && m_duplicateRun.command == command
                && m_duplicateRun.section == section) {
                ++m_duplicateRun.repeats;
                qCDebug(LogCategorySerial)
                    << "AppendExpectedAnswer Not pushing duplicate Type:" << command << "Offset:" << section
                    << "Size:" << m_expected.size() << "Bus:" << m_bus;
                return;
            }
            EndDuplicateRun();
            // A count of 1 marks the first repeat, which the warning below reports; further ones
            // are counted at debug level until the run ends.
            m_duplicateRun = { command, section, 1 };
            qCWarning(LogCategorySerial)
                << "AppendExpectedAnswer Not pushing duplicate Type:" << command << "Offset:" << section
                << "Size:" << m_expected.size() << "Bus:" << m_bus;
            return;
        }
    }
    m_expected.append({ command, section, m_requestTimeoutMs });
    qCDebug(LogCategorySerial).nospace() << "AppendExpectedAnswer Type: " << command << " Offset: " << section
                                         << " Size: " << m_expected.size();
}

void V9DeviceBaseDetector::EndDuplicateRun()
{
    if (m_duplicateRun.repeats > 1) {
        qCInfo(LogCategorySerial) << "AppendExpectedAnswer duplicates ended Type:" << m_duplicateRun.command
                                  << "Offset:" << m_duplicateRun.section
                                  << "Repeats:" << m_duplicateRun.repeats << "Bus:" << m_bus;
    }
    m_duplicateRun = {};
}

// Runs after entries have been erased: while one still matches the run's request the run goes on,
// otherwise it is closed.
void V9DeviceBaseDetector::EndDuplicateRunIfAnswered()
{
    if (m_duplicateRun.repeats == 0) {
        return;
    }
    for (const ExpectedReply& entry : std::as_const(m_expected)) {
        if (Matches(entry, m_duplicateRun.command, m_duplicateRun.section)) {
            return;
        }
    }
    EndDuplicateRun();
}

bool V9DeviceBaseDetector::IsExpectedReply(const canpacket_t* reply) const
{
    for (const ExpectedReply& entry : m_expected) {
        if (Matches(entry, reply->data[0], reply->data[1])) {
            return true;
        }
    }
    return false;
}

void V9DeviceBaseDetector::ClearExpectedReply(const canpacket_t* reply)
{
    auto found = std::find_if(m_expected.cbegin(), m_expected.cend(),
        [reply](const ExpectedReply& entry) { return Matches(entry, reply->data[0], reply->data[1]); });
    if (found == m_expected.cend()) {
        qCWarning(LogCategorySerial) << "ClearExpectedReply didn't find Command:" << reply->data[0]
                                     << "Offset:" << reply->data[1];
        return;
    }
    qCDebug(LogCategorySerial) << "ClearExpectedReply Command:" << reply->data[0]
                               << "Offset:" << reply->data[1];
    // Copied because erasing shifts the elements that found points into.
    const int command = found->command;
    const int section = found->section;
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                         [command, section](const ExpectedReply& entry) {
                             return entry.command == command && entry.section == section;
                         }),
        m_expected.end());
    EndDuplicateRunIfAnswered();
    // The reply stopped the timer; requests that are still unanswered keep it running, or a
    // reply lost among several would leave the device waiting for good.
    if (!m_expected.isEmpty() && m_state != NOT_FOUND && !m_contactTimer->isActive()) {
        // The longest wait among the open requests wins: with 250 and 1000 left the timer gets
        // 1000, counted from now.
        int timeout = 0;
        for (const ExpectedReply& entry : std::as_const(m_expected)) {
            timeout = qMax(timeout, entry.timeoutMs);
        }
        m_contactTimer->start(timeout);
    }
}

// Returns true once the base has dealt with the reply. False means either that nobody asked for it
// or that it is left to a derived class; in the second case its entry stays in m_expected for
// AcceptsLeftOverReply and ContinueSectionWalk to use.
bool V9DeviceBaseDetector::ProcessResponseFromDevice(const canpacket_t* reply)
{
    qCDebug(LogCategorySerial).nospace()
        << "Received message from device " << Qt::hex << reply->id << " Command:" << reply->data[0]
        << " Offset: " << reply->data[1] << " RawData:" << DataBytes(reply);
    const bool expected = IsExpectedReply(reply);
    if (!expected) {
        // An unsolicited frame is no answer: the timer keeps measuring the request that is still
        // open, so a repeated block request or an announcement cannot hold a walk or an upgrade.
        qCWarning(m_category) << "Received an unexpected reply" << reply->data[0];
        return false;
    }
    m_contactTimer->stop();
    switch (reply->data[0]) {
    case 0x01: {
        // The qualified call skips overrides, so a derived class's own extraction does not run
        // here and then again in ContinueSectionWalk.
        const int section = V9DeviceBaseDetector::ExtractDiagnosticsData(reply);
        // The base walks sections 0 to 4, but 0 to 3 on the transponder bus. The reply for section
        // 3 asks for 4 in both cases; on the transponder bus its answer is then left to the
        // derived class.
        if (section > 4 || (section == 4 && m_bus == CanBus::Transponder)) {
            qCDebug(m_category) << "V9DeviceBaseDetector"
                                << "Invalid bus id" << reply->data[0];
            return false;
        }
        ClearExpectedReply(reply);
        qCDebug(m_category) << "Requesting next Diagnostics section" << section + 1;
        RequestDiagnosticSection(section + 1);
        return true;
    }
    case 0x0D:
        ClearExpectedReply(reply);
        if (m_bus == CanBus::Transponder) {
            qCCritical(LogCategoryDeviceTransponder) << " Transponder shouldn't respond on this message";
        }
        if (DeviceModel* model = Model()) {
            model->SetFirmwareVersion(QString::number(ReadU16(reply, 1)));
            model->SetHardwareVersion(ReadU16(reply, 3));
        }
        // A version reply in NOT_FOUND means the device has been found and starts the walk. In
        // other states the same reply just refreshes the model.
        if (m_state == NOT_FOUND) {
            SetState(START_REQUESTING_DIAGNOSTIC);
        }
        return true;
    case 0x10:
    case 0xE2: {
        // Settled before the uploader runs, since the block it sends registers an expectation of
        // its own.
        ClearExpectedReply(reply);
        const int length = (reply->len & CanNoDataLength) ? 0 : reply->len;
        m_upgrade->ProcessResponse(reply->id, length, reply->data);
        // A block request that got no block (after the finish, or with no image) still leaves
        // the device in a flash state, which only the contact timer ends.
        if (m_state >= START_FW_UPGRADE && m_state <= FINISH_FW_UPGRADE && !m_contactTimer->isActive()) {
            m_contactTimer->start(FirmwareTimeoutMs);
        }
        return true;
    }
    default:
        return false;
    }
}

bool V9DeviceBaseDetector::AcceptsLeftOverReply(const canpacket_t* reply) const
{
    if (IsExpectedReply(reply)) {
        return true;
    }
    qCWarning(Category()) << "Not going to process unexpected message. Base handled:" << 0
                          << "Data field:" << reply->data[0] << reply->data[1];
    return false;
}

// With a lastSection of 6, say, the reply for 5 requests 6 and the reply for 6 ends the walk.
// DeviceConnected goes out before SetState emits DeviceOperational.
void V9DeviceBaseDetector::ContinueSectionWalk(
    const canpacket_t* reply, int lastSection, V9ConnectionHandler* connection)
{
    ClearExpectedReply(reply);
    // A virtual call here, so an override can store sections the base does not know.
    const int section = ExtractDiagnosticsData(reply);
    if (section == lastSection) {
        if (connection) {
            connection->ReportState(2);
        }
        emit DeviceConnected();
        SetState(OPERATION);
    } else {
        RequestDiagnosticSection(section + 1);
    }
}

// Stores the 32-bit value from bytes 2 to 5 under the section in byte 1: 01 02 2A 00 00 00 sets
// product id 42. The section is returned even when nothing could be stored, so a missing model
// does not stop the walk.
int V9DeviceBaseDetector::ExtractDiagnosticsData(const canpacket_t* reply)
{
    const int section = reply->data[1];
    const quint32 value = ReadU32(reply, 2);
    DeviceModel* model = Model();
    switch (section) {
    case 0:
        if (auto* transponder = dynamic_cast<V9TransponderSpecification*>(m_model)) {
            transponder->SetSerialNumber(static_cast<qint32>(value));
            emit TransponderDetected();
        } else if (auto* device = dynamic_cast<V9DeviceSpecification*>(m_model)) {
            device->SetSerialNumber(static_cast<qint32>(value));
        } else {
            qCWarning(m_category) << "Unable to cast " << m_model << "to transponder.";
        }
        break;
    case 1:
        if (model) {
            model->SetBatchId(static_cast<int>(value));
        }
        break;
    case 2:
        if (model) {
            model->SetProductId(static_cast<int>(value));
        }
        break;
    case 3:
        if (model) {
            model->SetProductionDate(value);
        }
        break;
    case 4:
        if (model && m_bus != CanBus::Transponder) {
            model->SetBatchIndex(static_cast<int>(value));
        }
        break;
    default:
        break;
    }
    return section;
}

// In NOT_FOUND the version request is the search; in OPERATION it is the sign of life whose
// missing answer triggers the contact timeout. The walk and the flash states move on through
// replies, so a tick leaves them alone.
void V9DeviceBaseDetector::Tick()
{
    switch (m_state) {
    case NOT_FOUND:
    case OPERATION:
        RequestVersion();
        break;
    case START_REQUESTING_DIAGNOSTIC:
        StartDiagnostics();
        break;
    case REQUESTING_DIAGNOSTIC:
    case START_FW_UPGRADE:
    case UPGRADING_FW:
    case FINISH_FW_UPGRADE:
        break;
    default:
        qCWarning(m_category) << "Device" << m_bus << "is in an unknown state" << int(m_state);
        break;
    }
}

void V9DeviceBaseDetector::StartDiagnostics()
{
    if (DeviceModel* model = Model()) {
        model->Reset();
    }
    // Set before sending, so a later Tick does not restart the walk.
    m_state = REQUESTING_DIAGNOSTIC;
    RequestVersion();
    WaitMs(DiagnosticsStartWaitMs);
    RequestDiagnosticSection(0);
}

// Setting the current state again does nothing, so DeviceOperational marks a change into
// OPERATION, and its receivers already see the new state.
void V9DeviceBaseDetector::SetState(DeviceState_t state)
{
    if (state == m_state) {
        return;
    }
    qCInfo(m_category).noquote() << "Device" << m_bus << "is set to state"
                                 << StateName(m_state) + "/" + StateName(state);
    m_state = state;
    if (state == OPERATION) {
        emit DeviceOperational();
    }
}

// The section 0 reply of a running walk gets here too; the guard keeps it from restarting that
// walk.
void V9DeviceBaseDetector::OnTransponderDetected()
{
    if (m_state == NOT_FOUND) {
        SetState(START_REQUESTING_DIAGNOSTIC);
    }
}

void V9DeviceBaseDetector::OnDeviceContactTimeout()
{
    m_state = NOT_FOUND;
    m_contactTimer->stop();
    qCDebug(m_category) << "Clear all expectations for busID" << m_bus;
    // Left in place, the old entries would make the next requests count as duplicates and let late
    // replies pass as expected.
    m_expected.clear();
    EndDuplicateRun();
    if (auto* connection = dynamic_cast<V9ConnectionHandler*>(m_model)) {
        connection->ReportState(1);
    } else {
        qCWarning(m_category) << "Unable to cast " << m_model << "to transponder or device.";
    }
    // Sent last, so receivers see a detector that is already searching again.
    emit DeviceDisconnected();
}

void V9DeviceBaseDetector::Reset()
{
    if (DeviceModel* model = Model()) {
        model->Reset();
    }
    SetState(NOT_FOUND);
}

void V9DeviceBaseDetector::OnStartUpgrade() { qCInfo(m_category) << "Started firmware upgrade"; }

void V9DeviceBaseDetector::OnCancelUpgrade() { qCInfo(m_category) << "Canceled firmware upgrade"; }

void V9DeviceBaseDetector::OnUpgradeFinished() { qCInfo(m_category) << "Finished firmware upgrade"; }

void V9DeviceBaseDetector::OnUpgradeFailed()
{
    qCWarning(m_category) << "Firmware upgrade failed";
    // A device left in its bootloader asks for nothing more; the contact timer brings the
    // detector back to finding it instead of waiting in a flash state for good.
    if (m_state >= START_FW_UPGRADE && m_state <= FINISH_FW_UPGRADE && !m_contactTimer->isActive()) {
        m_contactTimer->start(FirmwareTimeoutMs);
    }
    // Listeners get a failure as a cancel, through the same signal that the uploader's own cancel
    // is forwarded to.
    emit FirmwareUpgradeCanceled();
}
