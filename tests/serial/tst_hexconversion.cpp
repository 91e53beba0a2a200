/*
 * Checks the conversions between bytes and hex text: writing a byte at a position, reading one,
 * two or four bytes from a position, reversing byte pairs, and parsing little-endian numbers. The
 * data functions supply rows with the expected result and the expected warnings, and the test
 * functions run the matching reader on each row. Any warning a row doesn't announce fails the
 * test, so the logging is checked as strictly as the values.
 */
#include "serial/HexConversion.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>

using Bytes = QList<int>;

class TestHexConversion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void byteToHex()
    {
        QByteArray text("xx----");
        // The return value is the position after the two written digits, 2 + 2 = 4, and serves as
        // the start of the next write.
        QCOMPARE(ByteToHex(0xa5, text, 2), qsizetype(4));
        QCOMPARE(ByteToHex(0x0a, text, 4), qsizetype(6));
        QCOMPARE(text, QByteArray("xxa50a"));
        // Writing past the end grows the text.
        QCOMPARE(ByteToHex(0xff, text, 6), qsizetype(8));
        QCOMPARE(text, QByteArray("xxa50aff"));
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            // Passing the current size as position appends each byte.
            ByteToHex(static_cast<quint8>(b), all, all.size());
        }
        // fromHex skips characters that aren't digits and takes either case, while toHex writes
        // lower case. The text therefore comes back unchanged only if it consists of lower-case
        // digits in full pairs.
        QCOMPARE(all, QByteArray::fromHex(all).toHex());
    }

    // Characters other than "0"-"9" and "a"-"f" count as 0 with a warning; input too short for
    // the read is refused and never read past.
    void byteReaders_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("width"); // 1, 2 or 4 bytes
        QTest::addColumn<bool>("accepted");
        // Stays empty for a refused read.
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<bool>("warns");

        QTest::newRow("byte ab") << QByteArray("ab") << 0 << 1 << true << Bytes { 0xab } << false;
        QTest::newRow("byte 0f at 2") << QByteArray("xx0fyy") << 2 << 1 << true << Bytes { 0x0f } << false;
        QTest::newRow("byte upper case is 0") << QByteArray("AB") << 0 << 1 << true << Bytes { 0x00 } << true;
        // Only the bad character counts as 0: "1" still gives the high half, so the result is
        // 0x10.
        QTest::newRow("byte g is 0") << QByteArray("1g") << 0 << 1 << true << Bytes { 0x10 } << true;
        QTest::newRow("byte one char left") << QByteArray("abc") << 2 << 1 << false << Bytes {} << false;
        QTest::newRow("byte empty") << QByteArray() << 0 << 1 << false << Bytes {} << false;
        QTest::newRow("byte position past end") << QByteArray("ab") << 3 << 1 << false << Bytes {} << false;
        QTest::newRow("byte negative position") << QByteArray("ab") << -1 << 1 << false << Bytes {} << false;
        QTest::newRow("bytes2 0100") << QByteArray("0100") << 0 << 2 << true << Bytes { 0x01, 0x00 } << false;
        QTest::newRow("bytes2 3412") << QByteArray("3412") << 0 << 2 << true << Bytes { 0x34, 0x12 } << false;
        QTest::newRow("bytes2 short") << QByteArray("341") << 0 << 2 << false << Bytes {} << false;
        QTest::newRow("bytes2 blank last char")
            << QByteArray("341 ") << 0 << 2 << true << Bytes { 0x34, 0x10 } << true;
        QTest::newRow("bytes4 78563412")
            << QByteArray("78563412") << 0 << 4 << true << Bytes { 0x78, 0x56, 0x34, 0x12 } << false;
        QTest::newRow("bytes4 short by one") << QByteArray("7856341") << 0 << 4 << false << Bytes {} << false;
        // The literal is split because "\0412" would be read as the octal escape \041 followed by
        // "2". The explicit length 8 keeps the text from ending at the NUL, which counts as 0, so
        // "\0" and "4" give 0x04.
        QTest::newRow("bytes4 nul inside") << QByteArray("7856\0"
                                                         "412",
            8) << 0 << 4 << true << Bytes { 0x78, 0x56, 0x04, 0x12 } << true;
    }

    void byteReaders()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QFETCH(int, width);
        QFETCH(bool, accepted);
        QFETCH(Bytes, bytes);
        QFETCH(bool, warns);
        // One ignored message covers one warning, and it must appear. "AB" has two bad characters
        // and may still warn only once, since a second warning would hit failOnWarning.
        if (warns) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Non-hexadecimal character")));
        }
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

        // The reader only ever sees the view: a read past its end would land in the guard bytes.
        const QByteArray guarded = text + QByteArray("ffffffff");
        // The guard characters are valid digits, so an overrun would show as a wrong success:
        // "abc" read from 2 would give 0xcf instead of being refused.
        const QByteArrayView view(guarded.constData(), text.size());
        qsizetype position = start;
        Bytes read;
        bool ok = false;
        if (width == 1) {
            // A marker value: a refused read must leave the caller's output as it was.
            quint8 byte = 0x5a;
            ok = HexToByte(view, position, byte);
            read = ok ? Bytes { byte } : Bytes {};
            if (!ok) {
                QCOMPARE(byte, quint8(0x5a));
            }
        } else if (width == 2) {
            std::array<quint8, 2> out { 0x5a, 0x5a };
            ok = HexToBytes2(view, position, out);
            read = ok ? Bytes { out[0], out[1] } : Bytes {};
            if (!ok) {
                QCOMPARE(out[0], quint8(0x5a));
            }
        } else {
            std::array<quint8, 4> out { 0x5a, 0x5a, 0x5a, 0x5a };
            ok = HexToBytes4(view, position, out);
            read = ok ? Bytes { out[0], out[1], out[2], out[3] } : Bytes {};
            if (!ok) {
                QCOMPARE(out[3], quint8(0x5a));
            }
        }
        QCOMPARE(ok, accepted);
        QCOMPARE(read, bytes);
        // An accepted read moves on by two characters per byte, so one byte read at 2 ends at 4. A
        // refused read leaves the position alone, even a negative one.
        QCOMPARE(position, qsizetype(accepted ? start + 2 * width : start));
    }

    void reverseHexBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reversed");
        QTest::newRow("three groups") << "a1b2c3"
                                      << "c3b2a1";
        // Pairs are taken from the end, so "abc" splits into "a" and "bc"; the single digit is
        // padded to "0a" and comes last.
        QTest::newRow("odd") << "abc"
                             << "bc0a";
        QTest::newRow("one char") << "a"
                                  << "0a";
        QTest::newRow("empty") << ""
                               << "";
    }
    void reverseHexBytes()
    {
        QFETCH(QString, text);
        QFETCH(QString, reversed);
        QCOMPARE(ReverseHexBytes(text), reversed);
    }

    // Text that does not parse gives 0; text of the wrong length gives what it parses to. Both are
    // logged.
    void numericReaders_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QStringList>("warnings"); // patterns, in order

        const QString length = QStringLiteral("The length of the hex string doesn't match with the type");
        const QString u8 = QStringLiteral("Failed converting hex string to uint8");
        const QString u16 = QStringLiteral("Failed converting hex string to uint16");
        const QString u32 = QStringLiteral("Failed converting hex string to uint32");
        // The first pair is the lowest byte, so "3412" reads as 0x1234.
        QTest::newRow("u16 3412") << 16 << "3412" << 0x1234u << QStringList();
        QTest::newRow("u16 upper case") << 16 << "CDAB" << 0xabcdu << QStringList();
        QTest::newRow("u32 78563412") << 32 << "78563412" << 0x12345678u << QStringList();
        QTest::newRow("u32 ffffffff") << 32 << "ffffffff" << 0xffffffffu << QStringList();
        // One digit is padded to a full byte, so there is no length warning.
        QTest::newRow("u8 a") << 8 << "a" << 0x0au << QStringList();
        QTest::newRow("u8 ff") << 8 << "ff" << 0xffu << QStringList();
        QTest::newRow("u16 short 12") << 16 << "12" << 0x12u << QStringList { length };
        QTest::newRow("u32 short") << 32 << "563412" << 0x123456u << QStringList { length };
        // "3412" parses to 0x1234, of which a uint8 keeps 0x34.
        QTest::newRow("u8 long keeps the low byte") << 8 << "3412" << 0x34u << QStringList { length };
        QTest::newRow("u8 zz") << 8 << "zz" << 0u << QStringList { u8 };
        // Reversing the pairs gives "120x", which is no number; the length of four fits, so only
        // the parse failure is logged.
        QTest::newRow("u16 0x prefix") << 16 << "0x12" << 0u << QStringList { u16 };
        QTest::newRow("u16 blank") << 16 << " 123" << 0u << QStringList { u16 };
        // Reversed this is 00010000, or 65536, one more than 16 bits can hold. Both the failed
        // conversion and the length are logged.
        QTest::newRow("u16 too wide") << 16 << "00000100" << 0u << QStringList { u16, length };
        QTest::newRow("u32 empty") << 32 << "" << 0u << QStringList { u32, length };
        // Eight characters are the right length, but the sign isn't accepted as a digit.
        QTest::newRow("u32 sign") << 32 << "+1234567" << 0u << QStringList { u32 };
    }
    void numericReaders()
    {
        QFETCH(int, bits);
        QFETCH(QString, text);
        QFETCH(quint32, value);
        QFETCH(QStringList, warnings);
        for (const QString& warning : warnings) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        }
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        quint32 read = 0;
        if (bits == 8) {
            read = HexToUInt8(text);
        } else if (bits == 16) {
            read = HexToUInt16(text);
        } else {
            read = HexToUInt32(text);
        }
        QCOMPARE(read, value);
    }
};

QC_TEST_MAIN(TestHexConversion)
#include "tst_hexconversion.moc"
