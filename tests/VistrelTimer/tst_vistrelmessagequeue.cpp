/*
 * Drives MessageQueueHandler with a scripted cradle and checks in which order frames go out, when
 * they count as confirmed and who deletes the messages. Responder hears each sent frame directly
 * on the queue's thread, hands the scripted acknowledgements to the queue's observer, and records
 * the completion line, which is the frame with C or E in front. The test thread polls copies of
 * these records, so shared data is locked or atomic. A pushed message belongs to the queue, which
 * deletes it after sending, on removal or when the queue itself is destroyed.
 */
#include "support/TestEnvironment.h"

#include "VistrelTimer/MessageQueueHandler.h"
#include "VistrelTimer/TransmitMessage.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <mutex>

namespace {
// The cradle's side of the queue: sees every frame the queue sends (on the queue's thread) and
// answers through the observer as the protocol would, before the queue starts waiting when asked.
class Responder {
public:
    using Script = std::function<QList<Acknowledgement>(const QByteArray&)>;

    Responder(MessageQueueHandler& queue, Script script)
        : m_queue(queue)
        , m_script(std::move(script))
    {
        // The direct connection runs the script inside the emit, so its acknowledgements are
        // stored before the queue begins to wait for them.
        QObject::connect(
            &queue, &MessageQueueHandlerInterface::SendMessageToDevice, &queue,
            [this](const QByteArray& frame) {
                {
                    // The lock covers the records alone and is released before the script runs. A
                    // script may block, as the gate below does, while the test thread calls
                    // Sent(); holding the mutex would then lock up both.
                    std::lock_guard lock(m_mutex);
                    // A frame sent before the previous one was reported as done counts as an
                    // overlap, which breaks the rule of one frame at a time.
                    if (m_inFlight) {
                        m_overlaps++;
                    }
                    m_inFlight = true;
                    m_sent.append(frame);
                }
                for (const Acknowledgement& ack : m_script(frame)) {
                    m_queue.GetObserver()->Acknowledge(ack);
                }
            },
            Qt::DirectConnection);
        QObject::connect(
            &queue, &MessageQueueHandlerInterface::SendingMessageDone, &queue,
            [this](const QByteArray& line) {
                std::lock_guard lock(m_mutex);
                m_inFlight = false;
                m_done.append(line);
            },
            Qt::DirectConnection);
    }

    // Deep copies: the lists grow on the queue's thread while the test reads them.
    QList<QByteArray> Sent() const
    {
        std::lock_guard lock(m_mutex);
        return Copy(m_sent);
    }
    QList<QByteArray> Done() const
    {
        std::lock_guard lock(m_mutex);
        return Copy(m_done);
    }
    int Overlaps() const
    {
        std::lock_guard lock(m_mutex);
        return m_overlaps;
    }

private:
    static QList<QByteArray> Copy(const QList<QByteArray>& list)
    {
        QList<QByteArray> copy;
        for (const QByteArray& item : list) {
            // Built from pointer and size, the new array gets its own data. A plain assignment
            // would share it with the list on the other thread.
            copy.append(QByteArray(item.constData(), item.size()));
        }
        return copy;
    }

