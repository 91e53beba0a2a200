#pragma once

#include "model/SerialNumber.h"

#include <QByteArray>
#include <QThread>

#include <set>

class TransmitMessageObserver;
class TransmitMessageStruct;

// Sends the cradle one frame at a time and holds each until its acknowledgements have come.
class MessageQueueHandlerInterface : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~MessageQueueHandlerInterface() override = default;

    virtual void SetHoldLowPriority(bool hold) = 0;
    // The low-priority messages, the one being sent included.
    virtual int GetLowPriorityCount() = 0;

public Q_SLOTS:
    virtual TransmitMessageObserver* GetObserver() = 0;
    // Takes ownership of the message. Safe from any thread.
    virtual void PushMessage(TransmitMessageStruct* Message) = 0;
    virtual void RemoveTransponderMessages(std::set<SerialNumber_t> Devices) = 0;

Q_SIGNALS:
    void SendMessageToDevice(QByteArray Message);
    void SendingMessageDone(QByteArray Message);
};
