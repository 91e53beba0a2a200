#pragma once

#include "V9ChargerCase/V9ChargerCaseProtocolInterface.h"

#include <QByteArray>

class DeviceModelInterface;

// Writes the charger case's requests and reads its reply lines into the case's model. Everything
// the case sends is outside input: a line that is too long, too short or of an unknown kind is
// dropped with a warning, and a case that keeps sending such lines is reported once, not per line.
class V9ChargerCaseProtocol : public V9ChargerCaseProtocolInterface {
    Q_OBJECT
public:
    // Characters a reply may hold between its '+' and its '\n'.
    static constexpr int MaxMessageLength = 64;

    // The model (not owned) gets the case's identity and versions.
    explicit V9ChargerCaseProtocol(DeviceModelInterface* model, QObject* parent = nullptr);
    ~V9ChargerCaseProtocol() override;

    void GetProductionInformation() override;
    void GetVersionInformation() override;
    void GetDiagnostics() override { }
    void ReceiveByte(quint8 byte) override;
    // 255 is written "ff"; any other value as two nibble characters, 0x30 + nibble each.
    void SendPowerCommand(quint8 command) override;
    // Two nibble characters, 0x30 + nibble each (slot 26 is "1:").
    void SelectSlot(quint8 slot) override;
    void RequestSelectedSlot() override;

    // "1.23" for 0x0123: bits 8-11, a dot, bits 4-7 and bits 0-3, each in decimal.
    static QString VersionText(quint16 word);

public Q_SLOTS:
    // One reply, without its '+' and '\n'.
    void ProcessReceivedMessage(QByteArray Message) override;
    // Handles a message as if the case had sent it.
    void OnSendingMessage(QByteArray Message);

Q_SIGNALS:
    // A complete reply line, handled in a later turn of the event loop.
    void ReceivedMessage(QByteArray Message);

private:
    bool ProcessPower(const QByteArray& message);
    bool ProcessSelectedSlot(const QByteArray& message);
    bool ProcessProductionInformation(const QByteArray& message);
    bool ProcessVersion(const QByteArray& message);
    // The first unreadable line after a good one is logged; the rest are counted and reported
    // with the next good line.
    bool ShouldReportBadLine();
    void EndBadLines();

    DeviceModelInterface* m_model;
    QByteArray m_buffer;
    // A '+' began the line being received; without one the bytes up to the next '\n' are noise
    // or the rest of a line that was dropped.
    bool m_inLine = false;
    QByteArray m_lastMessage;
    bool m_hasLastMessage = false;
    bool m_inBadLines = false;
    int m_unreportedBadLines = 0;
};
