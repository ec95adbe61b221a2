// Installing output routines, the section call, the routine table and the
// binding of a document to the host's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "doc_builder.h"
#include "mock_file.h"
#include "record_probe.h"
#include "session.h"

using namespace vw::test;

namespace {

struct ProcDeleter {
    void operator()(VevuProc *p) const { VwFreeProc(p); }
};
using ProcPtr = std::unique_ptr<VevuProc, ProcDeleter>;

ProcPtr patterned_proc() {
    ProcPtr proc(VwAllocProc());
    if (proc)
        fill_pattern(proc.get());
    return proc;
}

// The ids in slot order: 1 to 13, then 15, 16, 14, then 17 to 65.
std::vector<int> ids_in_slot_order() {
    // The position in this list is the slot number. Slots 0 to 12 hold ids 1 to 13, slot 13 holds
    // 15, slot 14 holds 16, slot 15 holds 14, and from slot 16 on the id is the slot plus 1, up to
    // id 65 in slot 64.
    std::vector<int> ids;
    for (int id = 1; id <= 13; ++id)
        ids.push_back(id);
    ids.insert(ids.end(), {15, 16, 14});
    for (int id = 17; id <= 65; ++id)
        ids.push_back(id);
    return ids;
}

// Half-open, to match slot_bytes: with 8-byte pointers slot 0 covers bytes 1004 to 1011, and 1012
// already belongs to slot 1.
bool inside(size_t byte, std::pair<size_t, size_t> range) {
    return byte >= range.first && byte < range.second;
}

// ---- VwSetSoRtn ------------------------------------------------------------

TEST(SetSoRtn, EachIdFillsItsOwnSlotAndNothingElse) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    const std::vector<int> ids = ids_in_slot_order();
    ASSERT_EQ(ids.size(), 65u);
    for (int slot = 0; slot < SO_SLOT_COUNT; ++slot) {
        const int id = ids[static_cast<size_t>(slot)];
        SCOPED_TRACE("id " + std::to_string(id));
        const Bytes before = bytes_of(*proc);
        // recorders() is indexed by id, not by slot: for slot 13 the id is 15 and the routine is
        // recorders()[14].
        VwSetSoRtn(static_cast<int16_t>(id), recorders()[static_cast<size_t>(id - 1)], proc.get());
        EXPECT_EQ(slot_routine(proc.get(), slot), recorders()[static_cast<size_t>(id - 1)]);
        for (size_t byte : changed_bytes(before, bytes_of(*proc)))
            EXPECT_TRUE(inside(byte, slot_bytes(slot))) << "byte " << byte << " changed";
    }
    // All installed: every slot holds the routine of the id it stands for.
    for (int slot = 0; slot < SO_SLOT_COUNT; ++slot)
        EXPECT_EQ(slot_routine(proc.get(), slot),
                  recorders()[static_cast<size_t>(ids[static_cast<size_t>(slot)] - 1)])
            << "slot " << slot;
}

TEST(SetSoRtn, Id14FillsSlot15) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    // The test above relies on ids_in_slot_order; this one states the odd pairing in plain
    // numbers, so a mistake in that list cannot hide it.
    VwSetSoRtn(14, recorders()[13], proc.get());
    EXPECT_EQ(slot_routine(proc.get(), 15), recorders()[13]);
}

class SetSoRtnOutOfRange : public ::testing::TestWithParam<int16_t> {};

TEST_P(SetSoRtnOutOfRange, ChangesNothing) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    const Bytes before = bytes_of(*proc);
    // Tried with a routine and with null, since null is replaced by SODummy for a valid id and
    // must not be stored here in that form either.
    VwSetSoRtn(GetParam(), recorders()[0], proc.get());
    VwSetSoRtn(GetParam(), nullptr, proc.get());
    EXPECT_EQ(bytes_of(*proc), before);
}

INSTANTIATE_TEST_SUITE_P(Ids, SetSoRtnOutOfRange,
                         ::testing::Values(int16_t{0}, int16_t{66}, int16_t{-1}, int16_t{67},
                                           int16_t{-64}, int16_t{-65}, int16_t{32767},
                                           int16_t{-32768}));

class SetSoRtnNull : public ::testing::TestWithParam<int16_t> {};

