// The state record's lifecycle, the save area copies, the zero-filled
// allocation and the entry points that do nothing.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "mock_file.h"
#include "record_probe.h"

using namespace vw::test;

namespace {

// unique_ptr calls this for non-null pointers alone, so a failed VwAllocProc never sends null to
// VwFreeProc from here; FreeProc.NullDoesNothing covers that case.
struct ProcDeleter {
    void operator()(VevuProc *p) const { VwFreeProc(p); }
};
using ProcPtr = std::unique_ptr<VevuProc, ProcDeleter>;

// Returns null when allocation fails, so each caller asserts before use. The pattern also covers
// so_routines, which then holds no usable function addresses: nothing may call through a slot
// until a routine is stored there. With seed 11, byte 0 is 11, byte 1 is 48 and byte 7 is 270 &
// 0xFF = 14.
ProcPtr patterned_proc(unsigned seed = 11) {
    ProcPtr proc(VwAllocProc());
    if (proc)
        fill_pattern(proc.get(), seed);
    return proc;
}

TEST(AllocProc, GivesAWholeRecordOfItsOwn) {
    ProcPtr a(VwAllocProc()), b(VwAllocProc());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_GE(malloc_usable_size(a.get()), sizeof(VevuProc));
    // Every byte is the host's to use; writing them all must not disturb b.
    fill_pattern(b.get(), 3);
    const Bytes b_before = bytes_of(*b);
    std::memset(a.get(), 0x5A, sizeof(VevuProc));
    EXPECT_EQ(bytes_of(*b), b_before);
}

TEST(AllocProc, SoRoutinesStartAtTheOffsetTheHostIsTold) {
    ProcPtr proc(VwAllocProc());
    ASSERT_NE(proc, nullptr);
    uint16_t offset = 0;
    ASSERT_EQ(VwGetInfo(&offset, 2, 0), 1);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(proc->so_routines) -
                  reinterpret_cast<unsigned char *>(proc.get()),
              offset);
    // With 8-byte pointers this is 1004 + 520 + 12 = 1536. Offset 1004 is not a multiple of 8, so
    // the slots are unaligned there and have to be read as raw bytes, as slot_routine does.
    EXPECT_EQ(sizeof(VevuProc), 1004 + 65 * sizeof(void *) + 12);
}

TEST(FreeProc, NullDoesNothing) {
    // The call runs in a child process, so a crash on null fails this test instead of ending the
    // whole run; exit code 0 shows that control came back.
    EXPECT_EXIT(
        {
            VwFreeProc(nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SetUser, StoresBothWordsAndNothingElse) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    const Bytes before = bytes_of(*proc);
    VwSetUser(0x01020304u, 0xF0E0D0C0u, proc.get());
    EXPECT_EQ(proc->user1, 0x01020304u);
    EXPECT_EQ(proc->user2, 0xF0E0D0C0u);
    for (size_t i : changed_bytes(before, bytes_of(*proc)))
        EXPECT_TRUE(i >= offsetof(VevuProc, user1) && i < offsetof(VevuProc, user2) + 4)
            << "byte " << i << " changed";
}

TEST(SaveArea, GetDataCopiesExactlyTheFirst24Bytes) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    const Bytes before = bytes_of(*proc);
    // Sixteen bytes longer than the save area, so that a copy running past 24 lands in the 0xEE
    // guard.
    std::array<uint8_t, 40> area;
    area.fill(0xEE);
    VwGetData(area.data(), proc.get());
    EXPECT_EQ(std::memcmp(area.data(), proc.get(), VW_SAVE_SIZE), 0);
    for (size_t i = VW_SAVE_SIZE; i < area.size(); ++i)
        EXPECT_EQ(area[i], 0xEE) << "byte " << i << " of the host's area written";
    EXPECT_EQ(bytes_of(*proc), before);
}

TEST(SaveArea, RoundTripLeavesEveryByteOfTheRecord) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    const Bytes before = bytes_of(*proc);
    uint8_t area[VW_SAVE_SIZE];
    VwGetData(area, proc.get());
    VwSetData(area, proc.get());
    EXPECT_EQ(bytes_of(*proc), before);
}