    MessageQueueHandler& m_queue;
    Script m_script;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_sent;
    QList<QByteArray> m_done;
    bool m_inFlight = false;
    int m_overlaps = 0;
};

// The three steps of an acknowledgement: the cradle has queued the frame, has transmitted it, and
// a transponder has replied. Queued repeats the letter of the frame, and Reply names the serial
// number and the command it answers.
Acknowledgement Queued(char letter) { return { Acknowledgement::QUEUED, letter, 0 }; }
Acknowledgement Sent() { return { Acknowledgement::TRANSMITTED, 'D', 0 }; }
Acknowledgement Reply(SerialNumber_t serial, int command)
{
    return { Acknowledgement::RESPONSE, 'R', serial, command };
}
// An answer from the cradle itself, matched by its letter; no transponder is involved, so the
// serial number is 0.
Acknowledgement Answer(char letter) { return { Acknowledgement::RESPONSE, letter, 0 }; }

// Acknowledges everything as the cradle does.
QList<Acknowledgement> Full(const QByteArray& frame)
{
    const char letter = frame.at(1);
    // Commands to the cradle are answered in one step, without queued and sent.
    if (letter == 'I' || letter == 'V' || letter == 'F') {
        return { Answer(letter) };
    }
    QList<Acknowledgement> acks { Queued(letter), Sent() };
    // Scan commands up to 02 get no reply. Comparing the two hex digits as text works because
    // digits sort before letters, so "0a" is above "02". "+B0a01000000\n" has 13 characters,
    // enough to hold the serial number.
    if (frame.size() > 12 && letter == 'B' && frame.mid(2, 2) > "02") {
        // The serial number of a request follows its command byte.
        const QByteArray serial = QByteArray::fromHex(frame.mid(4, 8));
        acks.append(Reply(
            quint8(serial[0]) | quint8(serial[1]) << 8 | quint8(serial[2]) << 16 | quint8(serial[3]) << 24,
            QByteArray::fromHex(frame.mid(2, 2)).at(0)));
    }
    return acks;
}
}

class TestVistrelMessageQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsOneFrameAtATimeHighFirstAndHoldsLowPriority()
    {
        MessageQueueHandler queue;
        Responder cradle(queue, Full);
        // Set before the first push, so the two low priority messages cannot slip out ahead of the
        // scan frame.
        queue.SetHoldLowPriority(true);
        queue.PushMessage(new CommunicatorMessage("+I\n"));
        queue.PushMessage(new TransponderMessage("+B0a01000000\n", 1));
        queue.PushMessage(new HighPriorityMessage("+b53\n", 5));
        QTRY_COMPARE_WITH_TIMEOUT(cradle.Done().size(), 1, 5000);
        QCOMPARE(cradle.Done().first(), QByteArray("C+b53\n"));
        // Held back: nothing more goes out, and the loop sleeps rather than spins.
        QTest::qWait(100);
        QCOMPARE(cradle.Sent().size(), 1);
        // The cradle command and the request both count as low priority.
        QCOMPARE(queue.GetLowPriorityCount(), 2);

        // The second scan frame is pushed while the queue still counts the first, which gives the
        // warning its 2.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HIGH PRIORITY QUEUE OVERFLOWING 2"));
        queue.PushMessage(new HighPriorityMessage("+B02\n", 5));
        queue.PushMessage(new HighPriorityMessage("+A02\n", 5));
        QTRY_COMPARE_WITH_TIMEOUT(cradle.Done().size(), 3, 5000);
        queue.SetHoldLowPriority(false);
        QTRY_COMPARE_WITH_TIMEOUT(cradle.Done().size(), 5, 5000);
        // Scan frames come before everything held back, and within each priority the order of the
        // pushes is kept.
        QCOMPARE(cradle.Done(),
            (QList<QByteArray> { "C+b53\n", "C+B02\n", "C+A02\n", "C+I\n", "C+B0a01000000\n" }));
        QCOMPARE(cradle.Overlaps(), 0);
        QCOMPARE(queue.GetLowPriorityCount(), 0);
    }

    void waitsForEachAcknowledgementStep_data()
    {
        QTest::addColumn<QByteArray>("kind");
        // 0 queued, 1 sent, 2 reply, 3 reply of another transponder, 4 reply to another command
        QTest::addColumn<QList<int>>("acks");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("minimumMs");

        // A confirmed scan frame is not done at once: its collect delay of 40 ms has to pass
        // first. The 75 in the failing rows is the time one step waits before giving up.
        QTest::newRow("scan frame confirmed, then the collect delay")
            << QByteArray("high") << QList<int> { 0, 1 } << true << 40;
        QTest::newRow("scan frame without sent") << QByteArray("high") << QList<int> { 0 } << false << 75;
        QTest::newRow("scan frame without queued") << QByteArray("high") << QList<int> { 1 } << false << 75;
        QTest::newRow("request, all three at once")
            << QByteArray("request") << QList<int> { 0, 1, 2 } << true << 0;
        // The same three acknowledgements as above, but sent comes before queued, and the request
        // fails.
        QTest::newRow("request out of order")
            << QByteArray("request") << QList<int> { 1, 0, 2 } << false << 75;
        QTest::newRow("request never queued fails in one step")
            << QByteArray("request") << QList<int> {} << false << 75;
        QTest::newRow("request without reply") << QByteArray("request") << QList<int> { 0, 1 } << false << 75;
        QTest::newRow("request answered by another")
            << QByteArray("request") << QList<int> { 0, 1, 3 } << false << 75;
        QTest::newRow("request answered for another command")
            << QByteArray("request") << QList<int> { 0, 1, 4 } << false << 75;
        QTest::newRow("cradle command answered") << QByteArray("command") << QList<int> { 2 } << true << 0;
        // Queued and sent do not stand in for the cradle's answer.
        QTest::newRow("cradle command unanswered")
            << QByteArray("command") << QList<int> { 0, 1 } << false << 75;
    }

    void waitsForEachAcknowledgementStep()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QList<int>, acks);
        QFETCH(bool, confirmed);
        QFETCH(int, minimumMs);

        MessageQueueHandler queue;
        QElapsedTimer clock;
        Responder cradle(queue, [&](const QByteArray& frame) {
            QList<Acknowledgement> list;
            for (const int ack : acks) {
                if (ack == 0) {
                    list.append(Queued(frame.at(1)));
                } else if (ack == 1) {
                    list.append(Sent());
                } else if (ack == 2) {
                    // Matches the request pushed below, command 0e to serial number 7. The two
                    // branches after it each change one of these values.
                    list.append(kind == "command" ? Answer('V') : Reply(7, 0x0e));
                } else if (ack == 3) {
                    list.append(Reply(8, 0x0e));
                } else {
                    list.append(Reply(7, 0x01)); // a status reply from the same transponder
                }
            }
            return list;
        });
        TransmitMessageStruct* message = nullptr;
        if (kind == "high") {
            message = new HighPriorityMessage("+B02\n", 40);
        } else if (kind == "request") {
            message = new TransponderMessage("+B0e07000000\n", 7);
        } else {
            message = new CommunicatorMessage("+V\n");
        }
        // Copied before the push, because the queue owns the message from then on and may already
        // have deleted it.
        const QByteArray frame = message->GetFrame();
        clock.start();
        queue.PushMessage(message);
        QTRY_COMPARE_WITH_TIMEOUT(cradle.Done().size(), 1, 5000);
        // C marks a confirmed frame and E a failed one; the frame follows unchanged.
        QCOMPARE(cradle.Done().first(), (confirmed ? QByteArray("C") : QByteArray("E")) + frame);
        QVERIFY2(clock.elapsed() >= minimumMs, qPrintable(QString::number(clock.elapsed())));
        // A failed step gives up after its 75 ms: two steps of a request never take three.
        QVERIFY(clock.elapsed() < 1000);
    }

    void aLateReplyToAFailedRequestConfirmsNothingElse()
    {
        MessageQueueHandler queue;
        // Atomic because the script runs on the queue's thread. The increment yields the old
        // value, so just the first frame sees 0.
        std::atomic<int> frames { 0 };
        Responder cradle(queue, [&](const QByteArray& frame) -> QList<Acknowledgement> {
            // The first request gets no reply; the reply comes while the second is in flight.
            if (frames++ == 0) {
                return { Queued(frame.at(1)), Sent() };
            }
            // Both requests use command 08, so the serial number alone shows that this reply
            // belongs to the first. The second gets no reply of its own and must fail too.
            return { Reply(1, 0x08), Queued(frame.at(1)), Sent() };
        });
        queue.PushMessage(new TransponderMessage("+B0801000000\n", 1));
        queue.PushMessage(new TransponderMessage("+B0802000000\n", 2));
        QTRY_COMPARE_WITH_TIMEOUT(cradle.Done().size(), 2, 5000);
        QCOMPARE(cradle.Done(), (QList<QByteArray> { "E+B0801000000\n", "E+B0802000000\n" }));
    }

    void removesQueuedRequestsOfLostTransponders()
    {
        // Messages are deleted on the test thread and on the queue's.
        std::mutex deletedMutex;
        QList<QObject*> deletedList;
        auto deleted = [&] {
            std::lock_guard lock(deletedMutex);
            // Copied through iterators so that the result shares no data with the list the other
            // thread may extend.
            return QList<QObject*>(deletedList.cbegin(), deletedList.cend());
        };
        // Starts with no permits, so the first acquire blocks the queue's thread until the test
        // releases one.
        QSemaphore gate;
        MessageQueueHandler queue;
        // The first frame stays in flight until the test opens the gate.
        std::atomic<int> frames { 0 };
        Responder cradle(queue, [&](const QByteArray&) {
            if (frames++ == 0) {
                gate.acquire();
            }
            return QList<Acknowledgement> {};
        });
        auto watch = [&](TransmitMessageStruct* message) {
            // The direct connection records the deletion on whichever thread it happens. By then
            // the object is partly destroyed, so its address is stored and nothing else is read
            // from it.
            connect(
                message, &QObject::destroyed, this,
                [&](QObject* object) {
                    std::lock_guard lock(deletedMutex);
                    deletedList.append(object);
                },
                Qt::DirectConnection);
            return message;
        };
        auto push = [&](TransmitMessageStruct* message) {
            queue.PushMessage(watch(message));
            return message;
        };
        queue.SetHoldLowPriority(false);
        TransmitMessageStruct* inFlight = push(new TransponderMessage("+B0801000000\n", 1));
        QTRY_COMPARE_WITH_TIMEOUT(cradle.Sent().size(), 1, 5000);
        // Set once the first request is in flight, so the next two are sure to stay in the queue.
        queue.SetHoldLowPriority(true);
        TransmitMessageStruct* second = push(new TransponderMessage("+B0401000000\n", 1));
        push(new TransponderMessage("+B0402000000\n", 2));
        QTest::ignoreMessage(QtDebugMsg, "Did not remove message because it is currently being sent.");
        QTest::ignoreMessage(QtDebugMsg, "Removing message from queue for 1");
        // Transponder 5 has no messages, which is allowed. For 1, the waiting request is removed
        // and the one in flight is kept.
        queue.RemoveTransponderMessages({ 1, 5 });
        // The request in flight still counts until it is finished, beside the one for transponder
        // 2.
        QCOMPARE(queue.GetLowPriorityCount(), 2);
        // The removed message is gone when the call returns. Its pointer serves just as an address
        // to compare.
        QVERIFY(deleted().contains(second));
        QVERIFY(!deleted().contains(inFlight));
        // The script returns no acknowledgements, so the released request ends as failed, and the
        // queue deletes it afterwards.
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(cradle.Done().size(), 1, 5000);
        QCOMPARE(cradle.Done().first(), QByteArray("E+B0801000000\n"));
        // Messages still queued go with the queue.
        QTRY_VERIFY_WITH_TIMEOUT(deleted().contains(inFlight), 5000);
        const int before = deleted().size();
        {
            MessageQueueHandler other;
            // Keeps the message in the queue, so its deletion can come from the queue's destructor
            // at the end of the block.
            other.SetHoldLowPriority(true);
            other.PushMessage(watch(new CommunicatorMessage("+I\n")));
        }
        QCOMPARE(deleted().size(), before + 1);
    }
};

QC_TEST_MAIN(TestVistrelMessageQueue)
#include "tst_vistrelmessagequeue.moc"
