// Fuzz target: places recorded at paragraph boundaries and restored in any
// order must resume the document exactly.
//
// Input, from the end: the last byte's low four bits give k, the number of
// restores; the k bytes before it choose the places to restore; the byte
// before those is the break pattern (bit i mod 8 answers SO_BREAK at the
// i-th paragraph end; the document end is always answered with 1); the
// bytes before that are the document.
//
// The document is first read straight on, one VwStreamRead after another;
// after each call (and after the open) the place is recorded with
// VwStreamTell and VwGetData. Then each chosen place is restored with
// VwSetData and VwStreamSeek, and up to kCallsPerRestore calls are read
// from there with the same break answers. Every such call must send what
// the straight call from that place sent, apart from what a call sends
// before its first paragraph (entry attributes, height and font, the ruler
// and the alignment: those describe the loaded state, which a restore may
// rebuild differently), and must end at the same place with the same save
// area. A difference is a finding. Each pass (the straight one and each
// restored one) is held to the work bound of fuzz_host.h.
#include <algorithm>

#include "fuzz_host.h"
#include "fuzz_stats.h"

using namespace vw::fuzz;

namespace {

constexpr size_t kCallsPerRestore = 3;

struct Place {
    VevuSave save;
    uint64_t paragraphs;  // paragraph ends answered before this place
};

VevuSave tell(CharFile *reader, VevuProc *proc) {
    VwStreamTell(reader, proc);
    VevuSave save;
    VwGetData(&save, proc);
    return save;
}

// The calls of one VwStreamRead from its first paragraph on: everything
// after the alignment that ends the call's entry (every call sends the
// ruler and then SO_PARA_ALIGN(1) before its first paragraph).
std::vector<Call> paragraphs_of(const std::vector<Call> &calls) {
    auto align = std::find_if(calls.begin(), calls.end(),
                              [](const Call &c) { return c.id == SO_PARA_ALIGN; });
    check(align != calls.end(), "a VwStreamRead call sent no alignment");
    return {align + 1, calls.end()};
}

void report(const char *what, size_t place, size_t call, const std::vector<Call> &straight,
            const std::vector<Call> &resumed) {
    std::fprintf(stderr, "%s: restored place %zu, call %zu\n", what, place, call);
    size_t n = std::max(straight.size(), resumed.size());
    for (size_t i = 0; i < n; ++i) {
        auto show = [](const std::vector<Call> &v, size_t at) {
            if (at >= v.size())
                return std::fprintf(stderr, "%-28s", "-");
            return std::fprintf(stderr, "%3d %6d %6d %6d          ", v[at].id, v[at].a, v[at].b,
                                v[at].c);
        };
        std::fprintf(stderr, "  %4zu  ", i);
        show(straight, i);
        show(resumed, i);
        std::fprintf(stderr, "%s\n",
                     i < straight.size() && i < resumed.size() && straight[i] == resumed[i] ? ""
                                                                                            : "<<");
    }
    finding(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const size_t restores = data[size - 1] & 15;
    if (size < restores + 2)
        return 0;
    const uint8_t *choices = data + size - 1 - restores;
    const uint8_t pattern = data[size - 2 - restores];
    const size_t length = size - 2 - restores;

    MemFile file(data, length);
    file.read_limit = kReadPerByte * (VW_MAX_PAGES + 1) * size + kWorkConstant;
    VevuProc *proc = VwAllocProc();
    check(proc != nullptr, "VwAllocProc failed");
    CharFile *reader = nullptr;
    VwLocalUp(file.block(), &reader, proc);
    check(reader != nullptr, "VwLocalUp made no reader");
    Recorder recorder(true);
    recorder.pattern = pattern;
    recorder.attach(proc);

    if (VwStreamOpen(reader, VW_VEVU_FILE_ID, 0, nullptr, proc) == 0) {
        uint64_t pages = listed_pages(proc);
        const uint64_t output_bound = kOutputPerByte * (pages + 1) * size + kWorkConstant;
        const uint64_t read_bound = kReadPerByte * (pages + 1) * size + kWorkConstant;
        auto start_pass = [&] {
            recorder.count = 0;
            recorder.limit = output_bound;
            file.bytes_read = 0;
            file.read_limit = read_bound;
        };

        // Straight on: places[i] is where call i starts, places[i + 1] where it ends.
        start_pass();
        std::vector<Place> places{{tell(reader, proc), 0}};
        std::vector<std::vector<Call>> straight;
        do {
            recorder.calls.clear();
            VwStreamRead(reader, proc);
            straight.push_back(std::move(recorder.calls));
            places.push_back({tell(reader, proc), recorder.paragraphs});
        } while (recorder.last_break != SO_BREAK_DOCUMENT_END);
        note_work("fuzz_resume", recorder.count, file.bytes_read, file.calls, size);

        for (size_t r = 0; r < restores; ++r) {
            size_t from = choices[r] % straight.size();
            start_pass();
            VwSetData(&places[from].save, proc);
            VwStreamSeek(reader, proc);
            recorder.paragraphs = places[from].paragraphs;
            for (size_t call = from; call < straight.size() && call < from + kCallsPerRestore;
                 ++call) {
                recorder.calls.clear();
                VwStreamRead(reader, proc);
                auto expected = paragraphs_of(straight[call]);
                auto got = paragraphs_of(recorder.calls);
                if (expected != got)
                    report("resumed reading differs from reading straight on", from, call,
                           expected, got);
                VevuSave after = tell(reader, proc);
                if (std::memcmp(&after, &places[call + 1].save, sizeof after) != 0 ||
                    recorder.paragraphs != places[call + 1].paragraphs)
                    report("resumed reading ends at another place", from, call, expected, got);
            }
        }
    }

    BlockFile *back = nullptr;
    VwLocalDown(reader, &back, nullptr);
    VwFreeProc(proc);
    return 0;
}
