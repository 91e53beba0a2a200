#pragma once

#include "model/SerialNumber.h"

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TransmitMessageObserver;

// What the cradle told us about the frame in flight. A queued acknowledgement names the frame
// letter it took; a response names its kind (the line letter) and, for a transponder's reply, the
// serial number it came from.
struct Acknowledgement {
    enum Kind_t { QUEUED, TRANSMITTED, RESPONSE };
    Kind_t kind = QUEUED;
    char letter = 0;
    SerialNumber_t serialNumber = 0;
    // The command byte of a transponder's reply (0 when not known).
    quint8 command = 0;
};

// The part of a message that a tracker waits for.
class MessageProgressInterface {
public:
    virtual ~MessageProgressInterface() = default;
    // Latches an acknowledgement that belongs to this tracker; false when it is not its turn.
    virtual bool Accept(const Acknowledgement& ack) = 0;
    virtual bool Wait(const QByteArray& frame) = 0;
    virtual bool IsComplete() const = 0;
};

// One or more wait steps of 75 ms each. An acknowledgement is latched under the tracker's lock,
// in step order, so one that arrives before its step begins to wait (several in one write) still
// counts; one out of order does not.
class TrackMessageProgress : public MessageProgressInterface {
public:
    static constexpr int StepTimeoutMs = 75;

    bool IsComplete() const override;

protected:
    explicit TrackMessageProgress(int steps);
    // Latches step `step` when every earlier step is latched.
    bool LatchStep(int step);
    bool WaitStep(int step, const QByteArray& frame, const char* label);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<bool> m_latched;
};

// Waits for the cradle's answer to a command of its own (an "I", "V", "F" or "S" line).
class SingleResponseMessage : public TrackMessageProgress {
public:
    // A cradle command waits for the line letter `expected`; a transponder request for an "R"
    // reply from `serialNumber`. `after` must be complete before the answer counts.
    SingleResponseMessage(char expected, bool transponder, SerialNumber_t serialNumber,
        const MessageProgressInterface* after, quint8 command = 0);
    bool Accept(const Acknowledgement& ack) override;
    bool Wait(const QByteArray& frame) override;

private:
    char m_expected;
    bool m_transponder;
    SerialNumber_t m_serialNumber;
    const MessageProgressInterface* m_after;
    // Non-zero: only a reply to this command answers (a firmware block).
    quint8 m_command;
};

// Waits for "taken into the transmit buffer" (the frame's own letter) and then "sent".
class DoubleBufferedMessage : public TrackMessageProgress {
public:
    explicit DoubleBufferedMessage(char letter);
    bool Accept(const Acknowledgement& ack) override;
    bool Wait(const QByteArray& frame) override;

private:
    char m_letter;
};

class TrackMessageProgressInterface {
public:
    virtual ~TrackMessageProgressInterface() = default;
    // Makes the message the observer's frame in flight.
    virtual void Connect(TransmitMessageObserver* observer) = 0;
    virtual bool Wait(const QByteArray& frame) = 0;
};

// A frame for the cradle, owned by the message queue from the push on.
class TransmitMessageStruct : public QObject, public TrackMessageProgressInterface {
    Q_OBJECT
public:
    explicit TransmitMessageStruct(const QByteArray& frame);
    ~TransmitMessageStruct() override;

    const QByteArray& GetFrame() const { return m_frame; }
    void Connect(TransmitMessageObserver* observer) override;
    // Hands an acknowledgement to the trackers, in their order.
    void Acknowledge(const Acknowledgement& ack);

protected:
    // The trackers in waiting order.
    std::vector<std::unique_ptr<MessageProgressInterface>> m_trackers;

private:
    QByteArray m_frame;
};

// A command to the cradle itself ("+I", "+V", "+F").
class CommunicatorMessage : public TransmitMessageStruct {
    Q_OBJECT
public:
    explicit CommunicatorMessage(const QByteArray& frame);
    bool Wait(const QByteArray& frame) override;
};

// A frame of the scan cycle: after both acknowledgements it holds the cradle for the collect
// delay, so that the transponders' answers come in before the next frame.
class HighPriorityMessage : public TransmitMessageStruct {
    Q_OBJECT
public:
    HighPriorityMessage(const QByteArray& frame, int collectDelayMs);
    bool Wait(const QByteArray& frame) override;
    int GetCollectDelay() const { return m_collectDelayMs; }

private:
    int m_collectDelayMs;
};

// A request to one transponder: queued, sent, then its reply.
class TransponderMessage : public TransmitMessageStruct {
    Q_OBJECT
public:
    TransponderMessage(const QByteArray& frame, SerialNumber_t serialNumber);
    bool Wait(const QByteArray& frame) override;
    SerialNumber_t GetSerialNumber() const { return m_serialNumber; }

private:
    SerialNumber_t m_serialNumber;
};

// Where the cradle protocol hands its acknowledgements. Only the message in flight gets them;
// at any other time they reach nobody. Safe from any thread.
class TransmitMessageObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void Attach(TransmitMessageStruct* message);
    void Detach();
    // Called on the thread that parsed the acknowledgement.
    void Acknowledge(const Acknowledgement& ack);

Q_SIGNALS:
    void MessageQueuedInternally();
    void MessageTransmitted();
    void ReceivedResponse();

private:
    std::mutex m_mutex;
    TransmitMessageStruct* m_current = nullptr;
};
