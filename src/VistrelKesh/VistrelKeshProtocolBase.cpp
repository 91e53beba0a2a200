/*
 * Cuts the byte stream of a port into frame texts, one byte per call. A start byte opens a frame,
 * the following bytes gather in the buffer, and an end byte hands them on through
 * ProcessReceivedMessage, to which a transponder protocol connects. The three query methods just
 * log an error.
 */
#include "VistrelKesh/VistrelKeshProtocolBase.h"

#include "VistrelKesh/KeshFrame.h"
#include "core/LogCategories.h"

VistrelKeshProtocolBase::VistrelKeshProtocolBase(QObject* parent)
    : VistrelKeshProtocolBaseInterface(parent)
{
    qCDebug(LogCategorySerial) << "Created Vistrel Kesh protocol base";
}

VistrelKeshProtocolBase::~VistrelKeshProtocolBase() = default;

void VistrelKeshProtocolBase::GetProductionInformation()
{
    qCCritical(LogCategorySerial) << "GetProductionInformation not supported by the Vistrel Kesh base class";
}

void VistrelKeshProtocolBase::GetVersionInformation()
{
    qCCritical(LogCategorySerial) << "GetVersionInformation not supported by the Vistrel Kesh base class";
}

void VistrelKeshProtocolBase::GetDiagnostics()
{
    qCCritical(LogCategorySerial) << "GetDiagnostics not supported by the Vistrel Kesh base class";
}

void VistrelKeshProtocolBase::ReceiveByte(quint8 byte)
{
    qCDebug(LogCategorySerial) << "Received" << byte;
    const char c = static_cast<char>(byte);
    // Tested before anything else, so a start byte inside an unfinished frame discards what was
    // gathered: STX A B STX C ETX hands on C alone.
    if (c == KeshFrame::Stx) {
        // This flag affects logging alone: it pairs the overflow warning with one line on
        // recovery.
        if (m_overflowed) {
            qCInfo(LogCategorySerial) << "Kesh frames read again from the next frame start";
            m_overflowed = false;
        }
        m_buffer.clear();
        m_inFrame = true;
        return;
    }
    if (!m_inFrame) {
        // Stray bytes outside a frame would otherwise be glued to the last frame and handed on
        // again with it.
        return;
    }
    if (c == KeshFrame::Etx) {
        m_inFrame = false;
        // The state is reset before the emit, so a directly connected slot finds the framing ready
        // for the next frame. An ETX right after STX hands on an empty text.
        const QByteArray frame = m_buffer;
        m_buffer.clear();
        Q_EMIT ProcessReceivedMessage(frame);
        return;
    }
    // The 512th character still fits; a 513th drops the whole frame, not just its tail.
    if (m_buffer.size() >= MaxFrameLength) {
        qCWarning(LogCategorySerial) << "Dropped a Kesh frame longer than" << MaxFrameLength
                                     << "characters; waiting for the next frame start";
        m_buffer.clear();
        m_inFrame = false;
        m_overflowed = true;
        return;
    }
    m_buffer.append(c);
}
