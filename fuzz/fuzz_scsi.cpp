// The Tarvo drive's answers to its vendor SCSI commands: clock, identity and transponder record,
// of any length, each command possibly failing.
#include "fuzz/FuzzSupport.h"

#include "hardware/TarvoScsi.h"
#include "support/FakeRemovableDisks.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The drive's properties are printed on the standard output, which libFuzzer does not use.
    static FILE* const quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    FuzzInput input(data, size);
    auto disk = std::make_shared<FakeDisk>();
    const quint8 failures = input.Byte();
    for (const quint8 opcode :
        { TarvoScsi::OPCODE_CLOCK, TarvoScsi::OPCODE_IDENTITY, TarvoScsi::OPCODE_TRANSPONDER_RECORD }) {
        if (failures & (1u << (opcode & 0x07))) {
            disk->failingOpcodes.insert(opcode);
        }
        disk->answers.insert(opcode, input.Chunk());
    }
    TarvoScsi scsi;
    scsi.DumpStorageProperties(std::make_unique<FakeScsiDisk>(disk));
    (void)scsi.ReadKeyInfo();
    (void)scsi.ReadClockValid();
    // The transponder read waits a second for the Tarvo between its two commands; its answer is
    // decoded by the same function without that wait.
    if (scsi.SendCommand(TarvoScsi::OPCODE_TRANSPONDER_RECORD)) {
        (void)TransponderRecordHtml(scsi.Data().left(TarvoScsi::TRANSPONDER_RECORD_LENGTH));
    }
    (void)TransponderRecordHtml(disk->answers.value(TarvoScsi::OPCODE_TRANSPONDER_RECORD));
    return 0;
}
