#pragma once

// The cradle emulator with firmware uploads: it flashes the cradle's own image ("+F" blocks) and
// transponder images (command 3 requests through the cradle), keeps what it flashed for the test
// to compare with the file, and checks that blocks come in order.
//
// The cradle asks for block 0 (sent unasked), then for each next block with "+F" and the index
// (4 hex digits, low byte first); after the closing block (0xFFFF with the image's first 16
// bytes) it answers "+Fffff". A timer transponder answers each block with a command 3 reply that
// asks for the next index; an empty block marks the end of the data, and the closing block is
// answered with the index 0xFFFF. A block sent again after its answer was lost is compared with
// what was stored; the cradle then stays silent, a transponder asks for the next block again.
//
//     VistrelCradleUploadEmulator cradle(bed.AddSerialDevice(16));
//     cradle.cradleRule = [](int index) { return index == 2 ? BlockAction::Refuse : BlockAction::Accept; };
//     ... upload ...
//     QCOMPARE(cradle.cradleFlash.image, file);

#include "support/VistrelCradleEmulator.h"

#include <QStringList>

#include <optional>
#include <utility>

enum class BlockAction {
    Accept,
    // Not taken: the cradle asks for the same block again; a transponder does not answer.
    Refuse,
    // Lost: the cradle neither stores nor answers it; a transponder stores it but its answer is lost.
    Drop,
    // Taken, and the answer comes twice.
    Repeat,
};

struct FlashedImage {
    QByteArray image;
    int expected = 0;
    bool dataEnded = false;
    bool complete = false;
    // Every block index heard, in order, and what was wrong with them.
    QList<int> order;
    QStringList errors;
};

class VistrelCradleUploadEmulator : public VistrelCradleEmulator {
    Q_OBJECT
public:
    using VistrelCradleEmulator::VistrelCradleEmulator;

    std::function<BlockAction(int index)> cradleRule;
    std::function<BlockAction(quint32 serial, int index)> transponderRule;

    FlashedImage cradleFlash;
    std::map<quint32, FlashedImage> transponderFlash;
    // The firmware version (major, minor) that a transponder runs once it has taken a whole image
    // and restarted, as the image says; unset: it keeps reporting the one it had.
    std::optional<std::pair<quint8, quint8>> flashedTransponderVersion;

    static QByteArray CradleRequestLine(quint16 index);

protected:
    void OnCradleFirmwareBlock(const QByteArray& block) override;
    std::optional<QByteArray> OnTransponderRequest(
        EmulatedTimerTransponder& transponder, quint8 command, const QByteArray& arguments) override;
};
