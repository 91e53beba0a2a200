/*
 * Simulates a serial adapter and the bus devices behind it for tests. Host bytes are cut into
 * lines, logged, parsed into frames and given to each node that listens on the frame's id; replies
 * go back through Send and SendFrame to the emulated port. Three flashing variants exist: the
 * Tarvo and the boards share V9BlockFlashing with loose or strict rules, while the transponder has
 * its own bootloader commands. After a completed image a node stays silent for its configured
 * reboot time, and the Tarvo's silence blocks delivery to all nodes.
 */
#include "support/V9Emulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

namespace {
// The bus number the Tarvo's own flashing words carry in data[3].
constexpr int TarvoBusNumber = 2;

// Least significant byte first: 4711 (0x1267) becomes 67 12 00 00.
QByteArray U32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values) {
        bytes.append(static_cast<char>(v & 0xFF));
    }
    return bytes;
}

// Both versions go low byte first, so firmware 321 (0x0141) with hardware 4 gives 0D 41 01 04 00.
QByteArray VersionReply(quint16 firmwareVersion, quint16 hardwareVersion)
{
    return Bytes(
        { 0x0D, firmwareVersion & 0xFF, firmwareVersion >> 8, hardwareVersion & 0xFF, hardwareVersion >> 8 });
}
}

void V9EmulatedNode::Send(quint16 id, const QByteArray& data)
{
    // The bus pointer is null before AddNode and after the emulator is destroyed; a reply is then
    // dropped.
    if (m_bus) {
        m_bus->SendFrame(id, data);
    }
}

// ---- the common flashing dialect ----

bool V9BlockFlashing::OnBlockFrame(const V9Frame& frame, const Rules& rules, V9FlashRecord& flash,
    const std::function<void(int)>& requestBlock)
{
    const int block = frame.U16(1);
    const bool ownBus = !rules.strict || frame.At(3) == rules.bus;
    // A full frame for block 0 starts over at any time, even in the middle of an image, and
    // discards the words and the request list collected so far.
    if (block == 0 && frame.data.size() == 8 && ownBus) {
        flash = V9FlashRecord {};
        m_flashing = true;
        m_repeated = false;
    }
    if (!m_flashing) {
        return false;
    }
    // Under strict rules the block number of the end frame must equal the number of words
    // received: after 10 words (40 bytes) only block 10 ends the image. Any other end frame falls
    // through to the check below, which asks for the missing word.
    if (frame.data.size() == 4 && ownBus && (!rules.strict || block * 4 == flash.image.size())) {
        flash.complete = true;
        return true;
    }
    if (frame.data.size() != 8 || frame.At(3) != rules.bus || block * 4 != flash.image.size()) {
        // Not the word the device asked for: it asks for the one it is missing again.
        requestBlock(flash.image.size() / 4);
        return false;
    }
    flash.image.append(frame.data.mid(4, 4));
    // The word is already stored at this point. The default of -1 never matches, since block
    // numbers are unsigned 16-bit values.
    if (block == rules.stopRequestingAfterBlock) {
        // The bootloader gives up and the old firmware runs on.
        m_flashing = false;
        return false;
    }
    // The word has been kept, so the host's second copy no longer fits. With block 3, the image is
    // 16 bytes when the copy arrives, 12 differs from 16, and the device moves on to block 4.
    if (block == rules.repeatRequestForBlock && !m_repeated) {
        m_repeated = true;
        requestBlock(block);
        return false;
    }
    requestBlock(block + 1);
    return false;
}

// ---- Tarvo ----

bool EmulatedTarvoNode::Rebooting() const
{
    // The timer is invalid until the first reboot, so a node that was never flashed counts as
    // running.
    return m_reboot.isValid() && m_reboot.elapsed() < config.rebootSilentMs;
}

void EmulatedTarvoNode::Reboot()
{
    // Ends the flashing state, so that after the silence only a new block 0 can begin another
    // image.
    m_blocks.Stop();
    m_reboot.start();
    if (config.firmwareVersionAfterFlash) {
        config.firmwareVersion = config.firmwareVersionAfterFlash;
    }
}

