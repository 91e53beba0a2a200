// The timer cradle's input: its lines ("+I", "+V", "+F", "+R", "+S" and the rest) byte by byte and
// whole, the transponder replies they carry as a timer transponder's protocol decodes them, and
// the product manager service's replies.
#include "fuzz/FuzzSupport.h"

#include "VistrelTimer/ProductManagerConnector.h"
#include "VistrelTimer/VistrelCradleProtocol.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerFactory.h"
#include "VistrelTimer/VistrelTimerTransponderModel.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
constexpr qint32 Serial = 1234567;

void Run(FuzzInput& input)
{
    VistrelTimerFactory factory(nullptr);
    VistrelTimerCradleModel model(&factory);
    VistrelCradleProtocol cradle(&model, nullptr);
    // The cradle's own connection is queued; here the lines are handled at once, in order.
    QObject::connect(&cradle, &VistrelCradleProtocol::ReceivedMessage, &cradle,
        &VistrelCradleProtocol::ProcessReceivedMessage, Qt::DirectConnection);
    VistrelTimerTransponderModel transponderModel(Serial);
    VistrelTimerTransponderProtocol transponder(nullptr, &transponderModel, nullptr);
    ProductManagerConnector::ReplyReader replies;
    while (!input.AtEnd()) {
        switch (input.Byte() % 5) {
        case 0:
            for (const char byte : input.Chunk()) {
                cradle.ReceiveByte(static_cast<quint8>(byte));
            }
            break;
        case 1:
            cradle.ProcessReceivedMessage(input.Chunk());
            break;
        case 2: {
            QByteArray reply;
            const bool failed = input.Byte() & 1;
            if (VistrelCradleProtocol::ParseTransponderReply(input.Chunk(), reply)) {
                transponder.ProcessReply({ reply, failed });
            }
            break;
        }
        case 3: {
            const bool failed = input.Byte() & 1;
            transponder.ProcessReply({ input.Chunk(), failed });
            break;
        }
        case 4:
            replies.Take(input.Chunk());
            break;
        }
    }
    // What the cradle's own queued connection posted is never delivered here (there is no event
    // loop); dropping it in one pass spares every object's destructor a search of the whole queue.
    QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    Run(input);
    // The transponders a reply made known are deleted later, as on the cradle's thread; without
    // an event loop that is now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
