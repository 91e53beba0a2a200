// Tarvo log records (reassembled from the chunks of the Tarvo's log) and the transponder records
// inside them and on the Tarvo drive.
#include "fuzz/FuzzSupport.h"

#include "model/TarvoData.h"
#include "model/TransponderData.h"

#include <QJsonArray>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    {
        // A transponder record of any length, shown and reported as the application does.
        const TransponderSpecification transponder(input.Chunk());
        QJsonObject json;
        transponder.ToJson(json);
        (void)transponder.GetInfoHtml();
        (void)transponder.GetTypeName();
        (void)transponder.GetFuseState();
    }
    // The rest as log chunks at any offset (the Tarvo sends four bytes at a multiple of four), a
    // record closed wherever a byte says so.
    TarvoSpecification tarvo;
    while (!input.AtEnd()) {
        const quint8 control = input.Byte();
        const int offset = input.Byte();
        const QByteArray chunk = input.Bytes(control & 0x07);
        tarvo.PlaceDiagnosticsBytes(offset, chunk.constData(), static_cast<int>(chunk.size()));
        if (control & 0x80) {
            tarvo.ProcessDiagnosticsRecord();
        }
        if ((control & 0x78) == 0x78) {
            tarvo.ClearDiagnostics();
        }
    }
    tarvo.ProcessDiagnosticsRecord();
    QJsonArray records;
    tarvo.TakeDiagnostics(records);
    QJsonObject json;
    tarvo.ToJson(json);
    (void)tarvo.GetInfoHtml();
    return 0;
}