void EmulatedTarvoNode::OnFrame(const V9Frame& frame)
{
    if (config.silent || Rebooting() || frame.noData || frame.data.isEmpty()) {
        return;
    }
    const quint8 command = frame.At(0);
    switch (command) {
    case 0x0C:
        Send(0x722, VersionReply(config.firmwareVersion, config.hardwareVersion));
        break;
    case 0x00: {
        const int section = frame.At(1);
        // The sections array has eight entries; higher numbers get no answer.
        if (section <= 7) {
            Send(0x722, Bytes({ 0x01, section }) + U32(config.sections[section]));
        }
        break;
    }
    case 0xEA: {
        if (config.clockSilent) {
            break;
        }
        if (config.clockBroken) {
            Send(0x722, Bytes({ 0xEB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }));
            break;
        }
        const QDateTime utc = config.clock.toUTC();
        // The year is sent as an offset from 2000 and the time as UTC. The default clock,
        // 2024-03-31 23:59:59, gives EB 18 03 1F 17 3B 3B.
        Send(0x722,
            Bytes({ 0xEB, utc.date().year() - 2000, utc.date().month(), utc.date().day(), utc.time().hour(),
                utc.time().minute(), utc.time().second() }));
        break;
    }
    case 0xF8:
        bridgeMode = frame.At(1);
        bridgeModes.append(bridgeMode);
        break;
    case 0xF9:
        // Argument 1 starts again from the first record; any other argument acknowledges the last
        // chunk, and is ignored when no transfer is active.
        if (frame.At(1) == 1) {
            m_logActive = true;
            m_logRecord = 0;
            m_logChunk = 0;
        } else if (m_logActive) {
            // Acknowledged: on to the next chunk.
            if (++m_logChunk == 11) {
                m_logChunk = 0;
                ++m_logRecord;
            }
        }
        if (m_logActive) {
            SendLogChunk();
        }
        break;
    case 0xFB:
        ++logPostedAcks;
        // Once the host confirms that it has posted the log, the records are gone, so a new
        // transfer yields just the end marker.
        config.logRecords.clear();
        Send(0x722, Bytes({ 0xFC }));
        break;
    case 0x11:
        // The Tarvo uses the loose rules: the bus number is not checked on the start and end
        // frames, but each data word must still carry it.
        if (m_blocks.OnBlockFrame(frame,
                { TarvoBusNumber, false, config.repeatRequestForBlock, config.stopRequestingAfterBlock },
                flash, [this](int block) { RequestBlock(block); })) {
            Reboot();
        }
        break;
    default:
        break;
    }
}

void EmulatedTarvoNode::RequestBlock(int block)
{
    flash.requestedBlocks.append(block);
    Send(0x722, Bytes({ 0x10, block & 0xFF, (block >> 8) & 0xFF }));
}

void EmulatedTarvoNode::SendLogChunk()
{
    // Past the last record, chunk number FF marks the end and the transfer closes. With no records
    // this is the first answer.
    if (m_logRecord >= config.logRecords.size()) {
        m_logActive = false;
        Send(0x722, Bytes({ 0xFA, 0xFF, 0, 0, 0, 0 }));
        return;
    }
    // Shorter records are padded with zeros and longer ones cut to 44 bytes, so each chunk is a
    // full 4 bytes. Chunk 3 is sent with number 12 and holds bytes 12 to 15.
    const QByteArray record = config.logRecords.at(m_logRecord).leftJustified(44, '\0', true);
    Send(0x722, Bytes({ 0xFA, m_logChunk * 4 }) + record.mid(m_logChunk * 4, 4));
}

// ---- Transponder ----

bool EmulatedTransponderNode::Rebooting() const
{
    return m_reboot.isValid() && m_reboot.elapsed() < config.rebootSilentMs;
}

void EmulatedTransponderNode::Reboot()
{
    inBootloader = false;
    m_reboot.start();
    if (config.firmwareVersionAfterFlash) {
        config.firmwareVersion = config.firmwareVersionAfterFlash;
    }
}

void EmulatedTransponderNode::AnnounceBootloader()
{
    inBootloader = true;
    Send(0x720, Bytes({ 0xE0 }));
}

