// The filter's read loop against its limit: the same host file read in
// 2048-byte blocks with one indirect host call per character pair and no
// decoding. Also opening the largest document, and resuming deep in it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_documents.h"
#include "memory_file.h"

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);

namespace {

// Allocations are counted while `counting` is set, so that a benchmark can
// show that reading allocates nothing.
bool counting = false;
long allocations = 0;

}  // namespace

extern "C" void *malloc(size_t size) {
    if (counting)
        ++allocations;
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size) {
    if (counting)
        ++allocations;
    return __libc_calloc(n, size);
}

namespace {

using vw::bench::MemoryFile;

// The counting host: every routine only counts.
long calls = 0;
void count_char(int32_t, uint32_t, uint32_t) { ++calls; }
void count_2(int32_t, int32_t, uint32_t, uint32_t) { ++calls; }
void count_3(int32_t, int32_t, int32_t, uint32_t, uint32_t) { ++calls; }
void count_0(uint32_t, uint32_t) { ++calls; }
void count_stop(const SoTabStop *, uint32_t, uint32_t) { ++calls; }
void count_font(uint32_t, uint32_t, uint32_t) { ++calls; }
void count_spacing(int32_t, uint32_t, int32_t, int32_t, uint32_t, uint32_t) { ++calls; }
int32_t answer_break(int32_t kind, int32_t, uint32_t, uint32_t answer_all) {
    ++calls;
    return kind == SO_BREAK_DOCUMENT_END || answer_all != 0 ? 1 : 0;
}

template <typename Fn>
void install(VevuProc *proc, int id, Fn fn) {
    VwSetSoRtn(static_cast<int16_t>(id), reinterpret_cast<VwRoutine>(fn), proc);
}

// One opened document over memory.
struct OpenDocument {
    explicit OpenDocument(const std::vector<uint8_t> &bytes, bool break_every_paragraph = false)
        : file(bytes) {
        proc = VwAllocProc();
        VwLocalUp(&file.block, &reader, proc);
        VwSetUser(0, break_every_paragraph ? 1 : 0, proc);
        install(proc, SO_CHAR, &count_char);
        install(proc, SO_CHAR_TYPED, &count_2);
        install(proc, SO_SPECIAL_CHAR, &count_2);
        install(proc, SO_ATTR, &count_2);
        install(proc, SO_CHAR_HEIGHT, &count_char);
        install(proc, SO_PARA_ALIGN, &count_char);
        install(proc, SO_PARA_INDENTS, &count_3);
        install(proc, SO_TABS_BEGIN, &count_0);
        install(proc, SO_TABS_END, &count_0);
        install(proc, SO_TAB_STOP, &count_stop);
        install(proc, SO_PARA_MARGINS, &count_2);
        install(proc, SO_BREAK, &answer_break);
        install(proc, SO_FONT, &count_font);
        install(proc, SO_PARA_SPACING, &count_spacing);
        if (VwStreamOpen(reader, VW_VEVU_FILE_ID, 0, nullptr, proc) != 0)
            std::abort();
        VwGetData(&start, proc);
    }
    ~OpenDocument() {
        BlockFile *back;
        VwLocalDown(reader, &back, nullptr);
        VwFreeProc(proc);
    }
    void restore(const VevuSave &place) {
        VwSetData(&place, proc);
        VwStreamSeek(reader, proc);
    }

    MemoryFile file;
    VevuProc *proc;
    CharFile *reader;
    VevuSave start;
};

const std::vector<uint8_t> &largest() {
    static const std::vector<uint8_t> bytes = vw::bench::largest_document();
    return bytes;
}
const std::vector<uint8_t> &plain() {
    static const std::vector<uint8_t> bytes = vw::bench::plain_document();
    return bytes;
}

void read_whole(benchmark::State &state, const std::vector<uint8_t> &bytes) {
    OpenDocument doc(bytes);
    long allocated = 0;
    for (auto _ : state) {
        doc.restore(doc.start);
        counting = true;
        long before = allocations;
        VwStreamRead(doc.reader, doc.proc);
        allocated += allocations - before;
        counting = false;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["allocations"] = static_cast<double>(allocated);
}

// The limit: the same file in 2048-byte blocks, one indirect call per pair.
void limit_loop(benchmark::State &state, const std::vector<uint8_t> &bytes) {
    MemoryFile file(bytes);
    void (*volatile per_pair)(int32_t, uint32_t, uint32_t) = &count_char;
    uint8_t buffer[2048];
    for (auto _ : state) {
        file.block.seek(&file.block, 0, 0);
        uint32_t got = 0;
        while (file.block.read(&file.block, buffer, sizeof buffer, &got) == 0 && got != 0)
            for (uint32_t i = 0; i + 1 < got; i += 2)
                per_pair(buffer[i], buffer[i + 1], 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_FilterRead_Mixed(benchmark::State &state) { read_whole(state, largest()); }
void BM_LimitLoop_Mixed(benchmark::State &state) { limit_loop(state, largest()); }
void BM_FilterRead_Plain(benchmark::State &state) { read_whole(state, plain()); }
void BM_LimitLoop_Plain(benchmark::State &state) { limit_loop(state, plain()); }

void BM_StreamOpen(benchmark::State &state) {
    OpenDocument doc(largest());
    for (auto _ : state) {
        VwCharSeek(doc.reader, 0, 0);
        if (VwStreamOpen(doc.reader, VW_VEVU_FILE_ID, 0, nullptr, doc.proc) != 0)
            std::abort();
    }
}

// A place at the start of page 200, resumed and read for one paragraph.
void BM_SeekAndReadParagraph(benchmark::State &state) {
    OpenDocument doc(largest(), true);
    VevuSave place{};
    do {
        VwStreamRead(doc.reader, doc.proc);
        VwStreamTell(doc.reader, doc.proc);
        VwGetData(&place, doc.proc);
    } while (place.page_index < 200);
    for (auto _ : state) {
        doc.restore(place);
        VwStreamRead(doc.reader, doc.proc);
    }
}

BENCHMARK(BM_FilterRead_Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLoop_Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRead_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitLoop_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekAndReadParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
