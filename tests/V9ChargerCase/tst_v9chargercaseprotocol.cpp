// The charger case's line protocol on its own: the bytes of each request and what each reply
// line does to the log and the model.
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "V9ChargerCase/V9ChargerCaseModel.h"
#include "V9ChargerCase/V9ChargerCaseProtocol.h"

#include <QSignalSpy>

namespace {
const QString Category = QStringLiteral("kx.v9chargercase");

// The charger case's lines under the default rules (no debug lines), in order.
QStringList CaseLines(const LogCapture& log)
{
    QStringList lines;
    for (const LogCapture::Line& line : log.Lines()) {
        if (line.category == Category && line.type != QtDebugMsg) {
            lines.append(line.message);
        }
    }
    return lines;
}

// The fields the replies set, as text, for one comparison.
QString ModelFields(const DeviceModelInterface& model)
{
    // Six fields give five bars: a reply that sets only the versions reads "||||1.23|4". An
    // invalid date becomes empty text, not a number.
    return QStringList { model.GetBatchIndex(), model.GetBatchId(), model.GetProductId(),
        model.GetProductionDate().isValid() ? QString::number(model.GetProductionDate().toSecsSinceEpoch())
                                            : QString(),
        model.GetFirmwareVersion(), model.GetHardwareVersion() }
        .join(QLatin1Char('|'));
}
}