void EmulatedTransponderNode::OnFrame(const V9Frame& frame)
{
    if (!config.present || config.silent || Rebooting() || frame.noData || frame.data.isEmpty()) {
        return;
    }
    const quint8 command = frame.At(0);
    if (frame.id == 0x702) {
        if (command == 0xE1) {
            // A wrong key is only recorded and gets no reply. The value 0xFFFF also leaves the
            // bootloader; other wrong values keep the current mode.
            if (frame.U16(1) != config.bootloaderKey) {
                bootloaderStartAnswers.append(frame.data);
                if (frame.U16(1) == 0xFFFF) {
                    // The link told a bootloader without a valid image request to carry on.
                    inBootloader = false;
                }
                return;
            }
            inBootloader = true;
            // The record is cleared before the first request, so requestedBlocks begins with block
            // 0 of this image.
            flash = V9FlashRecord {};
            m_repeated = false;
            startImageBytes = frame.data.mid(3, 2);
            RequestBlock(0);
        } else if (command == 0xE3 && inBootloader) {
            // Here the word sits in bytes 1 to 4 and the block number in bytes 5 and 6, unlike the
            // 0x11 frames, where the number comes first.
            const int block = frame.U16(5);
            if (frame.data.size() != 8 || block * 4 != flash.image.size()) {
                RequestBlock(flash.image.size() / 4);
                return;
            }
            flash.image.append(frame.data.mid(1, 4));
            // This bootloader has no end frame; the size alone completes the image. An imageSize
            // of 10 completes after the third word, at 12 bytes. With 0 the node keeps asking and
            // never reboots by itself.
            if (config.imageSize > 0 && flash.image.size() >= config.imageSize) {
                flash.complete = true;
                Reboot();
                return;
            }
            // Only the next request is withheld; the node stays in its bootloader and does not
            // return to the old firmware.
            if (block == config.stopRequestingAfterBlock) {
                return;
            }
            if (block == config.repeatRequestForBlock && !m_repeated) {
                m_repeated = true;
                RequestBlock(block);
                return;
            }
            RequestBlock(block + 1);
        }
        return;
    }
    // The application id 0x707 is dead while the bootloader runs.
    if (inBootloader) {
        return;
    }
    if (command == 0x0C) {
        if (config.answerVersion) {
            Send(0x770, VersionReply(config.firmwareVersion, config.hardwareVersion));
        }
        return;
    }
    if (command == 0x00) {
        AnswerSection(frame.At(1));
    }
}

void EmulatedTransponderNode::AnswerSection(int section)
{
    if (config.silentSections.contains(section)) {
        return;
    }
    quint32 value = 0;
    switch (section) {
    case 0:
        value = config.serial;
        break;
    case 1:
        value = config.batchId;
        break;
    case 2:
        value = config.productId;
        break;
    case 3:
        value = config.productionDate;
        break;
    case 4:
        value = config.transponderNumber;
        break;
    case 5:
        // Hardware goes in the low half and firmware in the high half: versions 2 and 262 give
        // 0x01060002, sent as 02 00 06 01.
        value = config.hardwareVersion | (quint32(config.firmwareVersion) << 16);
        break;
    case 7:
        value = config.batteryStatus | (quint32(config.fuseState) << 16);
        break;
    case 8:
        // The value is cut to its low bytes, so 3600 seconds (0x0E10) with batteryBytes 2 is sent
        // as 10 0E. The bound keeps the length between 0 and 4.
        Send(0x770,
            Bytes({ 0x01, 0x08 }) + U32(config.batteryTimeSeconds).left(qBound(0, config.batteryBytes, 4)));
        return;
    // These sections do answer, with a zero value, whereas unknown numbers get no reply at all.
    case 6:
    case 9:
    case 10:
        value = 0;
        break;
    default:
        return;
    }
    Send(0x770, Bytes({ 0x01, section }) + U32(value));
}

void EmulatedTransponderNode::RequestBlock(int block)
{
    flash.requestedBlocks.append(block);
    Send(0x720, Bytes({ 0xE2, block & 0xFF, (block >> 8) & 0xFF }));
}

// ---- Belmix and Corvane boards ----

EmulatedV9BoardNode::EmulatedV9BoardNode(quint16 requestId, quint16 replyId, int bus)
    : m_requestId(requestId)
    , m_replyId(replyId)
    , m_busNumber(bus)
{
}

bool EmulatedV9BoardNode::Rebooting() const
{
    return m_reboot.isValid() && m_reboot.elapsed() < config.rebootSilentMs;
}

