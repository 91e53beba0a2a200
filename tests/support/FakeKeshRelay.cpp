/*
 * Answers the Kesh form POSTs that reach a FakeBackEnd. The constructor registers a responder on
 * the relay's path; for each request Respond calls Answered, which takes the frame out of the form
 * field, stores it, reads the sender's serial and builds the reply that the public answer member
 * selects, and then adds the delay. The settings are read anew for each request, so a test can
 * change them between two requests. KeshEmulator's frame builders supply the clock frames, so both
 * fakes share one frame layout.
 */
#include "support/FakeKeshRelay.h"

#include "support/KeshEmulator.h"

#include <QUrl>

namespace {
QByteArray Message(const QByteArray& attributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<message " + attributes + "/>\n";
}

QByteArray TypeTwo(const QByteArray& bytes)
{
    return Message("type=\"2\" rawdata=\"" + bytes.toBase64() + "\"");
}
}

FakeKeshRelay::FakeKeshRelay(FakeBackEnd* backEnd)
    : m_backEnd(backEnd)
{
    // The lambda keeps this, so the relay has to live for as long as the back end may still
    // receive requests.
    backEnd->SetResponder(
        QString::fromLatin1(Path), [this](const RecordedRequest& request) { return Respond(request); });
}

QByteArray FakeKeshRelay::FormValue(const QByteArray& body, const QByteArray& name)
{
    for (const QByteArray& pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        // A pair without "=" or with an empty name is skipped, and the first pair with the name
        // wins.
        if (equals > 0 && pair.left(equals) == name) {
            QByteArray value = pair.mid(equals + 1);
            // Blanks have to be restored before percent-decoding: a real plus arrives as %2B and
            // would otherwise turn into a blank as well.
            value.replace('+', ' ');
            return QByteArray::fromPercentEncoding(value);
        }
    }
    return {};
}

FakeResponse FakeKeshRelay::Respond(const RecordedRequest& request)
{
    return Answered(request).Delayed(delayMs);
}

FakeResponse FakeKeshRelay::Answered(const RecordedRequest& request)
{
    // A "+" that the sender did not escape has become a blank by now, and the strict option makes
    // that a decoding error instead of skipping it.
    const auto frame = QByteArray::fromBase64Encoding(
        FormValue(request.body, "data"), QByteArray::AbortOnBase64DecodingErrors);
    // A missing field gives an empty frame, which the size check turns away; two bytes are the
    // least that can hold STX and ETX.
    if (!frame || frame.decoded.size() < 2) {
        ++m_undecodable;
        return FakeResponse::Text("bad form value", 400);
    }
    m_frames.append(*frame);
    // The sender's serial: offset 2 of a time request's payload (text offset 14 + 2).
    const QByteArray text = frame.decoded.mid(1, frame.decoded.size() - 2);
    bool ok = false;
    quint32 serial = 0;
    const QByteArray serialText = text.mid(16, 8);
    for (int i = 0; i < serialText.size(); i += 2) {
        // i counts hex digits of 4 bits each, so "D2040006" is read as D2, 04 << 8, 00 << 16 and
        // 06 << 24, which gives 0x060004D2.
        serial |= serialText.mid(i, 2).toUInt(&ok, 16) << (4 * i);
    }
    const QDateTime time = serverTime.isValid() ? serverTime : QDateTime::currentDateTimeUtc();
    const QByteArray clock = KeshEmulator::SecondsText(static_cast<quint32>(time.toSecsSinceEpoch()));
    const QByteArray setClock = KeshEmulator::CommandFrame(KeshEmulator::CommandSetClock, serial, clock);
    const QByteArray xml = "application/xml";
    switch (answer) {
    case Answer::SetClock:
        return FakeResponse::Text(TypeTwo(setClock), 200, xml);
    case Answer::Acknowledge:
        return FakeResponse::Text(Message("type=\"5\" result=\"1\""), 200, xml);
    case Answer::Rejected:
        return FakeResponse::Text(Message("type=\"5\" result=\"0\""), 200, xml);
    case Answer::Unsupported:
        return FakeResponse::Text(Message("type=\"7\""), 200, xml);
    case Answer::NotXml:
        return FakeResponse::Text("{\"type\": 2}", 200, "application/json");
    case Answer::OtherTopElement:
        return FakeResponse::Text("<reply><message type=\"5\" result=\"1\"/></reply>", 200, xml);
    case Answer::ServerError:
        return FakeResponse::Status(500);
    case Answer::ForOtherTransponder:
        return FakeResponse::Text(
            TypeTwo(KeshEmulator::CommandFrame(KeshEmulator::CommandSetClock, serial + 1, clock)), 200, xml);
    case Answer::BadCrc: {
        QByteArray broken = setClock;
        // Index 0 is STX, so index 1 is the first CRC digit; the swap yields a different digit
        // whatever stood there.
        broken[1] = broken[1] == '0' ? '1' : '0';
        return FakeResponse::Text(TypeTwo(broken), 200, xml);
    }
    case Answer::Unframed:
        return FakeResponse::Text(TypeTwo(setClock.mid(1, setClock.size() - 2)), 200, xml);
    case Answer::RawData:
        return FakeResponse::Text(Message("type=\"2\" rawdata=\"" + rawData + "\""), 200, xml);
    }
    return FakeResponse::Status(500);
}
