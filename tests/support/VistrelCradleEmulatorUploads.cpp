/*
 * Collects firmware images sent block by block, for the cradle and for each transponder serial
 * number, and asks for the next block after one is taken. Both paths note the index, consult an
 * optional rule that can disturb the exchange, and keep protocol errors as text instead of
 * stopping. The cradle path writes its own answer lines, while the transponder path returns a
 * payload that the base class wraps and sends.
 */
#include "support/VistrelCradleEmulatorUploads.h"

#include <QTimer>

namespace {
constexpr int BlockSize = 16;
constexpr int FinalIndex = 0xFFFF;

QByteArray IndexBytes(int index)
{
    QByteArray bytes;
    bytes.append(char(index & 0xff));
    bytes.append(char((index >> 8) & 0xff));
    return bytes;
}

// The closing block: the image's first 16 bytes once the data are complete.
bool CloseImage(FlashedImage& flash, const QByteArray& data)
{
    // The empty check matters because an empty closing block would equal the start of an empty
    // image.
    if (flash.image.isEmpty() || data != flash.image.left(BlockSize)) {
        flash.errors.append(QStringLiteral("closing block does not match the image"));
        return false;
    }
    flash.complete = true;
    return true;
}
}

QByteArray VistrelCradleUploadEmulator::CradleRequestLine(quint16 index)
{
    return "+F" + IndexBytes(index).toHex() + "\n";
}

void VistrelCradleUploadEmulator::OnCradleFirmwareBlock(const QByteArray& block)
{
    if (block.size() < 2) {
        cradleFlash.errors.append(QStringLiteral("block without index"));
        return;
    }
    // Low byte first. The casts keep 0xff from being sign-extended, so that ff ff gives 65535 and
    // matches the closing index.
    const int index = quint8(block.at(0)) | (quint8(block.at(1)) << 8);
    const QByteArray data = block.mid(2);
    cradleFlash.order.append(index);
    const BlockAction action = cradleRule ? cradleRule(index) : BlockAction::Accept;
    // A block dropped here is not stored, and a refused one is asked for again by its own index;
    // both are already in the order list.
    if (action == BlockAction::Drop) {
        return;
    }
    if (action == BlockAction::Refuse) {
        Send(CradleRequestLine(quint16(index)));
        return;
    }
    int next = -1;
    if (index == FinalIndex) {
        if (CloseImage(cradleFlash, data)) {
            next = FinalIndex;
        }
    } else if (data.size() != BlockSize) {
        cradleFlash.errors.append(QStringLiteral("block %1 has %2 bytes").arg(index).arg(data.size()));
    } else if (index == cradleFlash.expected && !cradleFlash.complete) {
        cradleFlash.image.append(data);
        // Block 4, when 4 is expected, is stored and 5 is requested. A resend leaves next at -1,
        // so it is compared but not answered.
        next = ++cradleFlash.expected;
    } else if (index == cradleFlash.expected - 1) {
        // Sent again: it must be the same block; it was answered already.
        if (cradleFlash.image.mid(index * BlockSize, BlockSize) != data) {
            cradleFlash.errors.append(QStringLiteral("block %1 sent again with other data").arg(index));
        }
    } else {
        cradleFlash.errors.append(
            QStringLiteral("block %1 out of order, expected %2").arg(index).arg(cradleFlash.expected));
    }
    if (next >= 0) {
        Send(CradleRequestLine(quint16(next)));
        if (action == BlockAction::Repeat) {
            Send(CradleRequestLine(quint16(next)));
        }
    }
}

std::optional<QByteArray> VistrelCradleUploadEmulator::OnTransponderRequest(
    EmulatedTimerTransponder& transponder, quint8 command, const QByteArray& arguments)
{
    if (command != 3) {
        return std::nullopt;
    }
    FlashedImage& flash = transponderFlash[transponder.serial];
    if (arguments.size() < 2) {
        flash.errors.append(QStringLiteral("block without index"));
        return std::nullopt;
    }
    const int index = quint8(arguments.at(0)) | (quint8(arguments.at(1)) << 8);
    const QByteArray data = arguments.mid(2);
    flash.order.append(index);
    const BlockAction action
        = transponderRule ? transponderRule(transponder.serial, index) : BlockAction::Accept;
    // Refuse loses the block itself, while Drop further down keeps its effect and loses only the
    // answer.
    if (action == BlockAction::Refuse || !transponder.present) {
        return std::nullopt;
    }
    int next = -1;
    if (index == FinalIndex) {
        if (flash.dataEnded && CloseImage(flash, data)) {
            next = FinalIndex;
            if (flashedTransponderVersion) {
                // The new version takes effect even if the reply is then dropped, and later status
                // replies report it.
                transponder.firmwareMajor = flashedTransponderVersion->first;
                transponder.firmwareMinor = flashedTransponderVersion->second;
            }
        } else if (!flash.dataEnded) {
            flash.errors.append(QStringLiteral("closing block before the end of the data"));
        }
    } else if (index == flash.expected && !flash.dataEnded) {
        if (data.isEmpty()) {
            // An empty block ends the data and uses up an index: after blocks 0 to 2 it is block
            // 3, and the closing block is accepted only after it.
            flash.dataEnded = true;
            next = ++flash.expected;
        } else if (data.size() == BlockSize) {
            flash.image.append(data);
            next = ++flash.expected;
        } else {
            flash.errors.append(QStringLiteral("block %1 has %2 bytes").arg(index).arg(data.size()));
        }
    } else if (index == flash.expected - 1) {
        // Sent again because the answer was lost: the same block, and the same answer.
        if (flash.image.mid(index * BlockSize, BlockSize) != data) {
            flash.errors.append(QStringLiteral("block %1 sent again with other data").arg(index));
        }
        // A resent end block passes the comparison above, since the image has no bytes at its
        // offset and both sides are empty.
        next = flash.expected;
    } else {
        flash.errors.append(
            QStringLiteral("block %1 out of order, expected %2").arg(index).arg(flash.expected));
    }
    if (next < 0 || action == BlockAction::Drop) {
        return std::nullopt;
    }
    const QByteArray reply = IndexBytes(next);
    if (action == BlockAction::Repeat) {
        const QByteArray line = ReplyLine(3, transponder.serial, reply);
        // Left to the event loop because the first reply is written only after this returns;
        // sending now would put the copy ahead of the confirmations.
        QTimer::singleShot(0, this, [this, line] { Send(line); });
    }
    return reply;
}
