#pragma once

#include "model/SerialNumber.h"

#include <QByteArray>
#include <QString>

// The Kesh transponder's frames: STX, a text of hexadecimal characters that begins with its own
// CRC, ETX. Stateless; GUI thread or any other.

namespace KeshFrame {
constexpr char Stx = 0x02;
constexpr char Etx = 0x03;
// The characters between STX and ETX of a status message.
constexpr int StatusFrameLength = 48;
// Offset of the payload in a frame text, of the serial number in a frame the host writes.
constexpr int PayloadOffset = 14;
constexpr int SerialOffset = 18;
constexpr int StatusMessageType = 28;
constexpr int CommandDiagnosticsUpload = 65;
constexpr int CommandTimeSync = 66;
}

// The complete frame of a command for one transponder, STX and ETX included.
QByteArray BuildKeshMessage(int command, SerialNumber_t serial, const QByteArray& payload = QByteArray());
// The four CRC characters (low byte first) of a frame text, taken as hexadecimal pairs.
QByteArray CalculateKeshCrc(const QByteArray& text);
// The serial number as a frame carries it: its bytes least significant first, upper case.
QByteArray KeshSerialText(SerialNumber_t serial);
QByteArray GetKeshPayload(const QByteArray& frameText);
bool IsMessageForApplication(const QByteArray& frameText);
bool IsMessageForBackEnd(const QByteArray& frameText);

// Why bytes are not one well-formed frame for the transponder with this serial number (STX, an
// even run of hexadecimal characters with a matching CRC and that serial number, ETX); empty
// when they are.
QString KeshFrameFaultFor(const QByteArray& bytes, SerialNumber_t serial);
