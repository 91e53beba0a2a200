/*
 * Sends queued messages one at a time from its own thread, high priority before low. PushMessage
 * takes ownership and wakes the loop in run, which picks a message, emits its frame, waits for the
 * outcome and reports it through SendingMessageDone. A message stays at the front of its queue
 * while it is being sent, and m_current marks it so that nobody else deletes it. m_mutex guards
 * both queues, m_current and the running and hold flags; it is not held while a message is sent or
 * awaited.
 */
#include "VistrelTimer/MessageQueueHandler.h"

#include "VistrelTimer/TransmitMessage.h"
#include "core/LogCategories.h"

namespace {
QString PriorityText(QThread::Priority priority) { return QStringLiteral("(%1)").arg(int(priority)); }
}

MessageQueueHandler::MessageQueueHandler()
    : m_observer(new TransmitMessageObserver())
{
    qCDebug(LogCategoryCradle) << "Created message queue handler";
    setObjectName(QStringLiteral("MessageQueueHandler"));
    start(QThread::InheritPriority);
    // Returns once the thread runs.
    std::unique_lock lock(m_startMutex);
    // The condition is tested under the lock, so a thread that started before this line is not
    // missed.
    m_startCondition.wait(lock, [this] { return m_started; });
}

MessageQueueHandler::~MessageQueueHandler()
{
    {
        // Cleared under the lock, so the change cannot slip in between the loop's test and its
        // sleep and leave it asleep.
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_wake.notify_all();
    // A message being sent is finished first, so this can last as long as its Wait.
    wait();
    {
        // The loop left holding this lock; taking it once more orders its last steps before the
        // members go.
        std::lock_guard lock(m_mutex);
    }
    qCDebug(LogCategoryCradle) << "Destroyed message queue handler";
    // What is still queued was not sent; it is freed without a SendingMessageDone.
    for (TransmitMessageStruct* message : m_high) {
        delete message;
    }
    for (TransmitMessageStruct* message : m_low) {
        delete message;
    }
    m_high.clear();
    m_low.clear();
    delete m_observer;
}

void MessageQueueHandler::SetHoldLowPriority(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        // Affects the next choice; a low priority message already being sent goes on.
        m_holdLowPriority = hold;
    }
    m_wake.notify_all();
}

int MessageQueueHandler::GetLowPriorityCount()
{
    std::lock_guard lock(m_mutex);
    // Includes a low priority message that is being sent, since it leaves the queue afterwards.
    return static_cast<int>(m_low.size());
}

TransmitMessageObserver* MessageQueueHandler::GetObserver() { return m_observer; }

void MessageQueueHandler::PushMessage(TransmitMessageStruct* Message)
{
    if (!Message) {
        return;
    }
    // Whatever is not a HighPriorityMessage goes to the low queue.
    const bool high = qobject_cast<HighPriorityMessage*>(Message) != nullptr;
    size_t size = 0;
    size_t other = 0;
    {
        std::lock_guard lock(m_mutex);
        // Once the end has begun nobody would send the message, and as the owner the queue frees
        // it here.
        if (!m_running) {
            delete Message;
            return;
        }
        auto& queue = high ? m_high : m_low;
        queue.push_back(Message);
        size = queue.size();
        other = high ? m_low.size() : m_high.size();
    }
    m_wake.notify_all();
    // The count includes a message being sent, so the warning comes as soon as a second high
    // priority message is queued.
    if (high && size > 1) {
        qCWarning(LogCategorySerial) << "WARNING HIGH PRIORITY QUEUE OVERFLOWING" << size;
    }
    qCDebug(LogCategorySerial).noquote() << "Pushed to" << (high ? "high" : "low")
                                         << "queue:" << Message->GetFrame().toHex() << "Queue size:" << size
                                         << (high ? QStringLiteral("High (Low has %1)").arg(other)
                                                  : QStringLiteral("Low (High has %1)").arg(other));
}

