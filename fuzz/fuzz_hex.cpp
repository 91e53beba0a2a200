// The hexadecimal readers that turn a device's ASCII answers into bytes and numbers.
#include "fuzz/FuzzSupport.h"

#include "serial/HexConversion.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 start = input.Byte();
    // An exact-size copy, so that a read past the end is a finding.
    const QByteArray text = input.Rest();
    const QByteArrayView view(text.constData(), text.size());

    qsizetype position = start;
    quint8 byte = 0;
    std::array<quint8, 2> two {};
    std::array<quint8, 4> four {};
    // Read the text as the protocols do, mixing the three widths, until a read is refused.
    for (int step = 0;; ++step) {
        const qsizetype before = position;
        bool read = false;
        switch (step % 3) {
        case 0:
            read = HexToByte(view, position, byte);
            break;
        case 1:
            read = HexToBytes2(view, position, two);
            break;
        default:
            read = HexToBytes4(view, position, four);
            break;
        }
        if (!read) {
            if (position != before) {
                std::abort(); // a refused read moves nothing
            }
            break;
        }
        if (position <= before || position > text.size()) {
            std::abort();
        }
    }

    const QString string = QString::fromLatin1(text);
    const QString reversed = ReverseHexBytes(string);
    if (reversed.size() != string.size() + (string.size() % 2)) {
        std::abort();
    }
    (void)HexToUInt8(reversed);
    (void)HexToUInt16(string);
    (void)HexToUInt32(QString::fromUtf8(text));
    return 0;
}
