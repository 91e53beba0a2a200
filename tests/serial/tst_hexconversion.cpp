#include "serial/HexConversion.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>

using Bytes = QList<int>;
Q_DECLARE_METATYPE(std::optional<quint32>)

class TestHexConversion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void byteToHex()
    {
        QByteArray text("xx----");
        QCOMPARE(ByteToHex(0xa5, text, 2), qsizetype(4));
        QCOMPARE(ByteToHex(0x0a, text, 4), qsizetype(6));
        QCOMPARE(text, QByteArray("xxa50a"));
        // Writing past the end grows the text.
        QCOMPARE(ByteToHex(0xff, text, 6), qsizetype(8));
        QCOMPARE(text, QByteArray("xxa50aff"));
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            ByteToHex(static_cast<quint8>(b), all, all.size());
        }
        QCOMPARE(all, QByteArray::fromHex(all).toHex());
    }

    void byteReaders_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("width"); // 1, 2 or 4 bytes
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<Bytes>("bytes");

        QTest::newRow("byte ab") << QByteArray("ab") << 0 << 1 << true << Bytes { 0xab };
        QTest::newRow("byte 0f at 2") << QByteArray("xx0fyy") << 2 << 1 << true << Bytes { 0x0f };
        QTest::newRow("byte upper case refused") << QByteArray("AB") << 0 << 1 << false << Bytes {};
        QTest::newRow("byte g refused") << QByteArray("1g") << 0 << 1 << false << Bytes {};
        QTest::newRow("byte one char left") << QByteArray("abc") << 2 << 1 << false << Bytes {};
        QTest::newRow("byte empty") << QByteArray() << 0 << 1 << false << Bytes {};
        QTest::newRow("byte position past end") << QByteArray("ab") << 3 << 1 << false << Bytes {};
        QTest::newRow("byte negative position") << QByteArray("ab") << -1 << 1 << false << Bytes {};
        QTest::newRow("bytes2 0100") << QByteArray("0100") << 0 << 2 << true << Bytes { 0x01, 0x00 };
        QTest::newRow("bytes2 3412") << QByteArray("3412") << 0 << 2 << true << Bytes { 0x34, 0x12 };
        QTest::newRow("bytes2 short") << QByteArray("341") << 0 << 2 << false << Bytes {};
        QTest::newRow("bytes2 bad last char") << QByteArray("341 ") << 0 << 2 << false << Bytes {};
        QTest::newRow("bytes4 78563412")
            << QByteArray("78563412") << 0 << 4 << true << Bytes { 0x78, 0x56, 0x34, 0x12 };
        QTest::newRow("bytes4 short by one") << QByteArray("7856341") << 0 << 4 << false << Bytes {};
        QTest::newRow("bytes4 nul inside") << QByteArray("7856\0"
                                                         "412",
            8) << 0 << 4 << false << Bytes {};
    }

    void byteReaders()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QFETCH(int, width);
        QFETCH(bool, accepted);
        QFETCH(Bytes, bytes);

        // The reader only ever sees the view: a read past its end would land in the guard bytes.
        const QByteArray guarded = text + QByteArray("ffffffff");
        const QByteArrayView view(guarded.constData(), text.size());
        qsizetype position = start;
        Bytes read;
        bool ok = false;
        if (width == 1) {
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
        QCOMPARE(position, qsizetype(accepted ? start + 2 * width : start));
    }

    void reverseHexBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reversed");
        QTest::newRow("three groups") << "a1b2c3"
                                      << "c3b2a1";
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

    void numericReaders_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<quint32>>("value");
        QTest::addColumn<QString>("warning"); // a pattern, empty for none

        const QString lengthWarning = QStringLiteral("The length of the hex string");
        const std::optional<quint32> none;
        QTest::newRow("u16 3412") << 16 << "3412" << std::optional<quint32>(0x1234) << QString();
        QTest::newRow("u16 upper case") << 16 << "CDAB" << std::optional<quint32>(0xabcd) << QString();
        QTest::newRow("u32 78563412") << 32 << "78563412" << std::optional<quint32>(0x12345678) << QString();
        QTest::newRow("u32 ffffffff") << 32 << "ffffffff" << std::optional<quint32>(0xffffffff) << QString();
        QTest::newRow("u8 a") << 8 << "a" << std::optional<quint32>(0x0a) << QString();
        QTest::newRow("u8 ff") << 8 << "ff" << std::optional<quint32>(0xff) << QString();
        QTest::newRow("u16 short 12") << 16 << "12" << none << lengthWarning;
        QTest::newRow("u32 short") << 32 << "563412" << none << lengthWarning;
        QTest::newRow("u8 long") << 8 << "0012" << none << lengthWarning;
        QTest::newRow("u8 zz") << 8 << "zz" << none
                               << QStringLiteral("Failed converting hex string to uint8");
        QTest::newRow("u16 0x prefix")
            << 16 << "0x12" << none << QStringLiteral("Failed converting hex string to uint16");
        QTest::newRow("u16 blank") << 16 << " 123" << none
                                   << QStringLiteral("Failed converting hex string to uint16");
        QTest::newRow("u16 too wide")
            << 16 << "00000100" << none << QStringLiteral("Failed converting hex string to uint16");
        QTest::newRow("u32 empty") << 32 << "" << none
                                   << QStringLiteral("Failed converting hex string to uint32");
        QTest::newRow("u32 sign") << 32 << "+1234567" << none
                                  << QStringLiteral("Failed converting hex string to uint32");
    }
    void numericReaders()
    {
        QFETCH(int, bits);
        QFETCH(QString, text);
        QFETCH(std::optional<quint32>, value);
        QFETCH(QString, warning);
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        }
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        std::optional<quint32> read;
        if (bits == 8) {
            if (const auto v = HexToUInt8(text)) {
                read = *v;
            }
        } else if (bits == 16) {
            if (const auto v = HexToUInt16(text)) {
                read = *v;
            }
        } else {
            read = HexToUInt32(text);
        }
        QCOMPARE(read, value);
    }
};

QC_TEST_MAIN(TestHexConversion)
#include "tst_hexconversion.moc"
