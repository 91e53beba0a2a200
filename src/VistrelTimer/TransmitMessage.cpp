/*
 * Decides whether a frame given to the cradle was taken, sent and answered in time. The sending
 * side connects a message to the observer and blocks in Wait, while another thread passes
 * acknowledgements to the observer, which hands them to that message. The message offers each one
 * to its trackers in turn, and the first that accepts it latches a step and wakes the waiter.
 * Connect has to come before the acknowledgements, since the observer drops them while no message
 * is attached, and Detach before the message is destroyed, since the observer keeps a bare
 * pointer.
 */
#include "VistrelTimer/TransmitMessage.h"

#include "core/LogCategories.h"

#include <QDateTime>
#include <QThread>

#include <chrono>

TrackMessageProgress::TrackMessageProgress(int steps)
    : m_latched(static_cast<size_t>(steps), false)
{
}

bool TrackMessageProgress::IsComplete() const
{
    std::lock_guard lock(m_mutex);
    for (const bool latched : m_latched) {
        if (!latched) {
            return false;
        }
    }
    return true;
}

// The step must be below the count given to the constructor, as the index is not checked. With two
// steps and nothing latched, LatchStep(1) finds step 0 open and returns false, and the
// acknowledgement is not kept for later. A repeat of a latched step also returns false, so the
// message goes on to offer it to its next tracker.
bool TrackMessageProgress::LatchStep(int step)
{
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < step; ++i) {
            if (!m_latched[static_cast<size_t>(i)]) {
                return false;
            }
        }
        if (m_latched[static_cast<size_t>(step)]) {
            return false;
        }
        // Nothing clears a latch again, so a tracker covers one run of its message: a later wait
        // for this step returns at once.
        m_latched[static_cast<size_t>(step)] = true;
    }
    m_condition.notify_all();
    return true;
}

// The predicate is tested before sleeping, so a step latched early returns at once, and again
// after each wake-up, so a notify for another step does not end the wait. Each call gets its own
// 75 ms. The frame, the label and the clock readings only feed the log.
bool TrackMessageProgress::WaitStep(int step, const QByteArray& frame, const char* label)
{
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    qCDebug(LogCategorySerial) << "Start waiting for follow up on Message:" << frame << "started @" << start;
    std::unique_lock lock(m_mutex);
    const bool woken = m_condition.wait_for(lock, std::chrono::milliseconds(StepTimeoutMs),
        [this, step] { return bool(m_latched[static_cast<size_t>(step)]); });
    if (!woken) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qCDebug(LogCategorySerial) << label << "Message:" << frame << "started @" << start << "now:" << now
                                   << "difference" << (now - start);
    }
    return woken;
}

SingleResponseMessage::SingleResponseMessage(char expected, bool transponder, SerialNumber_t serialNumber,
    const MessageProgressInterface* after, quint8 command)
    : TrackMessageProgress(1)
    , m_expected(expected)
    , m_transponder(transponder)
    , m_serialNumber(serialNumber)
    , m_after(after)
    , m_command(command)
{
}

bool SingleResponseMessage::Accept(const Acknowledgement& ack)
{
    // IsComplete releases the earlier tracker's lock before LatchStep takes this one's, so the two
    // locks are never held together.
    if (ack.kind != Acknowledgement::RESPONSE || (m_after && !m_after->IsComplete())) {
        return false;
    }
    // A cradle command is answered by its own line or a transmit status; a transponder request
    // only by a reply from that transponder, so a late reply to an earlier frame confirms nothing.
    const bool matches = !m_transponder ? (ack.letter == m_expected || ack.letter == 'S')
                                        : (ack.letter == 'R' && ack.serialNumber == m_serialNumber
                                            && (m_command == 0 || ack.command == m_command));
    if (!matches) {
        return false;
    }
    qCDebug(LogCategorySerial) << "Received signal received response";
    return LatchStep(0);
}

bool SingleResponseMessage::Wait(const QByteArray& frame)
{
    return WaitStep(0, frame, "Haven't received a response");
}

DoubleBufferedMessage::DoubleBufferedMessage(char letter)
    : TrackMessageProgress(2)
    , m_letter(letter)
{
}

// A queued acknowledgement with another letter is refused, and so is a transmitted one that comes
// before the queued one, because LatchStep(1) needs step 0.
bool DoubleBufferedMessage::Accept(const Acknowledgement& ack)
{
    if (ack.kind == Acknowledgement::QUEUED && ack.letter == m_letter) {
        if (LatchStep(0)) {
            qCDebug(LogCategorySerial) << "Received signal internal queue ACK";
            return true;
        }
    } else if (ack.kind == Acknowledgement::TRANSMITTED) {
        if (LatchStep(1)) {
            qCDebug(LogCategorySerial) << "Received signal transmitted";
            return true;
        }
    }
    return false;
}

