#pragma once

// The V9 hardware stack as the device frame holds it (link, Tarvo and transponder detectors with
// their specifications) on an emulated Tarvo, with the frame's hardware ping as a call the test
// makes itself.

#include "hardware/CanComm.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TransponderDetector.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"
#include "support/TestEnvironment.h"
#include "support/V9Emulator.h"

#include <QDir>
#include <QFile>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// Firmware images and files for the flashing tests.
inline QByteArray Image(int size, int first = 0)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) {
        image.append(static_cast<char>(first + i));
    }
    return image;
}

inline void WriteFirmwareFile(const QString& name, const QByteArray& bytes)
{
    QFile file(QDir(TestEnvironment::AppFolder()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Bytes as the emulator's lines write them: two lower-case digits each, joined by dots.
inline QString Hex(const QByteArray& bytes)
{
    QStringList parts;
    for (const char byte : bytes) {
        parts.append(QString::fromLatin1(QByteArray(1, byte).toHex()));
    }
    return parts.join(QLatin1Char('.'));
}

// Pings the rig until the condition holds, a tick at a time (shorter than the frame's second, so
// that the tests run quickly; every step still waits for the replies).
template <typename Rig>
bool PingRigUntil(Rig& rig, const std::function<bool()>& condition, int maxPings, int tickMs)
{
    for (int i = 0; i < maxPings; ++i) {
        if (condition()) {
            return true;
        }
        rig.Ping();
        QTest::qWait(tickMs);
    }
    return condition();
}

struct V9Rig {
    UsbTestbed bed;
    std::unique_ptr<V9Emulator> emulator;
    TarvoSpecification tarvoSpec;
    TransponderSpecification transponderSpec { nullptr };
    std::unique_ptr<CanComm> link = std::make_unique<CanComm>();
    std::unique_ptr<TarvoDetector> tarvo = std::make_unique<TarvoDetector>(link.get(), &tarvoSpec);
    std::unique_ptr<TransponderDetector> transponder
        = std::make_unique<TransponderDetector>(link.get(), &transponderSpec);
    bool tarvoPresent = false;

    // As the frame does: the link goes first, while the Tarvo detector can still switch the
    // bridge off.
    ~V9Rig()
    {
        link.reset();
        transponder.reset();
        tarvo.reset();
    }

    // Plugs a Tarvo in; the emulator plays it.
    V9Emulator* Plug()
    {
        emulator = std::make_unique<V9Emulator>(bed.AddSerialDevice(PRODUCT_ID_TARVO));
        return emulator.get();
    }

    // One step of the device frame's hardware ping.
    void Ping()
    {
        if (link->IsOpen()) {
            tarvo->Tick();
            transponder->Tick();
            return;
        }
        if (link->Connect()) {
            link->SetDetected();
            tarvoPresent = true;
            return;
        }
        if (tarvoPresent) {
            transponder->Reset();
        }
        tarvoPresent = false;
    }

    bool PingUntil(const std::function<bool()>& condition, int maxPings = 30, int tickMs = 100)
    {
        return PingRigUntil(*this, condition, maxPings, tickMs);
    }
};

// Lines of the transcript that mention one CAN id (both directions).
inline QStringList LinesWithId(const QStringList& lines, const QString& id)
{
    QStringList result;
    for (const QString& line : lines) {
        if (line.mid(line.indexOf(QLatin1Char('+')) + 2, 3) == id) {
            result.append(line);
        }
    }
    return result;
}