// A host area that differs from the record in one byte changes exactly that
// byte of the record; bytes of the host's buffer past 24 are not read.
TEST(SaveArea, SetDataChangesOnlyTheBytesThatDiffer) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    for (size_t changed = 0; changed < VW_SAVE_SIZE; ++changed) {
        SCOPED_TRACE("save area byte " + std::to_string(changed));
        // Taken anew each round because the record keeps the bytes changed in the rounds before.
        const Bytes before = bytes_of(*proc);
        std::array<uint8_t, 48> area;
        // The first 24 bytes equal the record's, and bytes 24 to 47 are then inverted, so a copy
        // longer than the save area would alter the record and show in changed_bytes.
        std::memcpy(area.data(), proc.get(), area.size());
        for (size_t i = VW_SAVE_SIZE; i < area.size(); ++i)
            area[i] = static_cast<uint8_t>(~area[i]);
        // XOR with a non-zero value changes the byte whatever it held: in the first round byte 0
        // goes from 0x0B to 0x51.
        area[changed] = static_cast<uint8_t>(area[changed] ^ 0x5A);
        VwSetData(area.data(), proc.get());
        EXPECT_EQ(changed_bytes(before, bytes_of(*proc)), std::vector<size_t>{changed});
    }
}

TEST(SaveArea, Byte11IsPageIndex) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    VevuSave area;
    VwGetData(&area, proc.get());
    const VevuSave old = area;
    // The pattern put (11 * 37 + 11) & 0xFF = 162 here, so 42 is a real change.
    reinterpret_cast<uint8_t *>(&area)[11] = 42;
    VwSetData(&area, proc.get());
    EXPECT_EQ(proc->save.page_index, 42);
    EXPECT_EQ(proc->save.page_used, old.page_used);
    EXPECT_EQ(proc->save.last_attr, old.last_attr);
}

class SuAlloc : public ::testing::TestWithParam<uint32_t> {};

// The allocator would hand out fresh pages already zeroed; a block that was
// dirtied and freed first makes a missing fill show.
TEST_P(SuAlloc, GivesAZeroFilledBlock) {
    const uint32_t size = GetParam();
    // malloc(0) may return null, which would trip the assertion below, so size 0 skips the
    // dirtying.
    if (size != 0) {
        void *dirty = std::malloc(size);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xCD, size);
        std::free(dirty);
    }
    auto *block = static_cast<uint8_t *>(SUAlloc(size, -1));
    ASSERT_NE(block, nullptr);
    EXPECT_GE(malloc_usable_size(block), size);
    // Counted first and asserted once, so a missing fill gives one failure rather than up to
    // 200000.
    size_t nonzero = 0;
    for (uint32_t i = 0; i < size; ++i)
        nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    std::free(block);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SuAlloc, ::testing::Values(0u, 1u, 24u, 1276u, 4096u, 200000u));

// The entry points with nothing to do read nothing they are given: called
// with the document's own record and reader as arguments, both stay byte for
// byte as they were and the host's file hears nothing.
struct NoOp {
    const char *name;
    // One signature for entry points that take different numbers of arguments; each lambda repeats
    // the two pointers as often as its call needs.
    std::function<void(void *reader, void *proc)> call;
};

class DoNothing : public ::testing::TestWithParam<NoOp> {};

TEST_P(DoNothing, LeavesRecordReaderAndFileAlone) {
    MockFile file(std::vector<uint8_t>(100, 7));
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    CharFile *reader = VwBlockToChar(file.block());
    ASSERT_NE(reader, nullptr);
    // Moves the reader off its start position, so that a call which reset it would show. The log
    // is cleared and the snapshots are taken after this, so the set-up does not count.
    ASSERT_EQ(VwCharSeek(reader, 40, 0), 0);
    file.log.clear();
    const Bytes proc_before = bytes_of(*proc);
    const Bytes reader_before = reader_state(*reader);

    GetParam().call(reader, proc.get());

    EXPECT_EQ(bytes_of(*proc), proc_before);
    EXPECT_EQ(reader_state(*reader), reader_before);
    EXPECT_TRUE(file.log.empty());
    VwCharToBlock(reader);
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, DoNothing,
    ::testing::Values(NoOp{"StreamClose", [](void *r, void *p) { VwStreamClose(r, p); }},
                      NoOp{"StreamReadRecord",
                           [](void *r, void *p) { VwStreamReadRecord(r, p, p); }},
                      NoOp{"DoSpecial", [](void *r, void *p) { VwDoSpecial(r, p, r, p, r, p); }},
                      NoOp{"GetSectionData", [](void *r, void *p) { VwGetSectionData(r, p); }},
                      NoOp{"SetSectionData", [](void *r, void *p) { VwSetSectionData(r, p); }}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