void EmulatedV9BoardNode::Reboot()
{
    m_blocks.Stop();
    m_reboot.start();
    if (config.firmwareVersionAfterFlash) {
        config.firmwareVersion = config.firmwareVersionAfterFlash;
    }
}

void EmulatedV9BoardNode::OnFrame(const V9Frame& frame)
{
    if (!config.present || config.silent || Rebooting() || frame.noData || frame.data.isEmpty()) {
        return;
    }
    switch (frame.At(0)) {
    case 0x0C:
        // Requests are counted even when flashing suppresses the answer, so a test can see that
        // the host asked. Those sent while the board is absent, silent or rebooting are not
        // counted.
        ++versionRequests;
        if (!m_blocks.Flashing()) {
            Send(m_replyId, VersionReply(config.firmwareVersion, config.hardwareVersion));
        }
        break;
    case 0x00: {
        const int section = frame.At(1);
        requestedSections.append(section);
        if (!m_blocks.Flashing() && config.sections.contains(section)
            && !config.silentSections.contains(section)) {
            Send(m_replyId, Bytes({ 0x01, section }) + U32(config.sections.value(section)));
        }
        break;
    }
    case 0x11:
        // Boards use the strict rules: start and end frames with another bus number are not
        // accepted, and an early end frame leads to a new request instead of a reboot.
        if (m_blocks.OnBlockFrame(frame,
                { m_busNumber, true, config.repeatRequestForBlock, config.stopRequestingAfterBlock }, flash,
                [this](int block) { RequestBlock(block); })) {
            ++flashCount;
            Reboot();
        }
        break;
    default:
        break;
    }
}

void EmulatedV9BoardNode::RequestBlock(int block)
{
    flash.requestedBlocks.append(block);
    Send(m_replyId, Bytes({ 0x10, block & 0xFF, (block >> 8) & 0xFF }));
}

// ---- the line ----

V9Emulator::V9Emulator(EmulatedSerialDevice* device, QObject* parent)
    : SerialDeviceEmulator(device, parent)
    , m_belmix(0x717, 0x771, 1)
    , m_corvaneCc(0x757, 0x775, 5)
    , m_corvaneBle(0x767, 0x776, 6)
{
    m_clock.start();
    m_belmix.config.firmwareVersion = 105;
    m_belmix.config.hardwareVersion = 3;
    m_belmix.config.sections
        = { { 0, 81001 }, { 1, 21 }, { 2, 0x2B1 }, { 3, 1710000000 }, { 4, 5 }, { 5, 2 } };
    m_corvaneCc.config.firmwareVersion = 210;
    m_corvaneCc.config.hardwareVersion = 1;
    m_corvaneCc.config.sections
        = { { 0, 92001 }, { 1, 31 }, { 2, 0x2C1 }, { 3, 1720000000 }, { 4, 6 }, { 5, 0 } };
    m_corvaneBle.config.firmwareVersion = 310;
    m_corvaneBle.config.hardwareVersion = 2;
    // Sections 6 to 8 go out low byte first, so together their bytes read 01 02 03 04, AA BB CC
    // DD, EE FF 00 00 on the line.
    m_corvaneBle.config.sections = { { 0, 93001 }, { 1, 41 }, { 2, 0x2C2 }, { 3, 1730000000 }, { 4, 7 },
        { 5, 3 }, { 6, 0x04030201 }, { 7, 0xDDCCBBAA }, { 8, 0x0000FFEE } };
    AddNode(&m_tarvo);
    AddNode(&m_transponder);
    AddNode(&m_belmix);
    AddNode(&m_corvaneCc);
    AddNode(&m_corvaneBle);
}

V9Emulator::~V9Emulator()
{
    // Added nodes are not owned, and clearing their pointer turns a later Send into a no-op. This
    // loop writes to each of them, so an added node must outlive the emulator.
    for (V9EmulatedNode* node : std::as_const(m_nodes)) {
        node->m_bus = nullptr;
    }
}

void V9Emulator::AddNode(V9EmulatedNode* node)
{
    node->m_bus = this;
    m_nodes.append(node);
}

// Id 0x722 with data 0D 41 becomes "+R722.0d.41" and a line feed; the hex digits are lower case.
QByteArray V9Emulator::FrameLine(quint16 id, const QByteArray& data)
{
    QByteArray line = "+R" + QByteArray::number(id, 16).rightJustified(3, '0');
    for (const char byte : data) {
        line += '.' + QByteArray(1, byte).toHex();
    }
    return line + '\n';
}

