#pragma once

#include "VistrelTimer/TransponderReply.h"
#include "VistrelTimer/VistrelCradleProtocolInterface.h"

#include <array>
#include <mutex>

class FirmwareUpgradeInterface;
class TransmitMessageObserver;
class VistrelTimerCradleModel;
struct Acknowledgement;

// Builds the cradle's frames, assembles its lines and dispatches them on the "ProtocolThread".
// Device lines and the queue's completion lines take separate paths, so a device line that begins
// with "C" or "E" is only an unsupported line.
class VistrelCradleProtocol : public VistrelCradleProtocolInterface {
    Q_OBJECT
public:
    static constexpr int MaxLineLength = 64;

    // Neither the model nor the cradle firmware uploader (which may be null) is owned.
    VistrelCradleProtocol(VistrelTimerCradleModel* model, FirmwareUpgradeInterface* cradleUploader);
    ~VistrelCradleProtocol() override;

    void GetProductionInformation() override;
    void GetVersionInformation() override;
    void GetDiagnostics() override;
    void ReceiveByte(quint8 byte) override;
    void SendSwitch(bool bit) override;
    void SendDiscovery(bool bit) override;
    void SendPoll(bool bit, const std::array<SerialNumber_t, 5>& serialNumbers) override;
    void SendToTransponders(const QByteArray& payload, bool bit, int collectDelayMs, bool upperCase,
        bool request, SerialNumber_t routedTo) override;

    // Where acknowledgements go, straight from the thread that parses them; null for nowhere.
    // Returns once no acknowledgement is being handed to the previous observer.
    void SetObserver(TransmitMessageObserver* observer);

    // "+" and the hexadecimal text of the bytes, lower case, then "\n".
    static QByteArray EncodeHexLine(const QByteArray& prefix, const QByteArray& bytes);
    // The reply bytes of an "R" content (or of a failed request rewritten to that layout); false
    // when the content is too short for command and serial number.
    static bool ParseTransponderReply(const QByteArray& content, QByteArray& reply);

public Q_SLOTS:
    void ProcessReceivedMessage(QByteArray Message) override;
    void UploadFirmwarePart(QByteArray Part);
    void OnSendingMessage(QByteArray Message) override;
    void OnDeviceLost(std::set<SerialNumber_t> Devices) override;

Q_SIGNALS:
    void ReceivedMessage(QByteArray Message);

private:
    void Acknowledge(const Acknowledgement& ack);
    void HandleTransponderReply(const QByteArray& content);
    void HandleCompletion(const QByteArray& line);
    void HandleFailedMessage(const QByteArray& line);
    void HandleIdentity(const QByteArray& content);
    void HandleVersion(const QByteArray& content);
    void HandleFirmwareRequest(const QByteArray& content);
    void Deliver(SerialNumber_t serialNumber, const TransponderReply& reply);
    static int CollectDelay();

    VistrelTimerCradleModel* m_model;
    FirmwareUpgradeInterface* m_cradleUploader;
    // Touched only on the serial port's thread.
    QByteArray m_lineBuffer;
    std::mutex m_observerMutex;
    TransmitMessageObserver* m_observer = nullptr;
};