class TestV9ChargerCaseProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // No factory is needed, as these tests do not ask the model for a transponder controller.
        m_model = std::make_unique<V9ChargerCaseModel>(nullptr);
        m_protocol = std::make_unique<V9ChargerCaseProtocol>(m_model.get());
        // Taken from the new model, so that rows expecting no change need not know its initial
        // values.
        m_untouched = ModelFields(*m_model);
    }

    void requestsAreWrittenByteExact()
    {
        QSignalSpy sent(m_protocol.get(), &DeviceProtocolInterface::TransmitMessage);
        m_protocol->GetProductionInformation();
        m_protocol->GetVersionInformation();
        m_protocol->SendPowerCommand(255);
        m_protocol->SendPowerCommand(1);
        // Outside the 255 case, a digit above 9 goes out as the character that many places after
        // '0' in ASCII: 0xAB becomes ":;", and slot 26, which is 0x1A, becomes "1:".
        m_protocol->SendPowerCommand(0xAB);
        m_protocol->SelectSlot(1);
        m_protocol->SelectSlot(26);
        m_protocol->RequestSelectedSlot();
        m_protocol->GetDiagnostics(); // the case has no diagnostics request
        QList<QByteArray> lines;
        for (const QList<QVariant>& signal : std::as_const(sent)) {
            lines.append(signal.first().toByteArray());
        }
        // Nine calls give eight lines, as the diagnostics call sends nothing.
        QCOMPARE(lines,
            (QList<QByteArray> { "+I\n", "+V\n", "+Aff\n", "+A01\n", "+A:;\n", "+S01\n", "+S1:\n", "+G\n" }));
    }

    void replyLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("logged"); // texts of the charger-case lines, in order
        QTest::addColumn<QString>("fields"); // the model afterwards; empty: untouched

        // Little-endian groups of eight digits: 0a000000 is 10, e8070000 is 0x07e8 or 2024,
        // 31020000 is 0x0231 or 561, and 0065f165 is 0x65f16500 or 1710318848 seconds. The last
        // group changes none of the compared fields, but the line is too short without it.
        const QByteArray production = "+I0a000000e8070000310200000065f1650100ffee\n";
        QTest::newRow("powered") << QByteArray("+A0001\n") << QStringList { "12V powered" } << QString();
        // The second pair of digits decides: "0001" is powered, "0100" is not.
        QTest::newRow("un-powered") << QByteArray("+A0100\n") << QStringList { "12V un-powered" }
                                    << QString();
        QTest::newRow("selected slot")
            << QByteArray("+G1a\n") << QStringList { "Current selected slot 26" } << QString();
        QTest::newRow("slot selected")
            << QByteArray("+S01\n") << QStringList { "Current selected slot 1" } << QString();
        // Each upper-case letter counts as 0, so "FF" reads as 0x00.
        QTest::newRow("upper case is no hex digit")
            << QByteArray("+A00FF\n") << QStringList { "12V un-powered" } << QString();
        QTest::newRow("versions") << QByteArray("+V01230004\n")
                                  << QStringList { "FirmwareVersion \"1.23\"", "HardwareRevision \"0.04\"" }
                                  << QString("||||1.23|4");
        // Versions, unlike the power state, are read in either letter case. 0x0A1B gives 10, 1 and
        // 11, written "10.111"; 0x0C0D is 3085 in the model.
        QTest::newRow("versions in upper case")
            << QByteArray("+V0A1B0C0D\n")
            << QStringList { "FirmwareVersion \"10.111\"", "HardwareRevision \"12.013\"" }
            << QString("||||10.111|3085");
        // The unreadable word is logged as 0, and neither version is stored, not even the readable
        // one.
        QTest::newRow("version that is no hex")
            << QByteArray("+V0123zz04\n")
            << QStringList { "FirmwareVersion \"1.23\"", "HardwareRevision \"0.00\"" } << QString();
        // The blank is not skipped: it makes the whole first word unreadable.
        QTest::newRow("version with a blank")
            << QByteArray("+V 1230004\n")
            << QStringList { "FirmwareVersion \"0.00\"", "HardwareRevision \"0.04\"" } << QString();
        QTest::newRow("production information")
            << production << QStringList() << QString("10|2024|561|1710318848||");
        // Everything before the '+' is ignored.
        QTest::newRow("noise before the line")
            << QByteArray("boot\r\n+A0001\n") << QStringList { "12V powered" } << QString();
        QTest::newRow("unknown kind")
            << QByteArray("+X12\n") << QStringList { "Received unsupported message:  \"X12\"" } << QString();
        QTest::newRow("empty line") << QByteArray("+\n")
                                    << QStringList { "Received unsupported message:  \"\"" } << QString();
        // Known kinds with too few digits. The last one is as long as a full version reply, nine
        // characters after the '+', but only five digits follow its letters, so it is dropped as
        // well.
        for (const char* shortLine :
            { "+A\n", "+A00\n", "+G\n", "+S1\n", "+I00\n", "+V0123\n", "+VVVV01234\n" }) {
            const QByteArray bytes(shortLine);
            QTest::newRow(qPrintable("short " + bytes.trimmed()))
                << bytes
                << QStringList { "Dropped a reply with characters missing: \"" + bytes.mid(1).trimmed()
                       + "\"" }
                << QString();
        }
        // Takes off the last two digits along with the line end and puts the line end back.
        QTest::newRow("production information cut short")
            << production.left(production.size() - 3) + '\n'
            << QStringList { "Dropped a reply with characters missing: \""
                   + production.mid(1, production.size() - 4) + "\"" }
            << QString();
        // 64 characters fit; the 65th ends the line, and what follows up to '\n' is its rest.
        QTest::newRow("longest line") << "+A0001" + QByteArray(59, '0') + '\n'
                                      << QStringList { "12V powered" } << QString();
        // Five characters and 60 zeros make 65 after the '+', one too many. The "A0001" behind
        // them belongs to the same line and must not be read as a reply.
        QTest::newRow("over-long line")
            << "+A0001" + QByteArray(60, '0') + "A0001\n"
            << QStringList { "Received message is too long, resetting buffer" } << QString();
        // The next '+' after the line end starts afresh, so one over-long line does not cost the
        // reply behind it.
        QTest::newRow("over-long line, then a good one")
            << "+V" + QByteArray(80, '1') + "\n+A0001\n"
            << QStringList { "Received message is too long, resetting buffer", "12V powered" } << QString();
    }

    void replyLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, logged);
        QFETCH(QString, fields);
        LogCapture log;
        Receive(bytes);
        const QStringList lines = CaseLines(log);
        QCOMPARE(lines, logged);
        // An empty expectation means that the reply must leave the model as it was made.
        QCOMPARE(ModelFields(*m_model), fields.isEmpty() ? m_untouched : fields);
    }

    void aCaseThatKeepsSendingDoesNotFloodTheLog()
    {
        LogCapture log;
        QByteArray bytes;
        for (int i = 0; i < 500; ++i) {
            bytes += "+A0001\n"; // the same answer again and again
        }
        for (int i = 0; i < 500; ++i) {
            bytes += "+X" + QByteArray::number(i) + '\n'; // lines of no known kind
        }
        bytes += "+" + QByteArray(5000, 'q') + '\n'; // a line far too long
        bytes += "+G\n"; // short
        bytes += "+G02\n";
        Receive(bytes);
        const QStringList lines = CaseLines(log);
        // Equal power answers are logged once. Of the 500 unknown lines the first is logged and
        // 499 are counted; the over-long line and the short "+G" make it 501. The total follows
        // the next readable reply that is logged.
        QCOMPARE(lines,
            (QStringList { "12V powered", "Received unsupported message:  \"X0\"", "Current selected slot 2",
                "Dropped 501 further unreadable lines from the charger case" }));
    }

    void versionText_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("0x0123") << 0x0123 << "1.23";
        QTest::newRow("0x0004") << 0x0004 << "0.04";
        // Each of the lower three nibbles is written as a decimal number, with the point after the
        // first: 2, 1 and 0 give "2.10".
        QTest::newRow("top nibble not shown") << 0xF210 << "2.10";
    }
    void versionText()
    {
        QFETCH(int, word);
        QFETCH(QString, text);
        QCOMPARE(V9ChargerCaseProtocol::VersionText(static_cast<quint16>(word)), text);
    }

private:
    // Byte by byte, as the port hands them over; replies are handled in a later turn of the event
    // loop.
    void Receive(const QByteArray& bytes)
    {
        for (const char byte : bytes) {
            m_protocol->ReceiveByte(static_cast<quint8>(byte));
        }
        // The bytes are all handed over before this one turn, so a test with many lines has them
        // handled as a single burst.
        QCoreApplication::processEvents();
    }

    // Declared before the protocol, which holds a plain pointer to it, and so destroyed after it.
    std::unique_ptr<V9ChargerCaseModel> m_model;
    std::unique_ptr<V9ChargerCaseProtocol> m_protocol;
    QString m_untouched;
};

QC_TEST_MAIN(TestV9ChargerCaseProtocol)
#include "tst_v9chargercaseprotocol.moc"
