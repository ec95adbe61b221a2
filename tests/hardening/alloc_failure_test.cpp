// Memory exhaustion. The filter takes memory in three places only:
// VwAllocProc (the record), VwBlockToChar (a reader, for VwLocalUp and
// VwCharBlockOpen) and SUAlloc (blocks for the host). Each must report the
// failure as documented, and nothing else may allocate while a document is
// read.
//
// This binary replaces malloc and calloc with the counting allocator
// (counting_alloc.h), which the filter's calls reach too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "counting_alloc.h"
#include "doc_builder.h"
#include "session.h"
#include "voduv_oduz.h"

namespace {

using vw::test::allocations_so_far;
using vw::test::with_allocations;

// A host file over a fixed byte string that allocates nothing, and whose
// open routine hands out a second such file and counts how often it is
// closed.
struct StaticFile {
    BlockFile block;
    const std::vector<uint8_t> *data;
    uint32_t position;
    int closes;
};

StaticFile *of(BlockFile *file) { return reinterpret_cast<StaticFile *>(file); }

StaticFile opened_file;

int32_t file_close(BlockFile *file) {
    ++of(file)->closes;
    return 0;
}
int32_t file_read(BlockFile *file, void *dest, uint32_t count, uint32_t *bytes_read) {
    StaticFile *self = of(file);
    size_t size = self->data ? self->data->size() : 0;
    size_t have = self->position < size ? size - self->position : 0;
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(have, count));
    if (n != 0)
        std::memcpy(dest, self->data->data() + self->position, n);
    self->position += n;
    *bytes_read = n;
    return 0;
}
int32_t file_seek(BlockFile *file, int32_t whence, int32_t offset) {
    StaticFile *self = of(file);
    if (whence != 0)
        return -1;
    self->position = static_cast<uint32_t>(offset);
    return 0;
}
int32_t file_tell(BlockFile *file, uint32_t *position) {
    *position = of(file)->position;
    return 0;
}
int32_t file_open(BlockFile **new_file, int32_t, const void *, int32_t) {
    opened_file.position = 0;
    *new_file = &opened_file.block;
    return 0;
}

StaticFile make_file(const std::vector<uint8_t> *data) {
    return {{&file_close, &file_read, nullptr, &file_seek, &file_tell, nullptr, &file_open}, data, 0, 0};
}

// Output routines that count and allocate nothing.
int chars_sent = 0;
void count_char(int32_t, uint32_t, uint32_t) { ++chars_sent; }
int32_t answer_break(int32_t kind, int32_t, uint32_t, uint32_t) { return kind == SO_BREAK_DOCUMENT_END; }

bool holds_dummy(const VevuProc *proc, int slot) {
    VwRoutine routine;
    std::memcpy(&routine, proc->so_routines + slot * sizeof(VwRoutine), sizeof routine);
    return routine == &SODummy;
}

TEST(AllocationFailure, TheInterposedAllocatorServesTheFilter) {
    VevuProc *proc = nullptr;
    // Without this the other cases could pass with the wrapper not in use.
    EXPECT_EQ(with_allocations(0, [&] { proc = VwAllocProc(); }), 1);
    ASSERT_NE(proc, nullptr);
    VwFreeProc(proc);
}

TEST(AllocationFailure, AllocProcReturnsNull) {
    VevuProc *proc = reinterpret_cast<VevuProc *>(1);
    with_allocations(1, [&] { proc = VwAllocProc(); });
    EXPECT_EQ(proc, nullptr);
}

TEST(AllocationFailure, LocalUpStoresNullAndStillResetsTheRoutines) {
    VevuProc *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    std::memset(proc->so_routines, 0x5A, sizeof proc->so_routines);
    StaticFile file = make_file(nullptr);
    CharFile *reader = reinterpret_cast<CharFile *>(1);
    EXPECT_EQ(with_allocations(1, [&] { VwLocalUp(&file.block, &reader, proc); }), 1);
    EXPECT_EQ(reader, nullptr);
    for (int slot = 0; slot < SO_SLOT_COUNT; ++slot)
        EXPECT_TRUE(holds_dummy(proc, slot)) << "slot " << slot;
    EXPECT_EQ(file.closes, 0);
    VwFreeProc(proc);
}

TEST(AllocationFailure, BlockToCharReturnsNull) {
    StaticFile file = make_file(nullptr);
    CharFile *reader = reinterpret_cast<CharFile *>(1);
    with_allocations(1, [&] { reader = VwBlockToChar(&file.block); });
    EXPECT_EQ(reader, nullptr);
}

