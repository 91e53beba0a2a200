#pragma once

#include "VistrelTimer/MessageQueueHandlerInterface.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// The queue's own thread takes the front of the high queue, or of the low queue when low priority
// is not held, sends it and waits for its acknowledgements. One mutex guards both queues, the hold
// flag and the message in flight; the loop sleeps on its condition whenever nothing may be sent.
class MessageQueueHandler : public MessageQueueHandlerInterface {
    Q_OBJECT
public:
    MessageQueueHandler();
    // Ends and joins the thread; messages still queued are deleted.
    ~MessageQueueHandler() override;

    void SetHoldLowPriority(bool hold) override;
    int GetLowPriorityCount() override;
    TransmitMessageObserver* GetObserver() override;
    void PushMessage(TransmitMessageStruct* Message) override;
    void RemoveTransponderMessages(std::set<SerialNumber_t> Devices) override;

protected:
    void run() override;

private:
    // Under m_mutex: the message that may go now, or null.
    TransmitMessageStruct* ChooseLocked(bool& fromHigh);

    std::mutex m_startMutex;
    std::condition_variable m_startCondition;
    bool m_started = false;
    std::atomic<bool> m_running { true };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<TransmitMessageStruct*> m_high;
    std::deque<TransmitMessageStruct*> m_low;
    TransmitMessageStruct* m_current = nullptr;
    bool m_holdLowPriority = false;
    TransmitMessageObserver* m_observer;
};