TEST_P(SetSoRtnNull, StoresSODummy) {
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    const int16_t id = GetParam();
    const std::vector<int> ids = ids_in_slot_order();
    // The index of the id in the list is its slot: 14 gives 15, 26 gives 25. An id not in the list
    // would give 65, one past the last slot, so the parameters must stay within 1 to 65.
    const int slot = static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    VwSetSoRtn(id, recorders()[static_cast<size_t>(id - 1)], proc.get());
    VwSetSoRtn(id, nullptr, proc.get());
    EXPECT_EQ(slot_routine(proc.get(), slot), dummy());
}

INSTANTIATE_TEST_SUITE_P(Ids, SetSoRtnNull,
                         ::testing::Values(int16_t{13}, int16_t{1}, int16_t{14}, int16_t{26},
                                           int16_t{65}));

// ---- VwStreamSection -------------------------------------------------------

class Bound : public ::testing::Test {
protected:
    // Order matters. VwLocalUp resets every slot to SODummy, so routines are installed after it,
    // in the test body. out_calls() is one static list that outlives each test, so it is cleared
    // here along with the file's log, leaving only what the test itself causes.
    void SetUp() override {
        proc = patterned_proc();
        ASSERT_NE(proc, nullptr);
        VwLocalUp(file.block(), &reader, proc.get());
        ASSERT_NE(reader, nullptr);
        VwSetUser(0x11223344u, 0xAABBCCDDu, proc.get());
        out_calls().clear();
        file.log.clear();
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so reader may still be null.
    void TearDown() override {
        BlockFile *back = nullptr;
        if (reader != nullptr)
            VwLocalDown(reader, &back, nullptr);
    }
    void install_all() {
        for (int id = 1; id <= SO_ID_LAST; ++id)
            VwSetSoRtn(static_cast<int16_t>(id), recorders()[static_cast<size_t>(id - 1)],
                       proc.get());
    }

    // Declared first and so destroyed last: the reader works over this file's block, and TearDown
    // takes the reader down before any member goes.
    MockFile file{std::vector<uint8_t>(64, 1)};
    ProcPtr proc;
    CharFile *reader = nullptr;
};

TEST_F(Bound, StreamSectionCallsSoSectionOnceWithZeroAndTheUserWords) {
    install_all();
    const Bytes before = bytes_of(*proc);
    EXPECT_EQ(VwStreamSection(reader, proc.get()), 0);
    // Comparing the whole list checks the number of calls too: a second call, or a call through
    // another slot's recorder, would add an entry.
    EXPECT_EQ(out_calls(), (std::vector<OutCall>{{SO_SECTION, 0, 0x11223344u, 0xAABBCCDDu}}));
    EXPECT_EQ(bytes_of(*proc), before);
    EXPECT_TRUE(file.log.empty());

    // New user words go with the next call.
    out_calls().clear();
    VwSetUser(5, 6, proc.get());
    EXPECT_EQ(VwStreamSection(reader, proc.get()), 0);
    EXPECT_EQ(out_calls(), (std::vector<OutCall>{{SO_SECTION, 0, 5, 6}}));
}

TEST_F(Bound, StreamSectionWithoutARoutineDoesNothing) {
    install_all();
    // Just this slot goes back to SODummy. The others keep their recorders, so a call that went
    // through a wrong slot would show in out_calls().
    VwSetSoRtn(SO_SECTION, nullptr, proc.get());
    const Bytes before = bytes_of(*proc);
    EXPECT_EQ(VwStreamSection(reader, proc.get()), 0);
    EXPECT_TRUE(out_calls().empty());
    EXPECT_EQ(bytes_of(*proc), before);
    EXPECT_TRUE(file.log.empty());
}

// A host may give its section routine a result; the filter's own result is
// 0 whatever that routine leaves in the result register.
int32_t section_answer = 0;
int section_calls = 0;
int32_t section_with_result(int32_t, uint32_t, uint32_t) {
    ++section_calls;
    return section_answer;
}

TEST_F(Bound, StreamSectionReturnsZeroWhateverTheRoutineReturns) {
    VwSetSoRtn(SO_SECTION, reinterpret_cast<VwRoutine>(&section_with_result), proc.get());
    for (int32_t answer : {0, 1, -1, 2, 0x7FFFFFFF}) {
        section_answer = answer;
        section_calls = 0;
        EXPECT_EQ(VwStreamSection(reader, proc.get()), 0) << "routine answered " << answer;
        EXPECT_EQ(section_calls, 1);
    }
}

// ---- VwLocalUp / VwLocalDown -----------------------------------------------

TEST(LocalUp, ResetsEverySlotToSODummyAndLeavesTheRestOfTheRecord) {
    MockFile file(std::vector<uint8_t>(10, 9));
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    // Every slot gets a routine other than SODummy first, so a slot the reset missed would show.
    for (int id = 1; id <= SO_ID_LAST; ++id)
        VwSetSoRtn(static_cast<int16_t>(id), recorders()[static_cast<size_t>(id - 1)], proc.get());
    const Bytes before = bytes_of(*proc);

    CharFile *reader = reinterpret_cast<CharFile *>(&file);  // overwritten by LocalUp
    VwLocalUp(file.block(), &reader, proc.get());
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(static_cast<void *>(reader), static_cast<void *>(&file));

    for (int slot = 0; slot < SO_SLOT_COUNT; ++slot)
        EXPECT_EQ(slot_routine(proc.get(), slot), dummy()) << "slot " << slot;
    // The one range that may change is the whole slot table, from the start of slot 0 to the end
    // of slot 64: bytes 1004 to 1523 with 8-byte pointers.
    const auto routines = std::make_pair(slot_bytes(0).first, slot_bytes(64).second);
    for (size_t byte : changed_bytes(before, bytes_of(*proc)))
        EXPECT_TRUE(inside(byte, routines)) << "byte " << byte << " changed";

    // A fresh reader over the host's file, made without a host call.
    EXPECT_EQ(reader->block_file, file.block());
    EXPECT_EQ(VwCharTell(reader), 0u);
    EXPECT_TRUE(file.log.empty());

    const Bytes after_up = bytes_of(*proc);
    BlockFile *back = nullptr;
    // The record is passed here, whereas the other tests pass null; in both cases the block file
    // comes back through the second argument.
    VwLocalDown(reader, &back, proc.get());
    EXPECT_EQ(back, file.block());
    EXPECT_EQ(bytes_of(*proc), after_up);
    EXPECT_TRUE(file.log.empty()) << "the host's file is neither read nor closed";
    EXPECT_EQ(file.closed, 0);
}

TEST(LocalUp, BindsAFreshReaderEachTime) {
    MockFile file(std::vector<uint8_t>(3000, 4));
    ProcPtr proc = patterned_proc();
    ASSERT_NE(proc, nullptr);
    CharFile *first = nullptr;
    VwLocalUp(file.block(), &first, proc.get());
    ASSERT_NE(first, nullptr);
    // Leaves the first reader at 2500 of 3000 bytes, so a second reader that took over its
    // position would not report 0.
    ASSERT_EQ(VwCharSeek(first, 2500, 0), 0);
    VwSetSoRtn(SO_CHAR, recorders()[0], proc.get());
    BlockFile *back = nullptr;
    VwLocalDown(first, &back, nullptr);
    ASSERT_EQ(back, file.block());

    CharFile *second = nullptr;
    VwLocalUp(back, &second, proc.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(VwCharTell(second), 0u);
    EXPECT_EQ(slot_routine(proc.get(), 0), dummy()) << "routines installed before are lost";
    VwLocalDown(second, &back, nullptr);
    EXPECT_EQ(back, file.block());
}

// ---- VwGetRtns -------------------------------------------------------------

void canary_routine() {}

class GetRtns : public ::testing::TestWithParam<uint16_t> {};

TEST_P(GetRtns, FillsTheDocumentedSlots) {
    const uint16_t count = GetParam();
    const VwRoutine canary = &canary_routine;
    std::array<VwRoutine, 41> table;
    // The canary is neither null nor an entry point, so a slot written with null (15 and 16) can
    // be told from a slot left alone.
    table.fill(canary);
    VwGetRtns(table.data(), count);

    auto as = [](auto fn) { return reinterpret_cast<VwRoutine>(fn); };
    const std::array<VwRoutine, 18> expected = {
        as(&VwStreamOpen), as(&VwStreamSection),   as(&VwStreamRead),  as(&VwStreamTell),
        as(&VwStreamSeek), as(&VwGetInfo),         as(&VwGetData),     as(&VwSetData),
        as(&VwLocalUp),    as(&VwLocalDown),       as(&VwAllocProc),   as(&VwFreeProc),
        as(&VwSetUser),    as(&VwSetSoRtn),        as(&VwStreamClose), nullptr,
        nullptr,           as(&VwStreamReadRecord)};
    for (size_t slot = 0; slot < expected.size(); ++slot)
        EXPECT_EQ(table[slot], expected[slot]) << "slot " << slot;
    // The count is expected to be taken as unsigned: 0x8000 read as a signed 16-bit value would be
    // -32768, below 19, and slot 18 would stay unfilled.
    EXPECT_EQ(table[18], count >= 19 ? as(&VwDoSpecial) : canary) << "slot 18";
    for (size_t slot = 19; slot < table.size(); ++slot)
        EXPECT_EQ(table[slot], canary) << "slot " << slot << " written";
}

// The 18 first slots are written whatever the count says.
INSTANTIATE_TEST_SUITE_P(SlotCounts, GetRtns,
                         ::testing::Values(uint16_t{0}, uint16_t{1}, uint16_t{17}, uint16_t{18},
                                           uint16_t{19}, uint16_t{20}, uint16_t{40},
                                           uint16_t{0x8000}, uint16_t{0xFFFF}));

TEST(GetRtns, TableEntriesAreCallable) {
    std::array<VwRoutine, 19> table{};
    VwGetRtns(table.data(), 19);
    uint16_t size = 0;
    // Each entry is cast back to its real function type before the call; calling through VwRoutine
    // itself would be undefined behaviour.
    EXPECT_EQ(reinterpret_cast<VwGetInfoFn>(table[VW_RTN_GET_INFO])(&size, 1, 0), 1);
    EXPECT_EQ(size, 24);
    VevuProc *proc = reinterpret_cast<VwAllocProcFn>(table[VW_RTN_ALLOC_PROC])();
    ASSERT_NE(proc, nullptr);
    reinterpret_cast<VwSetUserFn>(table[VW_RTN_SET_USER])(7, 8, proc);
    EXPECT_EQ(proc->user1, 7u);
    EXPECT_EQ(proc->user2, 8u);
    reinterpret_cast<VwFreeProcFn>(table[VW_RTN_FREE_PROC])(proc);
}

}  // namespace

// ---- Slots that hold SODummy during a read -------------------------------

namespace {

bool has_line(const std::vector<std::string> &lines, const std::string &prefix) {
    // rfind with position 0 matches at the start of the line alone. The prefix may end inside a
    // word: a bare CHAR would also find CHAR_HEIGHT, so the callers add the character code.
    return std::any_of(lines.begin(), lines.end(),
                       [&prefix](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

// A slot that holds SODummy is not called, and a break without a routine is
// answered with 1: each read still ends at the next paragraph end.
TEST(DummySlots, AreSkippedAndABreakWithoutARoutineEndsTheRead) {
    DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = {5}, .margin = 10});
    // A to D appear in the log as CHAR 65 to CHAR 68, two per paragraph, so the codes tell which
    // paragraph a read covered.
    doc.page(1, Text().chars("AB").para().chars("CD").para());
    Session s(doc.build().bytes);
    ASSERT_EQ(s.open(), 0);
    // Null puts SODummy into these two slots; the session's other routines stay in place, which
    // the CHAR_HEIGHT check below confirms.
    VwSetSoRtn(SO_BREAK, nullptr, s.proc);
    VwSetSoRtn(SO_FONT, nullptr, s.proc);

    const auto first = s.read();
    EXPECT_TRUE(has_line(first, "CHAR 65"));
    EXPECT_TRUE(has_line(first, "CHAR 66"));
    EXPECT_FALSE(has_line(first, "CHAR 67")) << "the read ended at the first paragraph end";
    EXPECT_FALSE(has_line(first, "BREAK"));
    EXPECT_FALSE(has_line(first, "FONT"));
    EXPECT_TRUE(has_line(first, "CHAR_HEIGHT")) << "installed routines are still called";

    // Goes on from where the first read stopped; CHAR 65 showing up again would mean it had
    // started over.
    const auto second = s.read();
    EXPECT_TRUE(has_line(second, "CHAR 67"));
    EXPECT_TRUE(has_line(second, "CHAR 68"));
    EXPECT_FALSE(has_line(second, "CHAR 65"));
}

}  // namespace