TEST(AllocationFailure, SUAllocReturnsNull) {
    for (uint32_t size : {0u, 1u, 4096u}) {
        void *block = reinterpret_cast<void *>(1);
        with_allocations(1, [&] { block = SUAlloc(size, 0); });
        EXPECT_EQ(block, nullptr) << size;
        // And when memory is there, the block is zero-filled.
        with_allocations(0, [&] { block = SUAlloc(size, 0); });
        ASSERT_NE(block, nullptr);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(static_cast<unsigned char *>(block)[i], 0) << i;
        std::free(block);
    }
}

TEST(AllocationFailure, CharBlockOpenClosesTheFileItOpened) {
    StaticFile file = make_file(nullptr);
    CharFile *reader = VwBlockToChar(&file.block);
    ASSERT_NE(reader, nullptr);
    opened_file = make_file(nullptr);

    CharFile *opened = nullptr;
    EXPECT_EQ(with_allocations(1, [&] { opened = VwCharBlockOpen(reader, "OTHER.DOC", 0); }), 1);
    EXPECT_EQ(opened, VW_BAD_CHARFILE);
    EXPECT_EQ(opened_file.closes, 1);
    EXPECT_EQ(file.closes, 0);

    // With memory, the same open succeeds and the close reaches the file.
    opened_file.closes = 0;
    opened = VwCharBlockOpen(reader, "OTHER.DOC", 0);
    ASSERT_NE(opened, VW_BAD_CHARFILE);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened_file.closes, 0);
    VwCharBlockClose(opened);
    EXPECT_EQ(opened_file.closes, 1);
    VwCharToBlock(reader);
}

// A whole document, with each of its allocations failing in turn: the host
// stops where the filter reports no memory, and nothing is allocated after
// the reader exists. Leaks show under ASan and valgrind.
TEST(AllocationFailure, WholeSessionWithEachAllocationFailing) {
    vw::test::DocBuilder doc;
    for (int page = 1; page <= 3; ++page)
        doc.page(page, vw::test::Text().chars("page text").para().chars("more").para());
    const std::vector<uint8_t> bytes = doc.build().bytes;

    auto session = [&](int failing, int *chars, bool *completed) {
        StaticFile file = make_file(&bytes);
        *completed = false;
        *chars = 0;
        int during_read = -1;
        int total = with_allocations(failing, [&] {
            VevuProc *proc = VwAllocProc();
            if (proc == nullptr)
                return;
            CharFile *reader = nullptr;
            VwLocalUp(&file.block, &reader, proc);
            if (reader == nullptr) {
                VwFreeProc(proc);
                return;
            }
            VwSetSoRtn(SO_CHAR, reinterpret_cast<VwRoutine>(&count_char), proc);
            VwSetSoRtn(SO_BREAK, reinterpret_cast<VwRoutine>(&answer_break), proc);
            int before = allocations_so_far();
            chars_sent = 0;
            if (VwStreamOpen(reader, VW_VEVU_FILE_ID, 0, nullptr, proc) == 0) {
                VwStreamSection(reader, proc);
                VwStreamRead(reader, proc);
                *completed = true;
            }
            during_read = allocations_so_far() - before;
            *chars = chars_sent;
            BlockFile *back = nullptr;
            VwLocalDown(reader, &back, proc);
            VwFreeProc(proc);
        });
        if (during_read >= 0) {
            EXPECT_EQ(during_read, 0) << "allocations while opening and reading";
        }
        return total;
    };

    int chars = 0;
    bool completed = false;
    const int needed = session(0, &chars, &completed);
    EXPECT_EQ(needed, 2);  // the record and the reader
    ASSERT_TRUE(completed);
    EXPECT_EQ(chars, 3 * 13);
    for (int k = 1; k <= needed; ++k) {
        session(k, &chars, &completed);
        EXPECT_FALSE(completed) << "allocation " << k;
        EXPECT_EQ(chars, 0);
    }
}

// The tests' own session gives its record back when the reader cannot be
// made (the leak shows in the sanitizer and valgrind runs of this binary).
TEST(AllocationFailure, TestSessionThatCannotStartFreesWhatItTook) {
    std::vector<uint8_t> bytes = vw::test::DocBuilder().page(1, vw::test::Text().chars("x")).build().bytes;
    for (int k = 1; k <= 2; ++k) {
        bool threw = false;
        with_allocations(k, [&] {
            try {
                vw::test::Session session(bytes);
            } catch (const std::bad_alloc &) {
                threw = true;
            }
        });
        EXPECT_TRUE(threw) << "allocation " << k;
    }
}

}  // namespace
