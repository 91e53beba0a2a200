#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares. The process gets folders of its own (as a test does), one
// QCoreApplication with the application's names, every logging category switched on so that the
// log statements on the parsing paths run, and their output dropped. LLVMFuzzerInitialize lives
// in FuzzSupport.cpp.

// Takes the fuzzer's bytes apart: small numbers to choose what to do, then runs of bytes. Reading
// past the end gives zeros and empty runs, so a target never has to check the length itself.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool AtEnd() const { return m_position >= m_size; }
    size_t Remaining() const { return AtEnd() ? 0 : m_size - m_position; }

    quint8 Byte() { return AtEnd() ? 0 : m_data[m_position++]; }
    quint16 Word()
    {
        const quint16 low = Byte();
        return static_cast<quint16>(low | (Byte() << 8));
    }
    // Up to `count` bytes.
    QByteArray Bytes(size_t count)
    {
        const size_t taken = count < Remaining() ? count : Remaining();
        QByteArray bytes(reinterpret_cast<const char*>(m_data + m_position), static_cast<qsizetype>(taken));
        m_position += taken;
        return bytes;
    }
    // A run whose length is the next byte.
    QByteArray Chunk() { return Bytes(Byte()); }
    QByteArray Rest() { return Bytes(Remaining()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

inline QByteArray AllBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}