bool DoubleBufferedMessage::Wait(const QByteArray& frame)
{
    if (!WaitStep(0, frame, "Step 1: Haven't received confirmation that the message has been queued internally")) {
        return false;
    }
    return WaitStep(1, frame, "Step 2: Haven't received confirmation that the message has been send");
}

namespace {
// The frame letter after the leading "+" ("+B0a..." gives 'B'); 0 for anything shorter.
char FrameLetter(const QByteArray& frame) { return frame.size() > 1 ? frame.at(1) : 0; }

// Whether a transponder frame carries a firmware block (its first payload byte is 3).
bool FirmwareBlockCommand(const QByteArray& frame) { return frame.mid(2, 2) == "03"; }
}

TransmitMessageStruct::TransmitMessageStruct(const QByteArray& frame)
    : m_frame(frame)
{
}

TransmitMessageStruct::~TransmitMessageStruct() = default;

void TransmitMessageStruct::Connect(TransmitMessageObserver* observer)
{
    if (observer) {
        observer->Attach(this);
    }
}

// Stopping at the first tracker that accepts means one acknowledgement advances the message by one
// step at most.
void TransmitMessageStruct::Acknowledge(const Acknowledgement& ack)
{
    for (const auto& tracker : m_trackers) {
        if (tracker->Accept(ack)) {
            return;
        }
    }
}

CommunicatorMessage::CommunicatorMessage(const QByteArray& frame)
    : TransmitMessageStruct(frame)
{
    m_trackers.push_back(std::make_unique<SingleResponseMessage>(FrameLetter(frame), false, 0, nullptr));
}

bool CommunicatorMessage::Wait(const QByteArray& frame) { return m_trackers.front()->Wait(frame); }

HighPriorityMessage::HighPriorityMessage(const QByteArray& frame, int collectDelayMs)
    : TransmitMessageStruct(frame)
    // Below 1 ms the cradle would be held for nothing, or for ever by a negative value.
    , m_collectDelayMs(qMax(1, collectDelayMs))
{
    m_trackers.push_back(std::make_unique<DoubleBufferedMessage>(FrameLetter(frame)));
}

// Can block for two steps of 75 ms plus the collect delay: with a delay of 100 that is up to 250
// ms. A failed step skips the delay.
bool HighPriorityMessage::Wait(const QByteArray& frame)
{
    if (!m_trackers.front()->Wait(frame)) {
        return false;
    }
    QThread::msleep(static_cast<unsigned long>(m_collectDelayMs));
    return true;
}

TransponderMessage::TransponderMessage(const QByteArray& frame, SerialNumber_t serialNumber)
    : TransmitMessageStruct(frame)
    , m_serialNumber(serialNumber)
{
    m_trackers.push_back(std::make_unique<DoubleBufferedMessage>(FrameLetter(frame)));
    // A firmware block is answered only by the transponder's firmware reply: taking a status
    // reply for it would leave a lost block unnoticed and the upload waiting for ever.
    const quint8 command = FirmwareBlockCommand(frame) ? 3 : 0;
    // The raw pointer stays valid when the vector grows, because only the unique_ptr moves and not
    // the tracker it owns. It makes a reply count only after the frame was queued and sent.
    m_trackers.push_back(
        std::make_unique<SingleResponseMessage>('R', true, serialNumber, m_trackers.front().get(), command));
}

// A frame that was not queued or sent is not waited on for a reply; the longest wait is three
// steps, 225 ms.
bool TransponderMessage::Wait(const QByteArray& frame)
{
    return m_trackers[0]->Wait(frame) && m_trackers[1]->Wait(frame);
}

void TransmitMessageObserver::Attach(TransmitMessageStruct* message)
{
    std::lock_guard lock(m_mutex);
    m_current = message;
}

void TransmitMessageObserver::Detach()
{
    std::lock_guard lock(m_mutex);
    m_current = nullptr;
}

void TransmitMessageObserver::Acknowledge(const Acknowledgement& ack)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_current) {
            return;
        }
        // Called with the lock held, so Detach cannot return while the message is still in use
        // here; its owner may destroy it after that.
        m_current->Acknowledge(ack);
    }
    // Emitted after the lock is released, so a directly connected slot can call Attach or Detach
    // without a deadlock. The signal goes out even when no tracker accepted the acknowledgement.
    switch (ack.kind) {
    case Acknowledgement::QUEUED:
        Q_EMIT MessageQueuedInternally();
        break;
    case Acknowledgement::TRANSMITTED:
        Q_EMIT MessageTransmitted();
        break;
    case Acknowledgement::RESPONSE:
        Q_EMIT ReceivedResponse();
        break;
    }
}
