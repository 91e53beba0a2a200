/*
 * Checks how VistrelCradleProtocol turns calls into text frames for the cradle, and received bytes
 * into signals and model changes. Rig stands on both sides: it records and deletes the messages
 * the protocol emits, and feeds input to it one byte at a time. Completions of sent frames take a
 * separate path, OnSendingMessage, as the frame with C or E in front, and the tests keep that path
 * apart from port input. One in-memory settings object is installed before the first test, and the
 * collect delay key is removed from it before each test function.
 */
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "VistrelTimer/TransmitMessage.h"
#include "VistrelTimer/VistrelCradleProtocol.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFactory.h"
#include "VistrelTimer/VistrelTimerTransponderController.h"
#include "VistrelTimer/VistrelTimerTransponderModel.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"
#include "network/MemorySettings.h"

#include <QSignalSpy>

namespace {
// What is kept of a message after it has been deleted. The delay stays at -1 and the serial number
// at 0 when the message is not of the type that carries them.
struct Sent {
    QByteArray frame;
    QByteArray kind;
    int collectDelayMs = -1;
    SerialNumber_t serial = 0;
};

// The protocol with its model on the test thread; every frame it builds is recorded.
struct Rig {
    // Declared in dependency order: the model takes the factory's address and the protocol takes
    // the model's, and destruction runs the other way round.
    VistrelTimerFactory factory { nullptr };
    VistrelTimerCradleModel model { &factory };
    VistrelCradleProtocol protocol { &model, nullptr };
    TransmitMessageObserver observer;
    QList<Sent> sent;
    QList<Acknowledgement> acks;

    Rig()
    {
        QObject::connect(&protocol, &VistrelCradleProtocolInterface::TransmitMessage, &protocol,
            [this](TransmitMessageStruct* message) {
                // The runtime class name tells the tests which kind of message the protocol chose,
                // since the signal carries just the base type.
                Sent item { message->GetFrame(), message->metaObject()->className() };
                if (auto* high = qobject_cast<HighPriorityMessage*>(message)) {
                    item.collectDelayMs = high->GetCollectDelay();
                }
                if (auto* request = qobject_cast<TransponderMessage*>(message)) {
                    item.serial = request->GetSerialNumber();
                }
                sent.append(item);
                // The slot takes over the message, so it is deleted here once its data has been
                // copied.
                delete message;
            });
    }

    // A line from the cradle, byte by byte as the port hands it over.
    void Receive(const QByteArray& bytes)
    {
        for (const char byte : bytes) {
            protocol.ReceiveByte(quint8(byte));
        }
        // Lets events posted while the bytes were handled run before the caller looks at the
        // results.
        QCoreApplication::processEvents();
    }
};

// Builds a status reply: command byte 01, the serial number with its low byte first and nine fixed
// bytes, in hex after the prefix. Serial number 0x40e201 gives
// "+R0ff0101e24000072a11111111111157".
QByteArray StatusLine(SerialNumber_t serial)
{
    QByteArray bytes(1, '\x01');
    for (int i = 0; i < 4; ++i) {
        bytes.append(char((serial >> (8 * i)) & 0xff));
    }
    bytes.append(QByteArray::fromHex("072a11111111111157"));
    return "+R0ff" + bytes.toHex() + "\n";
}
}

class TestVistrelCradleProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariant, so the serial number types must be
        // registered before the spies record them.
        RegisterSerialNumberMetaTypes();
        settings = MemorySettings::Install();
    }
    // Without the key the default delay applies, so a value set by one test does not reach the
    // next.
    void init() { settings->Remove(QStringLiteral("vistreltimer/collectResponse")); }

    void buildsTheScanFramesByteExact()
    {
        Rig rig;
        // The flag picks the letter of a scan frame: false gives b or B, true gives a or A.
        rig.protocol.SendSwitch(false);
        rig.protocol.SendDiscovery(true);
        // A serial number whose bytes spell "TN" is sent as it is.
        rig.protocol.SendPoll(false, { 0x00004e54, 7, 0, 0, 0 });
        // The setting also takes effect on a protocol that already exists: the three frames before
        // it carry 35 ms, the fourth one the new value.
        settings->SetValue(QStringLiteral("vistreltimer/collectResponse"), 0);
        rig.protocol.SendSwitch(true);
        QCOMPARE(rig.sent.size(), 4);
        QCOMPARE(rig.sent[0].frame, QByteArray("+b53574954434821\n"));
        QCOMPARE(rig.sent[1].frame,
            QByteArray("+A0000000000") + QByteArray("Accio Vistrel Pro").toHex() + "0000\n");
        // Command 02 is followed by five serial numbers of four bytes, low byte first: 0x4e54
        // becomes 544e0000, 7 becomes 07000000, and the three zeros give the 24 digits.
        QCOMPARE(rig.sent[2].frame, QByteArray("+B02544e000007000000") + QByteArray(24, '0') + "\n");
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rig.sent[i].kind, QByteArray("HighPriorityMessage"));
            QCOMPARE(rig.sent[i].collectDelayMs, 35);
        }
        // A collect delay of 0 would hold the cradle for nothing: it is at least 1 ms.
        QCOMPARE(rig.sent[3].frame.left(2), QByteArray("+a"));
        QCOMPARE(rig.sent[3].collectDelayMs, 1);

        // The payload goes out in hex as given. The serial number passed last is not added to the
        // frame but travels in the message.
        rig.protocol.SendToTransponders(QByteArray::fromHex("0a544e0000"), false, 0, true, true, 0x4e54);
        QCOMPARE(rig.sent[4].frame, QByteArray("+B0a544e0000\n"));
        QCOMPARE(rig.sent[4].kind, QByteArray("TransponderMessage"));
        QCOMPARE(rig.sent[4].serial, SerialNumber_t(0x4e54));

        rig.protocol.GetProductionInformation();
        rig.protocol.GetVersionInformation();
        rig.protocol.UploadFirmwarePart(QByteArray::fromHex("0100") + QByteArray(16, '\xab'));
        QCOMPARE(rig.sent[5].frame, QByteArray("+I\n"));
        QCOMPARE(rig.sent[6].frame, QByteArray("+V\n"));
        // The replace turns 32 times "a" into 16 times "ab", the hex form of the sixteen 0xab
        // bytes behind the index 01 00.
        QCOMPARE(rig.sent[7].frame, QByteArray("+F0100") + QByteArray(32, 'a').replace("aa", "ab") + "\n");
        QCOMPARE(rig.sent[7].kind, QByteArray("CommunicatorMessage"));
    }

    void assemblesLines()
    {
        Rig rig;
        QSignalSpy lines(&rig.protocol, &VistrelCradleProtocol::ReceivedMessage);
        QTest::ignoreMessage(QtWarningMsg, "Received message is too long, resetting buffer");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Received unsupported message"));
        // Of the 70 characters, 65 are lost with the buffer reset. The last five stay and are
        // reported at the line end.
        rig.Receive("+" + QByteArray(70, 'x') + "\n");
        QCOMPARE(lines.count(), 1);
        QCOMPARE(lines[0][0].toByteArray(), QByteArray(5, 'x'));
        // Bytes between a line end and the next "+" extend the previous content.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Received LED status"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Received LED status"));
        // A "+" starts a fresh buffer, while a line end reports the content and leaves it in
        // place. So "L1" is reported first, and the z turns it into "L1z", the third line counted
        // from the x line.
        rig.Receive("+L1\nz\n");
        QCOMPARE(lines[2][0].toByteArray(), QByteArray("L1z"));
    }

    void readsIdentityAndVersion_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        // Five fields of eight hex digits, low byte first: 07000000 is batch index 7, d2040000 is
        // 0x4d2 or 1234, 10000000 is product 16, and 8092bf64 is 0x64bf9280, the 1690276480
        // seconds checked below. One digit more or less drops the whole line.
        const QByteArray identity = "+I07000000d2040000100000008092bf64efbeadde\n";
        QTest::newRow("identity") << identity << true;
        QTest::newRow("identity one digit short") << QByteArray(identity).remove(40, 1) << false;
        QTest::newRow("identity one digit long") << QByteArray(identity).insert(40, '0') << false;
        // The first two bytes, 02 01, read as firmware 1.2 with the minor number first, and the 03
        // after them as hardware version 3.
        QTest::newRow("version") << QByteArray("+V02010300090001\n") << true;
        QTest::newRow("version short") << QByteArray("+V020103\n") << false;
        QTest::newRow("version long") << QByteArray("+V0201030009000100\n") << false;
    }

    void readsIdentityAndVersion()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        Rig rig;
        rig.protocol.SetObserver(&rig.observer);
        QSignalSpy responses(&rig.protocol, &VistrelCradleProtocolInterface::ReceivedResponse);
        if (!accepted) {
            // Qt fails the test when an announced message does not come, so this also proves that
            // the line was reported as dropped.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Dropping malformed line"));
        }
        rig.Receive(line);
        QCOMPARE(responses.count(), accepted ? 1 : 0);
        if (line.at(1) == 'I') {
            // After a dropped line the fields must still be empty. A parser that stored the first
            // fields before checking the length would show up here.
            QCOMPARE(rig.model.GetBatchIndex(), accepted ? QString("7") : QString());
            QCOMPARE(rig.model.GetBatchId(), accepted ? QString("1234") : QString());
            QCOMPARE(rig.model.GetProductId(), accepted ? QString("16") : QString());
            QCOMPARE(rig.model.GetProductionDate().isValid(), accepted);
            if (accepted) {
                QCOMPARE(rig.model.GetProductionDate().toSecsSinceEpoch(), 1690276480);
            }
        } else {
            QCOMPARE(rig.model.GetFirmwareVersion(), accepted ? QString("1.2") : QString());
            QCOMPARE(rig.model.GetHardwareVersion(), accepted ? QString("3") : QString());
        }
    }

    void continuesTheScanOnlyFromTheQueuesCompletions_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("fromQueue");
        QTest::addColumn<bool>("continues");
        // A failed scan frame continues the scan just as a confirmed one does, otherwise one lost
        // acknowledgement would end it. Switch, discovery 00 and poll 02 count as scan frames;
        // request 08 and the cradle command do not.
        QTest::newRow("switch confirmed") << QByteArray("C+b53574954434821\n") << true << true;
        QTest::newRow("switch failed") << QByteArray("E+a53574954434821\n") << true << true;
        QTest::newRow("discovery confirmed") << QByteArray("C+B0000000000\n") << true << true;
        QTest::newRow("poll failed") << QByteArray("E+A02544e000000\n") << true << true;
        QTest::newRow("request confirmed") << QByteArray("C+B0801000000\n") << true << false;
        QTest::newRow("cradle command") << QByteArray("C+I\n") << true << false;
        QTest::newRow("device line that looks like a completion")
            << QByteArray("CXb53574954434821") << false << false;
    }

    void continuesTheScanOnlyFromTheQueuesCompletions()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, fromQueue);
        QFETCH(bool, continues);
        Rig rig;
        QSignalSpy continued(&rig.protocol, &VistrelCradleProtocolInterface::ContinueScanning);
        if (fromQueue) {
            rig.protocol.OnSendingMessage(line);
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Received unsupported message"));
            // The same kind of text coming in through the port must not drive the scan, whatever
            // it looks like.
            rig.Receive("+" + line + "\n");
        }
        QCOMPARE(continued.count(), continues ? 1 : 0);
    }

    void discoversTranspondersFromTheirReplies()
    {
        Rig rig;
        rig.protocol.SetObserver(&rig.observer);
        QSignalSpy found(&rig.protocol, &DeviceScannerProtocolInterface::DiscoveredNewDevice);
        QSignalSpy responses(&rig.observer, &TransmitMessageObserver::ReceivedResponse);
        // This request belongs to the test and not to a queue. It is connected to the observer by
        // hand and deleted at the end.
        auto* request = new TransponderMessage("+B0801e24000\n", 0x40e201);
        request->Connect(&rig.observer);
        rig.Receive(StatusLine(0x40e201));
        rig.Receive(StatusLine(0x40e201));
        // The second line comes from a transponder the model already holds: it reaches the
        // observer as a response again, but it is no new discovery.
        QCOMPARE(found.count(), 1);
        QCOMPARE(found[0][0].value<SerialNumber_t>(), SerialNumber_t(0x40e201));
        QCOMPARE(responses.count(), 2);
        QCOMPARE(rig.model.GetDeviceCount(), 1);
        auto* model
            = qobject_cast<VistrelTimerTransponderModelInterface*>(rig.model.GetDeviceModel(0x40e201));
        QVERIFY(model);
        QCOMPARE(model->GetFirmwareVersion(), QString("2.7"));
        QCOMPARE(model->GetCoil(0), 5);
        QCOMPARE(model->GetBatteryStatus(), 0x57);
        QVERIFY(model->IsEligible());
        // The observer is detached while the request still exists; the delete comes after that.
        rig.observer.Detach();
        delete request;
        // Too short for its serial number: dropped, nothing created.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Dropping malformed line"));
        rig.Receive("+R0ff01e24\n");
        QCOMPARE(rig.model.GetDeviceCount(), 1);
    }

    void anUnconfirmedRequestReturnsToItsTransponderAsAFailedReply()
    {
        Rig rig;
        rig.protocol.SetObserver(&rig.observer);
        rig.Receive(StatusLine(0x1234));
        auto controller = rig.model.ShareTransponderController(0x1234);
        auto* transponder = qobject_cast<VistrelTimerTransponderController*>(controller.get());
        QVERIFY(transponder);
        QList<QByteArray> requests;
        connect(transponder->GetProtocol(), &DeviceProtocolInterface::TransmitMessage, this,
            [&requests](const QByteArray& request) { requests.append(request); });
        QSignalSpy responses(&rig.protocol, &VistrelCradleProtocolInterface::ReceivedResponse);
        // Taken before the failed completion, so that a change made by handling it would be seen.
        const QDateTime lastSeen = transponder->GetModel()->GetLastSeen();

        // Diagnostics part 3 was not confirmed: the same part is asked again.
        rig.protocol.OnSendingMessage("E+B0a3412000003\n");
        // The serial number stands in decimal before "TN", 0x1234 being 4660, and in the payload
        // low byte first as 34120000. The last byte, 03, is the part that failed.
        QCOMPARE(
            requests, (QList<QByteArray> { QByteArray("4660TN") + QByteArray::fromHex("0a3412000003") }));
        // A failed reply is no sign of life and confirms nothing.
        QCOMPARE(transponder->GetModel()->GetLastSeen(), lastSeen);
        QCOMPARE(responses.count(), 0);
        // An invalid part is not asked again.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invalid DIAGNOSTIC_PART: 7"));
        rig.protocol.OnSendingMessage("E+B0a3412000007\n");
        QCOMPARE(requests.size(), 1);
        // Unknown transponders are left alone.
        rig.protocol.OnSendingMessage("E+B0a9999000001\n");
        QCOMPARE(requests.size(), 1);
    }

    void dropsLostTransponders()
    {
        Rig rig;
        rig.Receive(StatusLine(5) + StatusLine(6));
        QSignalSpy removed(&rig.model, &DeviceScannerModelInterface::RemovedLostDevices);
        // A QPointer turns null when its object is deleted, which makes the deferred deletion
        // visible.
        QPointer<DeviceControllerInterface> controller = rig.model.GetTransponderController(5);
        // 9 was not discovered here. It is still named in the signal beside 5, while the device
        // count drops from two to one.
        rig.protocol.OnDeviceLost({ 5, 9 });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][0].value<std::set<SerialNumber_t>>(), (std::set<SerialNumber_t> { 5, 9 }));
        QCOMPARE(rig.model.GetDeviceCount(), 1);
        // Deleted on its own thread once control is back in the event loop.
        QTRY_VERIFY(controller.isNull());
    }

private:
    MemorySettings* settings = nullptr;
};

QC_TEST_MAIN(TestVistrelCradleProtocol)
#include "tst_vistrelcradleprotocol.moc"
