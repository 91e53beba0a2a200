#pragma once

// The back end's Kesh web relay on a FakeBackEnd: takes a form POST whose field "data" holds a
// transponder's frame in base64, decodes it as a standard form decoder does ("+" is a blank,
// then percent-decoding), and answers with an XML "message" element as the test programs it.
//
//     FakeBackEnd backEnd;  backEnd.Start();
//     FakeKeshRelay relay(&backEnd);
//     settings->SetValue("keshWeb", relay.Address());
//     relay.answer = FakeKeshRelay::Answer::SetClock;   // a type-2 answer with a clock frame

#include "support/FakeBackEnd.h"

#include <QDateTime>
#include <QList>

class FakeKeshRelay {
public:
    enum class Answer {
        SetClock, // type 2: a command-67 frame for the sending transponder with serverTime
        Acknowledge, // type 5, result "1"
        Rejected, // type 5, result "0"
        Unsupported, // type 7
        NotXml, // a JSON text
        OtherTopElement, // <reply><message .../></reply>
        ServerError, // HTTP 500
        ForOtherTransponder, // type 2 with a valid frame addressed to serial + 1
        BadCrc, // type 2 with a frame whose CRC is wrong
        Unframed, // type 2 with the frame's text but no STX and ETX
        RawData, // type 2 with rawData as it is
    };

    static constexpr const char* Path = "kesh/index.php";

    explicit FakeKeshRelay(FakeBackEnd* backEnd);

    // The "keshWeb" setting for this relay (the application appends "/index.php").
    QString Address() const { return m_backEnd->BaseAddress() + QStringLiteral("kesh"); }

    Answer answer = Answer::SetClock;
    // The time a SetClock answer gives; invalid: the current time.
    QDateTime serverTime;
    QByteArray rawData; // for Answer::RawData: the rawdata attribute's text
    int delayMs = 0; // every answer comes this late

    // Every frame received, decoded; a body that did not decode counts in UndecodableBodies.
    const QList<QByteArray>& Frames() const { return m_frames; }
    int UndecodableBodies() const { return m_undecodable; }
    int Count() const { return m_backEnd->Count(QString::fromLatin1(Path)); }

    // The data field's value decoded the way a standard form decoder does.
    static QByteArray FormValue(const QByteArray& body, const QByteArray& name);

private:
    FakeResponse Respond(const RecordedRequest& request);
    FakeResponse Answered(const RecordedRequest& request);

    FakeBackEnd* m_backEnd;
    QList<QByteArray> m_frames;
    int m_undecodable = 0;
};