void V9Emulator::SendFrame(quint16 id, const QByteArray& data)
{
    const QByteArray line = FrameLine(id, data);
    // Only lines the port accepted enter the transcript.
    if (Reply(line)) {
        m_transcript.append(QStringLiteral("< ") + QString::fromLatin1(line.chopped(1)));
    }
}

void V9Emulator::OnHostBytes(const QByteArray& bytes)
{
    // A write may hold part of a line or several lines. After "+C722.0c\n+C7" the first line is
    // handled and "+C7" waits for the rest.
    m_pending += bytes;
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        HandleLine(line);
    }
}

void V9Emulator::HandleLine(const QByteArray& line)
{
    // Logging comes first, so lines that pull the cable, are malformed or go unanswered still show
    // up in the host lines and the transcript.
    m_lines.append({ m_clock.elapsed(), line });
    m_transcript.append(QStringLiteral("> ") + QString::fromLatin1(line));
    if (m_unplugWhen && m_unplugWhen(line)) {
        // Cleared before unplugging, so the predicate triggers once and must be set again for
        // another unplug.
        m_unplugWhen = nullptr;
        if (Device()) {
            Device()->Unplug();
        }
        return;
    }
    // Three lower-case hex digits for the id, then either "*" or up to eight data bytes.
    // "+C722.f8.00" yields id 0x722 with data F8 00; upper-case digits or a ninth byte make the
    // line malformed, and it then reaches neither the nodes nor the hook.
    static const QRegularExpression form(QStringLiteral("^\\+C([0-9a-f]{3})(\\*|(?:\\.[0-9a-f]{2}){0,8})$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(line));
    if (!match.hasMatch()) {
        m_malformed.append(line);
        return;
    }
    V9Frame frame;
    frame.id = static_cast<quint16>(match.captured(1).toUInt(nullptr, 16));
    const QString rest = match.captured(2);
    frame.noData = rest == QLatin1String("*");
    if (!frame.noData) {
        frame.data = QByteArray::fromHex(rest.toLatin1().replace('.', ""));
    }
    // Decided once before the loop, so every node sees the same decision even if handling this
    // frame starts a reboot.
    const bool delivered = !(m_leaveUnanswered && m_leaveUnanswered(frame)) && !m_tarvo.Rebooting();
    for (V9EmulatedNode* node : std::as_const(m_nodes)) {
        if (delivered && node->ListenIds().contains(frame.id)) {
            node->OnFrame(frame);
        }
    }
    if (m_hook) {
        m_hook(line);
    }
}

QStringList V9Emulator::HostLinesTextFrom(int from) const
{
    QStringList text;
    for (int i = qMax(0, from); i < m_lines.size(); ++i) {
        text.append(QString::fromLatin1(m_lines.at(i).line));
    }
    return text;
}

QStringList V9Emulator::HostLinesText() const { return HostLinesTextFrom(0); }

int V9Emulator::CountHostLines(const QByteArray& line) const
{
    int count = 0;
    for (const V9HostLine& hostLine : m_lines) {
        count += hostLine.line == line ? 1 : 0;
    }
    return count;
}

bool V9Emulator::WaitForHostLine(
    const std::function<bool(const QByteArray&)>& predicate, int timeoutMs, int fromIndex)
{
    // Lines already received are checked before the deadline, so a timeout of 0 still scans them
    // once. The index is kept between rounds, and the predicate sees each line a single time.
    QDeadlineTimer deadline(timeoutMs);
    int checked = qMax(0, fromIndex);
    while (true) {
        for (; checked < m_lines.size(); ++checked) {
            if (predicate(m_lines.at(checked).line)) {
                return true;
            }
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // Runs the event loop so that new host bytes can arrive between the checks.
        QTest::qWait(5);
    }
}

// The text must match the whole line, without its line feed. Passing an earlier HostLineCount() as
// fromIndex skips identical lines sent before that point.
bool V9Emulator::WaitForHostLine(const QByteArray& line, int timeoutMs, int fromIndex)
{
    return WaitForHostLine(
        [&line](const QByteArray& candidate) { return candidate == line; }, timeoutMs, fromIndex);
}