// Drops the waiting messages of the given transponders, for which no SendingMessageDone follows.
// The high queue is not searched, and low priority messages of another kind stay.
void MessageQueueHandler::RemoveTransponderMessages(std::set<SerialNumber_t> Devices)
{
    std::lock_guard lock(m_mutex);
    for (const SerialNumber_t serialNumber : Devices) {
        for (auto it = m_low.begin(); it != m_low.end();) {
            auto* message = qobject_cast<TransponderMessage*>(*it);
            if (!message || message->GetSerialNumber() != serialNumber) {
                ++it;
                continue;
            }
            // The loop still uses this message without holding the lock, so deleting it here would
            // leave the loop with a dangling pointer.
            if (message == m_current) {
                qCDebug(LogCategoryCradle) << "Did not remove message because it is currently being sent.";
                ++it;
                continue;
            }
            qCDebug(LogCategoryCradle) << "Removing message from queue for" << serialNumber;
            delete message;
            // Erasing invalidates the iterator, so the walk goes on from the one returned.
            it = m_low.erase(it);
        }
    }
}

// The caller must hold m_mutex. The message is left in its queue, and fromHigh is set just when
// one is found. The hold applies to the low queue alone.
TransmitMessageStruct* MessageQueueHandler::ChooseLocked(bool& fromHigh)
{
    if (!m_high.empty()) {
        fromHigh = true;
        return m_high.front();
    }
    if (!m_low.empty() && !m_holdLowPriority) {
        fromHigh = false;
        return m_low.front();
    }
    return nullptr;
}

void MessageQueueHandler::run()
{
    {
        std::lock_guard lock(m_startMutex);
        m_started = true;
    }
    m_startCondition.notify_all();
    // Set from inside the thread because setPriority has no effect until the thread runs.
    setPriority(QThread::HighPriority);
    qCDebug(LogCategoryGeneral).noquote()
        << "THREAD PRIORITY MESSAGE QUEUE:" << QThread::currentThreadId() << PriorityText(priority());
    setObjectName(QStringLiteral("Message handler"));
    while (true) {
        TransmitMessageStruct* message = nullptr;
        bool fromHigh = false;
        {
            std::unique_lock lock(m_mutex);
            // Sleeps while nothing may be sent; a push, a released hold and the end all wake it.
            m_wake.wait(lock, [&] { return !m_running || (message = ChooseLocked(fromHigh)) != nullptr; });
            // Tested before the message is used: at the end the wait can return with no message
            // chosen.
            if (!m_running) {
                return;
            }
            // Set under the same lock as the choice, so RemoveTransponderMessages cannot delete
            // the message in between.
            m_current = message;
        }
        // Connected before the frame goes out, so that no answer can fall into a gap between
        // sending and listening. The observer is shared by successive messages and is detached
        // again after the wait.
        message->Connect(m_observer);
        Q_EMIT SendMessageToDevice(message->GetFrame());
        const bool confirmed = message->Wait(message->GetFrame());
        m_observer->Detach();
        // The frame is prefixed with C when confirmed and E when not, and copied now because the
        // message is deleted before the signal.
        const QByteArray completion = (confirmed ? QByteArray("C") : QByteArray("E")) + message->GetFrame();
        {
            std::lock_guard lock(m_mutex);
            // fromHigh is remembered from the choice: a high priority message may have been pushed
            // while a low one was being sent, so choosing again could name the wrong queue.
            auto& queue = fromHigh ? m_high : m_low;
            if (!queue.empty() && queue.front() == message) {
                queue.pop_front();
            } else {
                qCWarning(LogCategoryCradle) << "Tried to retrieve a message from a empty queue";
            }
            m_current = nullptr;
        }
        // Deleted after it has left the queue and m_current is cleared, so no other thread can
        // still find it there.
        delete message;
        Q_EMIT SendingMessageDone(completion);
    }
}
