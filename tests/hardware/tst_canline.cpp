/*
 * Checks the text form of CAN frames in both directions, and the ids of requests. CanPacketToLine
 * turns a packet into a "+C" line, and CanLineParser takes received bytes in pieces of any size
 * and hands each finished "+R" line to a callback as a packet. The tests collect those packets in
 * a list and compare id, data and length. A line is a plus sign, a letter, three hex digits for
 * the id, then a dot and two digits per byte, or a star for a frame without data.
 */
#include "hardware/CanComm.h"
#include "hardware/CanLine.h"
#include "support/TestEnvironment.h"

namespace {
// Without a len the length is the number of bytes given; 0xFFFF marks it as left out. The bytes
// are stored without a bounds check, so the list must fit into packet.data.
canpacket_t Packet(quint16 id, std::initializer_list<int> bytes, quint16 len = 0xFFFF)
{
    canpacket_t packet;
    packet.id = id;
    int i = 0;
    for (int b : bytes) {
        packet.data[i++] = static_cast<quint8>(b);
    }
    packet.len = len == 0xFFFF ? static_cast<quint16>(i) : len;
    return packet;
}

QByteArray Data(const canpacket_t& packet)
{
    // A frame without data carries a flag in len, not a count. The star line parses to len 16, and
    // taking that as a count would read past the eight data bytes.
    const int count = (packet.len & CanNoDataLength) ? 0 : packet.len;
    return QByteArray(reinterpret_cast<const char*>(packet.data), count);
}
}

class TestCanLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesOneLinePerFrame_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("noData");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("version") << 0x722 << QByteArray::fromHex("0c") << false << QByteArray("+C722.0c\n");
        QTest::newRow("section") << 0x707 << QByteArray::fromHex("0003") << false
                                 << QByteArray("+C707.00.03\n");
        QTest::newRow("bootloader answer") << 0x702 << QByteArray::fromHex("e1ffffffff00") << false
                                           << QByteArray("+C702.e1.ff.ff.ff.ff.00\n");
        QTest::newRow("no data") << 0x722 << QByteArray() << true << QByteArray("+C722*\n");
        // The id is padded to three lower-case digits, so 0x00A becomes "00a". Eight bytes are a
        // full frame.
        QTest::newRow("eight bytes, small id") << 0x00A << QByteArray::fromHex("1100000a0b0c0d0e") << false
                                               << QByteArray("+C00a.11.00.00.0a.0b.0c.0d.0e\n");
    }
    void writesOneLinePerFrame()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, data);
        QFETCH(bool, noData);
        QFETCH(QByteArray, line);
        canpacket_t packet;
        packet.id = static_cast<quint16>(id);
        packet.len = noData ? CanNoDataLength : static_cast<quint16>(data.size());
        std::copy(data.cbegin(), data.cend(), packet.data);
        QCOMPARE(CanPacketToLine(packet), line);
        // Checks the expected line itself. Plus sign, letter, three digits and line end make 6
        // characters, and each byte adds a dot and two digits: eight bytes give 6 + 24 = 30. The
        // star makes it 7.
        QCOMPARE(line.size(), noData ? 7 : 6 + 3 * data.size());
    }

    void buildsRequestIds()
    {
        // Most buses follow 0x707 plus 0x10 for each bus number, so bus 5 gives 0x757. Bus 2 is
        // the exception with 0x722, where the pattern would give 0x727.
        const QList<QPair<int, int>> expected { { 0, 0x707 }, { 1, 0x717 }, { 2, 0x722 }, { 5, 0x757 },
            { 6, 0x767 } };
        for (const auto& [bus, id] : expected) {
            // Filled with non-zero bytes, so that the check below proves that BuildRequestId
            // clears all eight.
            canpacket_t packet = Packet(0, { 1, 2, 3, 4, 5, 6, 7, 8 });
            CanComm::BuildRequestId(&packet, bus);
            QCOMPARE(packet.id, quint16(id));
            QCOMPARE(Data(packet), QByteArray(8, '\0'));
            QCOMPARE(packet.len, quint16(8)); // left to the caller
        }
    }

    void parsesReceivedLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<QByteArray>>("datas");
        QTest::addColumn<QList<int>>("lens");
        QTest::newRow("section reply")
            << QByteArray("+R770.01.05.34.12.00.00\n") << QList<int> { 0x770 }
            << QList<QByteArray> { QByteArray::fromHex("010534120000") } << QList<int> { 6 };
        QTest::newRow("no data") << QByteArray("+R722*\n") << QList<int> { 0x722 } << QList<QByteArray> { {} }
                                 << QList<int> { 16 };
        // Only lower-case digits count, and pairs are formed across the dots. Dropping the "D"
        // leaves 0, 4, 1, 0, 1, which pair up as 04 and 10; the last 1 has no partner and is
        // dropped.
        QTest::newRow("upper case is noise")
            << QByteArray("+R722.0D.41.01\n") << QList<int> { 0x722 }
            << QList<QByteArray> { QByteArray::fromHex("0410") } << QList<int> { 2 };
        QTest::newRow("no id") << QByteArray("+R72\n") << QList<int> {} << QList<QByteArray> {}
                               << QList<int> {};
        // A plus sign starts a new line at once, even in the middle of an id, so the unfinished
        // "72" produces no frame.
        QTest::newRow("plus before third digit")
            << QByteArray("+R72+R770.01\n") << QList<int> { 0x770 }
            << QList<QByteArray> { QByteArray::fromHex("01") } << QList<int> { 1 };
        QTest::newRow("lone digit dropped")
            << QByteArray("+R770.01.0\n") << QList<int> { 0x770 }
            << QList<QByteArray> { QByteArray::fromHex("01") } << QList<int> { 1 };
        QTest::newRow("at most eight bytes")
            << QByteArray("+R770.01.02.03.04.05.06.07.08.09\n") << QList<int> { 0x770 }
            << QList<QByteArray> { QByteArray::fromHex("0102030405060708") } << QList<int> { 8 };
        // A stray line end, or text between lines, must not hand the previous frame out again.
        QTest::newRow("stray line end")
            << QByteArray("+R722.0d.01.00\n\n") << QList<int> { 0x722 }
            << QList<QByteArray> { QByteArray::fromHex("0d0100") } << QList<int> { 3 };
        // The ".99" follows a finished line and has no plus sign before it, so it neither makes a
        // frame nor adds a byte to a neighbour.
        QTest::newRow("text between lines")
            << QByteArray("+R722.fc\n.99\n+R770.01.00\n") << QList<int> { 0x722, 0x770 }
            << QList<QByteArray> { QByteArray::fromHex("fc"), QByteArray::fromHex("0100") }
            << QList<int> { 1, 2 };
        QTest::newRow("two lines") << QByteArray("+R722.eb\n+R770.01.08.10.0e\n")
                                   << QList<int> { 0x722, 0x770 }
                                   << QList<QByteArray> { QByteArray::fromHex("eb"),
                                          QByteArray::fromHex("0108100e") }
                                   << QList<int> { 1, 4 };
    }
    void parsesReceivedLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<int>, ids);
        QFETCH(QList<QByteArray>, datas);
        QFETCH(QList<int>, lens);
        QList<canpacket_t> frames;
        CanLineParser parser([&frames](const canpacket_t& packet) { frames.append(packet); });
        parser.Feed(input);
        // Comes before the loop, which uses the index of a received frame on the expected lists; a
        // frame too many ends the test here.
        QCOMPARE(frames.size(), ids.size());
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(int(frames[i].id), ids[i]);
            QCOMPARE(Data(frames[i]), datas[i]);
            QCOMPARE(int(frames[i].len), lens[i]);
        }
    }

    void lineSplitOverReadsIsParsedOnce()
    {
        QList<canpacket_t> frames;
        CanLineParser parser([&frames](const canpacket_t& packet) { frames.append(packet); });
        parser.Feed(QByteArray("+R77"));
        // The pieces break inside the id and inside the second byte, so the parser has to keep a
        // half-read id and a single digit between calls. The "0" here and the "5" of the next
        // piece make 05.
        parser.Feed(QByteArray("0.01.0"));
        QVERIFY(frames.isEmpty());
        parser.Feed(QByteArray("5\n"));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(Data(frames[0]), QByteArray::fromHex("0105"));
    }

    void overlongLineKeepsItsFirstEightyCharacters()
    {
        QList<canpacket_t> frames;
        CanLineParser parser([&frames](const canpacket_t& packet) { frames.append(packet); });
        // 'R', the id, then noise; the data bytes sit beyond the 80th character and are lost.
        QByteArray line = "+R770" + QByteArray(76, 'x') + ".01.02\n";
        // The letter, the three id digits and 76 times "x" make exactly 80 characters, the plus
        // sign not counted.
        parser.Feed(line);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].id, quint16(0x770));
        // The frame is still delivered, with a plain length of 0 and not the 16 of a star line.
        QCOMPARE(frames[0].len, quint16(0));
        // The parser is intact afterwards.
        parser.Feed(QByteArray("+R722.0c\n"));
        QCOMPARE(frames.size(), 2);
        QCOMPARE(Data(frames[1]), QByteArray::fromHex("0c"));
    }
};

QC_TEST_MAIN(TestCanLine)
#include "tst_canline.moc"
