// Fuzz target: open and read a whole document from arbitrary bytes.
//
// Input: the document's bytes, then one byte whose bit 0 is the host's
// answer to SO_BREAK at paragraph ends (the end of the document is always
// answered with 1, so the read ends). With answer 1 the document arrives in
// one VwStreamRead call per paragraph, with 0 in a single call.
//
// Checked: no crash, no memory error or undefined behaviour, no leak, and
// the work bound of fuzz_host.h for the open and the whole read.
#include "fuzz_host.h"
#include "fuzz_stats.h"

using namespace vw::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const size_t length = size - 1;
    MemFile file(data, length);
    // Before the page list is known, allow for the longest one.
    file.read_limit = kReadPerByte * (VW_MAX_PAGES + 1) * size + kWorkConstant;

    VevuProc *proc = VwAllocProc();
    check(proc != nullptr, "VwAllocProc failed");
    CharFile *reader = nullptr;
    VwLocalUp(file.block(), &reader, proc);
    check(reader != nullptr, "VwLocalUp made no reader");

    Recorder recorder(false);
    recorder.pattern = (data[length] & 1) ? 0xFF : 0x00;
    recorder.attach(proc);

    if (VwStreamOpen(reader, VW_VEVU_FILE_ID, 0, nullptr, proc) == 0) {
        uint64_t pages = listed_pages(proc);
        recorder.limit = kOutputPerByte * (pages + 1) * size + kWorkConstant;
        file.read_limit = kReadPerByte * (pages + 1) * size + kWorkConstant;
        VwStreamSection(reader, proc);
        do
            VwStreamRead(reader, proc);
        while (recorder.last_break != SO_BREAK_DOCUMENT_END);
    }
    note_work("fuzz_read", recorder.count, file.bytes_read, file.calls, size);

    BlockFile *back = nullptr;
    VwLocalDown(reader, &back, nullptr);
    check(back == file.block(), "VwLocalDown gave back another file");
    VwFreeProc(proc);
    return 0;
}
