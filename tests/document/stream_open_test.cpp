// Opening a document: the header check, the page table walk, the page list
// in page-number order with the cached positions, the default format line
// and the save area that the open leaves.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "doc_builder.h"
#include "record_view.h"
#include "session.h"

using namespace vw::test;

namespace {

// Many cases share this line, so its values turn up as plain numbers further down. Margin 30 makes
// 31 two-byte pairs, 62 bytes, which is why the page text placed after it starts at 3588 + 62 in
// the bad input cases. Another margin moves those expectations.
const FormatLine kDefaultLine{.spacing = '1', .stops = {5, 10}, .margin = 30};

// The text of the k-th page added in a case: k + 1 characters and a
// paragraph end, so that its length (2 k + 4) tells the pages apart.
Text page_text(int k) { return Text().chars(std::string(static_cast<size_t>(k) + 1, 'x')).para(); }
// Each character takes two bytes and the paragraph end two more: k = 0 gives 4 and k = 59 gives
// 122. No two pages share a length, so a page_len stored for the wrong page shows.
int16_t page_text_length(int k) { return static_cast<int16_t>(2 * k + 4); }

// The 14 bytes of a table entry, for tables that the walk meets in the data
// area (entry indices beyond the slot count).
std::vector<uint8_t> entry_bytes(const RawEntry &e) {
    // Bytes 4 to 7 are not written below and stay 0.
    std::vector<uint8_t> out(14, 0);
    // Stores the low byte first and works for negative values too: 456 becomes C8 01 and -1
    // becomes FF FF.
    auto put = [&out](size_t at, int16_t v) {
        out[at] = static_cast<uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    put(0, e.kind);
    put(2, e.number);
    put(8, e.offset_lo);
    // The position of the text is split over two signed fields and counts from the data area:
    // offset_lo + 256 * block. An offset_lo of -256 with block 3 therefore means 512.
    put(10, e.block);
    put(12, e.length);
    return out;
}

// The data-area offset at which the walk reads entry `index` of a 256-slot
// table when the index lies beyond the table.
uint32_t data_offset_of_entry(int index) { return 4 + 14 * static_cast<uint32_t>(index) - 3588; }

// A session whose record holds a pattern in every field that the open sets
// and a guard on the bytes that it must not touch.
struct Opening {
    // The scramble comes first and the guard last, so that the guard remembers the record exactly
    // as the open will find it. Anything written outside the document fields after this point
    // makes intact() fail.
    explicit Opening(const std::vector<uint8_t> &bytes) : session(bytes) {
        scramble_document_fields(session.proc);
        guard.emplace(session.proc);
    }
    int open(FilterInfo *info = nullptr, int32_t file_id = VW_VEVU_FILE_ID) {
        // Drops the calls logged while the session was set up, so that the read and seek counts
        // checked later belong to this open alone.
        session.file.log.clear();
        return VwStreamOpen(session.reader, file_id, 0, info, session.proc);
    }
    VevuProc *proc() { return session.proc; }
    // Where the next byte would be read. After a successful open this must be the start of the
    // first listed page, or 0 when there is no page.
    uint32_t position() { return VwCharTell(session.reader); }

    Session session;
    // Optional because the guard takes its copy of the record in its constructor and so can be
    // built only after the scramble. It keeps a plain pointer to the session's record, hence the
    // session is declared before it.
    std::optional<RecordGuard> guard;
};

// ---- The header ------------------------------------------------------------

struct HeaderCase {
    const char *name;
    int slots;                         // the table that the builder writes
    std::optional<int16_t> slot_value; // the header's slot_count, when not `slots`
    int result;
    // Compared only when the open succeeds; the rejected rows carry 0 as a filler. The value is 4
    // header bytes plus 14 per slot: 256 slots give 3588 and 130 give 1824.
    int16_t data_base;
};
// GoogleTest names a failing case by this, not by the bytes of the object.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

class StreamOpenHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(StreamOpenHeader, SlotCountSelectsTheDataArea) {
    const HeaderCase &c = GetParam();
    DocBuilder doc(c.slots);
    doc.default_format(kDefaultLine).page(1, page_text(0));
    // Changes the count in the header while the builder still writes a table of c.slots entries,
    // so the count is what the rejected rows differ in.
    if (c.slot_value)
        doc.slot_count(*c.slot_value);
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), c.result);
    if (c.result == 0) {
        EXPECT_EQ(o.proc()->data_base, c.data_base);
        // The start of the first page has to agree in three places: the cached position, the
        // resume position in the save area and the reader itself.
        EXPECT_EQ(o.proc()->page_start[0], built.page_offsets[0]);
        EXPECT_EQ(o.proc()->save.resume_pos, built.page_offsets[0]);
        EXPECT_EQ(o.position(), built.page_offsets[0]);
        EXPECT_EQ(default_tab_list(o.proc()), (std::vector<int>{5, 10}));
    } else {
        // Rejected on the two counts alone: nothing after them was read.
        EXPECT_EQ(o.position(), 4u);
    }
    // Checked for both outcomes: a rejected open must leave the bytes outside the document fields
    // alone as well.
    EXPECT_TRUE(o.guard->intact());
}

// The rejected counts lie close to the two accepted ones in value or in bytes. 257 has the high
// byte of 256, and -256 and 0 have its low byte, so a check that looked at one byte alone would
// let one of them through.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOpenHeader,
    ::testing::Values(HeaderCase{"slots256", 256, std::nullopt, 0, 3588},
                      HeaderCase{"slots130", 130, std::nullopt, 0, 1824},
                      HeaderCase{"slots0", 256, int16_t{0}, -1, 0},
                      HeaderCase{"slots128", 256, int16_t{128}, -1, 0},
                      HeaderCase{"slots255", 256, int16_t{255}, -1, 0},
                      HeaderCase{"slots257", 256, int16_t{257}, -1, 0},
                      HeaderCase{"slotsMinus256", 256, int16_t{-256}, -1, 0}),
    [](const auto &tp) { return std::string(tp.param.name); });

// ---- The page list -----------------------------------------------------------

struct PageCase {
    const char *name;
    std::function<void(DocBuilder &)> make;
    // An index of 0 cannot be listed, because 0 ends the list.
    std::vector<int> order;   // page_order before its 0: table indices
    std::vector<int> added;   // for each listed page, which page added (0, 1, ...) it is
};
// GoogleTest names a failing case by this, not by the bytes of the object.
void PrintTo(const PageCase &c, std::ostream *os) { *os << c.name; }

class StreamOpenPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(StreamOpenPages, ListsPagesInNumberOrder) {
    const PageCase &c = GetParam();
    DocBuilder doc;
    doc.default_format(kDefaultLine);
    c.make(doc);
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), 0);
    EXPECT_EQ(page_list(o.proc()), c.order);
    // The loop below walks added, so a row whose two lists differ in length would leave part of
    // the page list unchecked.
    ASSERT_EQ(c.order.size(), c.added.size());
    for (size_t n = 0; n < c.added.size(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n) + " of the list");
        // added[n] leads from the place in the list back to the order in which the case added its
        // pages, which is also the order of built.page_offsets.
        size_t k = static_cast<size_t>(c.added[n]);
        EXPECT_EQ(o.proc()->page_start[n], built.page_offsets[k]);
        EXPECT_EQ(o.proc()->page_len[n], page_text_length(c.added[n]));
    }
    // A row without pages would expect 0 here, the same result that NoPagesStillOpens checks.
    uint32_t first = c.added.empty() ? 0 : built.page_offsets[static_cast<size_t>(c.added[0])];
    EXPECT_EQ(o.proc()->save.resume_pos, first);
    EXPECT_EQ(o.position(), first);
    EXPECT_TRUE(o.guard->intact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOpenPages,
    ::testing::Values(
        PageCase{"ByNumberNotByEntry",
                 [](DocBuilder &d) {
                     // Entry 1 holds page number 2 and entry 2 holds page number 1. Sorted by
                     // number the list is 2, 1, whereas a list in table order would be 1, 2.
                     d.entry(0, {.kind = 5}).default_format_entry(3);
                     d.page(2, page_text(0), {.entry = 1}).page(1, page_text(1), {.entry = 2});
                     d.entry_count(4);
                 },
                 {2, 1},
                 {1, 0}},
        PageCase{"NumberAboveEntryCountNotListed",
                 [](DocBuilder &d) {
                     // The entry count limits the page numbers too. Entry 2 is inside the count of
                     // 4 and is examined, yet its page number 7 is above 4 and stays out of the
                     // list.
                     d.entry(0, {.kind = 5}).default_format_entry(3);
                     d.page(1, page_text(0), {.entry = 1}).page(7, page_text(1), {.entry = 2});
                     d.entry_count(4);
                 },
                 {1},
                 {0}},
        PageCase{"NumberEqualToEntryCountListed",
                 [](DocBuilder &d) {
                     // The limit is inclusive: with a count of 5, page 5 in entry 4 is listed and
                     // page 7 in entry 2 is not. The list gives entries 1 and 4, the first and the
                     // third page added.
                     d.default_format_entry(3);
                     d.page(1, page_text(0), {.entry = 1}).page(7, page_text(1), {.entry = 2});
                     d.page(5, page_text(2), {.entry = 4});
                     d.entry_count(5);
                 },
                 {1, 4},
                 {0, 2}},
        PageCase{"EntryZeroNeverAPage",
                 [](DocBuilder &d) {
                     // Entry 0 has the kind and number of a page, but listing it would put a 0 at
                     // the front of page_order, and the list would read as empty.
                     d.page(1, page_text(0), {.entry = 0}).page(2, page_text(1), {.entry = 2});
                 },
                 {2},
                 {1}},
        PageCase{"NumbersOutsideOneTo250PassedOver",
                 [](DocBuilder &d) {
                     // The pages go to entries 2 to 6 in this order. Numbers 0, -3 and 251 lie
                     // just outside the range or below it; 250 in entry 5 and 1 in entry 6 remain,
                     // which gives 6, 5. No entry_count call here: a small count would keep 250
                     // out.
                     d.page(0, page_text(0)).page(-3, page_text(1)).page(251, page_text(2));
                     d.page(250, page_text(3)).page(1, page_text(4));
                 },
                 {6, 5},
                 {4, 3}},
        PageCase{"SecondEntryOfAPageWins",
                 [](DocBuilder &d) {
                     // Page 3 stands in entries 2 and 3, and the later entry replaces the earlier
                     // one. With page 1 in entry 4 the list is 4, 3, so the duplicate takes no
                     // second place.
                     d.page(3, page_text(0)).page(3, page_text(1)).page(1, page_text(2));
                 },
                 {4, 3},
                 {2, 1}},
        PageCase{"OtherKindsPassedOver",
                 [](DocBuilder &d) {
                     // Numbers 1, 3 and 4 belong to entries of other kinds, so page 2 is the one
                     // page. It comes first in the list: a missing number leaves no gap.
                     d.page(2, page_text(0));
                     d.entry(3, entry_at(2, 1, 0, 10));    // kind 2
                     d.entry(4, entry_at(99, 3, 0, 10));   // kind 99 without 456
                     d.entry(5, entry_at(-1, 4, 0, 10));
                     d.entry_count(6);
                 },
                 {2},
                 {0}},
        PageCase{"IndexBeyond255NeverAPage",
                 // Entries 256 and 257 lie in the data area. Cut to a byte,
                 // 256 would read as "no page" and 257 as entry 1, the
                 // default format's.
                 [](DocBuilder &d) {
                     // The two explicit positions keep the real texts away from the first 28 bytes
                     // of the data area, where the two extra entries go.
                     d.default_format_at(1024);
                     d.page(1, page_text(0), {.at = 2048});
                     std::vector<uint8_t> fake = entry_bytes(entry_at(1, 2, 2048, 4));
                     std::vector<uint8_t> fake2 = entry_bytes(entry_at(1, 3, 2048, 4));
                     fake.insert(fake.end(), fake2.begin(), fake2.end());
                     // Entry 256 starts at 4 + 14 * 256 - 3588 = 0 in the data area and entry 257
                     // follows at 14. Their page numbers 2 and 3 are within the range and the
                     // count, so nothing but the index keeps them out of the list.
                     d.data(data_offset_of_entry(256), fake);
                     d.entry_count(258);
                 },
                 {2},
                 {0}}),
    [](const auto &tp) { return std::string(tp.param.name); });

class StreamOpenWalk : public ::testing::TestWithParam<int> {};

TEST_P(StreamOpenWalk, StaysInStepBeyondTheTable) {
    // The only default-format entry is the last one examined, read from the
    // data area: found only if the walk goes on to the entry count and every
    // entry before it took exactly 14 bytes.
    const int index = GetParam();
    // Differs from kDefaultLine in spacing, stops and margin, so the checks below cannot pass on
    // values from another line.
    FormatLine line{.spacing = '2', .stops = {7}, .margin = 20};
    DocBuilder doc;
    doc.without_default_format();
    doc.page(1, page_text(0), {.at = 4096});
    doc.data(2048, line.bytes());
    // Index 256 lands at data offset 0, 300 at 616 and 32766 at 455140, clear of the format line
    // at 2048 and the page text at 4096. A new index has to avoid these two as well.
    doc.data(data_offset_of_entry(index), entry_bytes(entry_at(99, 456, 2048)));
    // The count is one more than the last index, so that this entry is examined last. Index 32766
    // gives 32767, the largest count that an int16_t holds.
    doc.entry_count(static_cast<int16_t>(index + 1));
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), 0);
    EXPECT_EQ(default_tab_list(o.proc()), (std::vector<int>{7}));
    EXPECT_EQ(o.proc()->default_right_margin, 20);
    EXPECT_EQ(o.proc()->save.line_spacing, 480);
    EXPECT_EQ(page_list(o.proc()), (std::vector<int>{2}));
    EXPECT_EQ(o.position(), built.page_offsets[0]);
    EXPECT_TRUE(o.guard->intact());
}

INSTANTIATE_TEST_SUITE_P(LastEntry, StreamOpenWalk, ::testing::Values(256, 300, 32766));

TEST(StreamOpen, SecondDefaultFormatEntryWins) {
    DocBuilder doc;
    doc.default_format({.spacing = '2', .stops = {4}, .margin = 12});
    doc.page(1, page_text(0), {.at = 512});
    doc.data(1024, FormatLine{.spacing = '3', .stops = {6, 9}, .margin = 20}.bytes());
    // Entry 3 comes after the builder's own format entry 1. Stops, margin and spacing must all
    // come from this later line; a mix of the two lines would fail one of the checks.
    doc.entry(3, entry_at(99, 456, 1024));
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), 0);
    EXPECT_EQ(default_tab_list(o.proc()), (std::vector<int>{6, 9}));
    EXPECT_EQ(o.proc()->default_right_margin, 20);
    EXPECT_EQ(o.proc()->save.line_spacing, 720);
}

TEST(StreamOpen, SixtyPagesCacheTheFirstFifty) {
    // Numbers 60 down to 1 in entries 2 to 61: the list runs backwards
    // through the table.
    DocBuilder doc;
    doc.default_format(kDefaultLine);
    // Page k has number 60 - k and goes to entry k + 2. Place n of the list holds number n + 1,
    // which is page 59 - n in entry 61 - n: the list starts with entry 61 and ends with entry 2.
    for (int k = 0; k < 60; ++k)
        doc.page(60 - k, page_text(k));
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), 0);
    std::vector<int> expected;
    for (int n = 0; n < 60; ++n)
        expected.push_back(61 - n);
    EXPECT_EQ(page_list(o.proc()), expected);
    EXPECT_EQ(o.proc()->page_order[60], 0);
    // The list names all 60 pages, but positions and lengths are kept for the first 50. The last
    // cached place, n = 49, belongs to page k = 10 with length 24. The guard below shows a write
    // outside the document fields.
    for (int n = 0; n < VW_CACHED_PAGES; ++n) {
        SCOPED_TRACE("page " + std::to_string(n) + " of the list");
        EXPECT_EQ(o.proc()->page_start[n], built.page_offsets[static_cast<size_t>(59 - n)]);
        EXPECT_EQ(o.proc()->page_len[n], page_text_length(59 - n));
    }
    EXPECT_TRUE(o.guard->intact());
}

TEST(StreamOpen, HundredThirtySlotDocument) {
    DocBuilder doc(130);
    doc.default_format(kDefaultLine);
    // Page 1 is added second and so sits in entry 3, which puts 3 before 2 in the list. Its
    // position is counted from the smaller data base: 1824 + 700 = 2524. With the base of a
    // 256-slot table it would be 4288.
    doc.page(2, page_text(0)).page(1, page_text(1), {.at = 700});
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), 0);
    EXPECT_EQ(o.proc()->data_base, 1824);
    EXPECT_EQ(page_list(o.proc()), (std::vector<int>{3, 2}));
    EXPECT_EQ(o.proc()->page_start[0], 1824u + 700u);
    EXPECT_EQ(o.proc()->page_start[1], built.page_offsets[0]);
    EXPECT_EQ(o.position(), 1824u + 700u);
    EXPECT_EQ(default_tab_list(o.proc()), (std::vector<int>{5, 10}));
}

TEST(StreamOpen, NoPagesStillOpens) {
    DocBuilder doc;
    doc.default_format(kDefaultLine);
    Opening o(doc.build().bytes);

    ASSERT_EQ(o.open(), 0);
    EXPECT_EQ(o.proc()->page_order[0], 0);
    // The record was scrambled before the open, so these zeros show that the open stores them even
    // when it has no page to take them from.
    EXPECT_EQ(o.proc()->save.resume_pos, 0u);
    EXPECT_EQ(o.proc()->save.page_length, 0);
    EXPECT_EQ(o.position(), 0u);
    EXPECT_EQ(default_tab_list(o.proc()), (std::vector<int>{5, 10}));
    EXPECT_TRUE(o.guard->intact());
}

// ---- FilterInfo --------------------------------------------------------------

FilterInfo patterned_info() {
    // host_word must survive the open and flag must become 1. The name is filled without an ending
    // 0, so the 0 that the string comparison needs has to come from the open.
    FilterInfo info;
    info.host_word = 0xBEEF;
    info.flag = 0x7777;
    std::memset(info.name, 'Z', sizeof info.name);
    return info;
}

void expect_filled(const FilterInfo &info) {
    EXPECT_EQ(info.host_word, 0xBEEF);
    EXPECT_EQ(info.flag, 1);
    EXPECT_STREQ(info.name, "MultiMate Note");
    // 14 characters and the ending 0 make 15. The bytes from 15 on must still be Z, so an open
    // that padded the rest of the field with zeros would fail here.
    size_t used = std::strlen("MultiMate Note") + 1;
    for (size_t i = used; i < sizeof info.name; ++i)
        EXPECT_EQ(info.name[i], 'Z') << "name byte " << i;
}

class StreamOpenFileId : public ::testing::TestWithParam<int32_t> {};

TEST_P(StreamOpenFileId, EveryIdGetsTheOneKindName) {
    DocBuilder doc;
    doc.default_format(kDefaultLine).page(1, page_text(0));
    Opening o(doc.build().bytes);
    FilterInfo info = patterned_info();

    ASSERT_EQ(o.open(&info, GetParam()), 0);
    expect_filled(info);
}

// Zero, a negative id and the largest int32_t are included: the id neither changes the name nor
// makes the open fail.
INSTANTIATE_TEST_SUITE_P(Ids, StreamOpenFileId,
                         ::testing::Values(VW_VEVU_FILE_ID, 0, 0x0412, 0x1234, -1, 0x7FFFFFFF));

TEST(StreamOpen, InfoIsFilledBeforeTheHeaderIsChecked) {
    DocBuilder doc;
    doc.default_format(kDefaultLine).page(1, page_text(0)).slot_count(128);
    Opening o(doc.build().bytes);
    FilterInfo info = patterned_info();

    // A count of 128 is rejected, yet the caller still gets flag and name. Moving the header check
    // ahead of the filling would break this.
    ASSERT_EQ(o.open(&info), -1);
    expect_filled(info);
}

TEST(StreamOpen, NullInfoOpensAsWell) {
    DocBuilder doc;
    doc.default_format(kDefaultLine).page(1, page_text(0));
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(nullptr), 0);
    EXPECT_EQ(page_list(o.proc()), (std::vector<int>{2}));
    EXPECT_EQ(o.position(), built.page_offsets[0]);
}

// ---- The default format line and the save area ----------------------------

struct SpacingCase {
    char code;
    uint16_t line_spacing;
};
// GoogleTest names a failing case by this, not by the bytes of the object.
void PrintTo(const SpacingCase &c, std::ostream *os) { *os << '"' << c.code << '"'; }

class StreamOpenSpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(StreamOpenSpacing, DefaultFormatSetsLineSpacing) {
    DocBuilder doc;
    doc.default_format({.spacing = GetParam().code, .stops = {5}, .margin = 30});
    doc.page(1, page_text(0));
    Opening o(doc.build().bytes);

    ASSERT_EQ(o.open(), 0);
    EXPECT_EQ(o.proc()->save.line_spacing, GetParam().line_spacing);
}

// Code '5' shows that the digit is not simply multiplied by 240, which would give 1200. It and 'h'
// give 240, the same value that stands in the save area when a line is rejected at its mark.
INSTANTIATE_TEST_SUITE_P(Codes, StreamOpenSpacing,
                         ::testing::Values(SpacingCase{'2', 480}, SpacingCase{'Q', 60},
                                           SpacingCase{'5', 240}, SpacingCase{'h', 240}));

TEST(StreamOpen, SaveAreaAndRulerAfterOpen) {
    DocBuilder doc;
    doc.default_format({.spacing = '2', .stops = {5, 12, 33}, .margin = 40});
    // Page 1 is added second and at a position of its own, so its index 1 in built.page_offsets
    // differs from its place 0 in the list. Mixing up the two shows in resume_pos and page_length.
    doc.page(2, page_text(0)).page(1, page_text(1), {.at = 3000});
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), 0);
    const VevuProc *p = o.proc();
    const VevuSave &s = p->save;
    EXPECT_EQ(s.resume_pos, built.page_offsets[1]);
    EXPECT_EQ(s.mode_flags, 0);
    EXPECT_EQ(s.right_margin, 40);
    EXPECT_EQ(s.attr_flags, 0);
    EXPECT_EQ(s.char_height, 24);
    EXPECT_EQ(s.last_attr, 3);
    // This is the place in page_order, not the table index: the first page is entry 3 here, and
    // the value is still 0.
    EXPECT_EQ(s.page_index, 0);
    EXPECT_EQ(s.page_used, 0);
    EXPECT_EQ(s.page_length, page_text_length(1));
    EXPECT_EQ(s.font_index, 0);
    EXPECT_EQ(s.line_spacing, 480);
    EXPECT_EQ(s.format_pos, VW_NO_POS);

    EXPECT_EQ(p->char_file, o.session.reader);
    EXPECT_EQ(p->ruler_pos, VW_NO_POS);
    EXPECT_EQ(p->default_right_margin, 40);
    EXPECT_EQ(default_tab_list(p), (std::vector<int>{5, 12, 33}));
    // After the open the working tab list equals the default one, and ruler_pos and format_pos
    // both hold VW_NO_POS.
    EXPECT_EQ(tab_list(p), default_tab_list(p));
    // Checks every byte, not just those for the three stops, because the scramble left a pattern
    // in the whole array.
    for (size_t i = 0; i < sizeof p->tab_decimal; ++i)
        EXPECT_EQ(p->tab_decimal[i], 0) << "tab_decimal[" << i << "]";
    EXPECT_EQ(o.position(), built.page_offsets[1]);
    EXPECT_TRUE(o.guard->intact());

    // The next bytes read through the record are the first page's: "x" 3.
    EXPECT_EQ(get_int(o.proc()), 'x' | (3 << 8));
}

// ---- Rejections ----------------------------------------------------------------

struct RejectCase {
    const char *name;
    std::function<void(DocBuilder &)> make;
    // May be 0 as well: several rows come in pairs that differ in one detail, one rejected and one
    // accepted, so that the detail itself is shown to decide.
    int result;
};
// GoogleTest names a failing case by this, not by the bytes of the object.
void PrintTo(const RejectCase &c, std::ostream *os) { *os << c.name; }

class StreamOpenRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(StreamOpenRejects, ResultOfTheDocumentedChecks) {
    DocBuilder doc;
    doc.default_format(kDefaultLine);
    GetParam().make(doc);
    Opening o(doc.build().bytes);
    EXPECT_EQ(o.open(), GetParam().result);
    EXPECT_TRUE(o.guard->intact());
}

// The first two rows mark the edge of the count: 4 covers entries 0 to 3 and misses the format
// entry at 4, while 5 reaches it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOpenRejects,
    ::testing::Values(
        RejectCase{"FormatEntryAtEntryCount",
                   [](DocBuilder &d) { d.default_format_entry(4).page(1, page_text(0)).entry_count(4); },
                   -1},
        RejectCase{"FormatEntryBelowEntryCount",
                   [](DocBuilder &d) { d.default_format_entry(4).page(1, page_text(0)).entry_count(5); },
                   0},
        RejectCase{"NoFormatEntry",
                   [](DocBuilder &d) { d.without_default_format().page(1, page_text(0)); }, -1},
        RejectCase{"EntryCountZero",
                   [](DocBuilder &d) { d.page(1, page_text(0)).entry_count(0); }, -1},
        RejectCase{"EntryCountNegative",
                   [](DocBuilder &d) { d.page(1, page_text(0)).entry_count(-1); }, -1},
        RejectCase{"EntryCountMostNegative",
                   [](DocBuilder &d) { d.page(1, page_text(0)).entry_count(-32768); }, -1},
        RejectCase{"FormatTextWithoutMark",
                   [](DocBuilder &d) {
                       d.without_default_format().page(1, page_text(0), {.at = 0});
                       // This text and the one in the next row differ in their first byte alone,
                       // 178 against 179. The 179 is what the open accepts as the start of a
                       // format line.
                       d.data(600, {178, 3, '1', 3, 174, 3});
                       d.entry(1, entry_at(99, 456, 600));
                   },
                   -1},
        RejectCase{"FormatTextWithMark",
                   [](DocBuilder &d) {
                       d.without_default_format().page(1, page_text(0), {.at = 0});
                       d.data(600, {179, 3, '1', 3, 174, 3});
                       d.entry(1, entry_at(99, 456, 600));
                   },
                   0},
        RejectCase{"FormatBeyondEndOfFile",
                   [](DocBuilder &d) {
                       d.page(1, page_text(0));
                       // Entry 1 is examined and has the right kind and number, but its text lies
                       // past the end of the file, so no mark is found there.
                       d.entry(1, entry_at(99, 456, 60000));
                   },
                   -1}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(StreamOpen, RejectedFormatMarkKeepsWhatWasSet) {
    // Nothing set before the failing step is undone.
    DocBuilder doc;
    doc.without_default_format();
    doc.page(1, page_text(0), {.at = 0}).page(2, page_text(1), {.at = 100});
    // The text starts with 'A' where the mark should stand, so the open fails at the first byte of
    // the line, after the page list has been built.
    doc.data(600, {'A', 3, 174, 3});
    doc.entry(1, entry_at(99, 456, 600));
    Built built = doc.build();
    Opening o(built.bytes);

    ASSERT_EQ(o.open(), -1);
    const VevuSave &s = o.proc()->save;
    EXPECT_EQ(page_list(o.proc()), (std::vector<int>{2, 3}));
    EXPECT_EQ(s.resume_pos, built.page_offsets[0]);
    EXPECT_EQ(s.page_length, page_text_length(0));
    EXPECT_EQ(s.page_index, 0);
    // The value 240 is in place before the line is read, since this line was rejected before it
    // could give a spacing code.
    EXPECT_EQ(s.line_spacing, 240);
    EXPECT_EQ(s.page_used, 1);
    EXPECT_EQ(s.format_pos, VW_NO_POS);
    EXPECT_EQ(o.proc()->ruler_pos, VW_NO_POS);
    // The line starts at 600 in the data area and one byte of it was read. The reader stays behind
    // that byte and is not moved back to the first page, as it is after a successful open.
    EXPECT_EQ(o.position(), 3588u + 601u);
}

TEST(StreamOpen, ReopenAfterRejectionSetsEverythingAgain) {
    DocBuilder bad;
    bad.default_format(kDefaultLine).page(1, page_text(0)).entry_count(-1);
    DocBuilder good;
    good.default_format({.spacing = '3', .stops = {8}, .margin = 22}).page(1, page_text(2));
    Built built = good.build();

    // A plain session, without the scramble: the record goes into the second open with whatever
    // the rejected one left in it.
    Session s(bad.build().bytes);
    ASSERT_EQ(s.open(), -1);
    // The same record on a reader over the good document.
    MockFile other(built.bytes);
    CharFile *reader = VwBlockToChar(other.block());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(VwStreamOpen(reader, VW_VEVU_FILE_ID, 0, nullptr, s.proc), 0);
    // The record must follow the reader of the latest open, or later reads would go to the first
    // document.
    EXPECT_EQ(s.proc->char_file, reader);
    EXPECT_EQ(page_list(s.proc), (std::vector<int>{2}));
    EXPECT_EQ(tab_list(s.proc), (std::vector<int>{8}));
    EXPECT_EQ(s.proc->save.line_spacing, 720);
    EXPECT_EQ(VwCharTell(reader), built.page_offsets[0]);
    VwCharToBlock(reader);
}

// ---- Bad input -------------------------------------------------------------------

struct BadInputCase {
    const char *name;
    // A function, so that the bytes are built when the case runs and not when the cases are
    // registered.
    std::function<std::vector<uint8_t>()> bytes;
    int result;
    std::vector<int> order;
    // Runs in step with lengths, which the test indexes with the same n; both need the same number
    // of values.
    std::vector<uint32_t> starts;  // page_start of the listed pages (at most 50)
    std::vector<int16_t> lengths;  // page_len of the same
    std::function<void(const VevuProc *)> more;  // further checks, may be empty
};
// Gives GoogleTest the case name to print in place of the object's bytes.
void PrintTo(const BadInputCase &c, std::ostream *os) { *os << c.name; }

class StreamOpenBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(StreamOpenBadInput, FinishesInsideTheRecordWithTheDocumentedResult) {
    const BadInputCase &c = GetParam();
    std::vector<uint8_t> bytes = c.bytes();
    // Reads the count from header bytes 2 and 3, low byte first, to work out the call limits
    // below. Input shorter than the header counts as -1, which allows for no entries.
    int16_t entry_count = static_cast<int16_t>(bytes.size() >= 4 ? bytes[2] | (bytes[3] << 8) : -1);
    Opening o(bytes);

    ASSERT_EQ(o.open(), c.result);
    const VevuProc *p = o.proc();
    EXPECT_TRUE(o.guard->intact());
    EXPECT_EQ(page_list(p), c.order);
    for (size_t n = 0; n < c.starts.size(); ++n) {
        EXPECT_EQ(p->page_start[n], c.starts[n]) << "page " << n;
        EXPECT_EQ(p->page_len[n], c.lengths[n]) << "page " << n;
    }
    // A rejected open may stop before the tab lists are stored, and they would then still hold the
    // pattern.
    if (c.result == 0) {
        EXPECT_EQ(tab_list(p), default_tab_list(p));
        // Two lists that both lack their 0 could still compare equal above, each with the extra
        // -1, so the ending 0 is looked for separately.
        EXPECT_NE(std::memchr(p->tabs, 0, sizeof p->tabs), nullptr);
        EXPECT_NE(std::memchr(p->default_tabs, 0, sizeof p->default_tabs), nullptr);
    }
    // Asked for after a rejection too: even a negative entry count must leave an ended, empty page
    // list.
    EXPECT_NE(std::memchr(p->page_order, 0, sizeof p->page_order), nullptr);
    if (c.more)
        c.more(p);

    // The walk takes at most ten bytes per entry, and past the end of the
    // file each byte costs the reader at most one host read; the rest (the
    // header, the positions of at most 50 pages, one format line) is bounded.
    size_t entries = static_cast<size_t>(std::max<int>(entry_count, 0));
    // For the 40-byte file with 32767 entries this is 327670 + 300 + 20 + 64 = 328054 reads. The
    // seek limit allows one per entry, so work that grows faster than the count fails.
    size_t bound = 10 * entries + 6 * VW_CACHED_PAGES + bytes.size() / 2 + 64;
    EXPECT_LE(o.session.file.count(FileCall::read), bound);
    EXPECT_LE(o.session.file.count(FileCall::seek), entries + VW_CACHED_PAGES + 8);
}

// The format line stands in entry 1 and the page in entry 2, so the count decides whether the walk
// reaches them.
std::vector<uint8_t> plain_document(int16_t entry_count) {
    DocBuilder doc;
    doc.default_format(kDefaultLine).page(1, page_text(0)).entry_count(entry_count);
    return doc.build().bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOpenBadInput,
    ::testing::Values(
        BadInputCase{"LargestEntryCount", [] { return plain_document(32767); }, 0, {2},
                     {3588 + 62}, {4}, {}},
        BadInputCase{"EntryCount1000", [] { return plain_document(1000); }, 0, {2}, {3588 + 62}, {4}, {}},
        BadInputCase{"NegativeEntryCount", [] { return plain_document(-2); }, -1, {}, {}, {}, {}},
        BadInputCase{"NegativeOffsetsAndLengths",
                     [] {
                         DocBuilder doc;
                         doc.default_format(kDefaultLine).default_format_at(512);
                         // 3588 + 3 * 256 - 256: the default format line at 512.
                         doc.entry(1, {.kind = 99, .number = 456, .offset_lo = -256, .block = 3});
                         // Position 3588 - 100 = 3488 lies inside the table, and the length is
                         // negative. The open stores both as they are and still returns 0, since
                         // it does not read page text.
                         doc.entry(2, {.kind = 1, .number = 1, .offset_lo = -100, .block = 0, .length = -5});
                         // Both parts are signed: 300 - 256 = 44, so the page starts at 3632.
                         doc.entry(3, {.kind = 1, .number = 2, .offset_lo = 300, .block = -1, .length = 7});
                         // The lowest block gives 3588 - 8388608, which wraps to 4286582276 as a
                         // uint32_t. The expected value is cast in the same way.
                         doc.entry(4, {.kind = 1, .number = 3, .offset_lo = 0, .block = -32768,
                                       .length = -32768});
                         return doc.build().bytes;
                     },
                     0,
                     {2, 3, 4},
                     {3488, 3632, static_cast<uint32_t>(3588 - 8388608)},
                     {-5, 7, -32768},
                     [](const VevuProc *p) {
                         EXPECT_EQ(p->save.resume_pos, 3488u);
                         EXPECT_EQ(p->save.page_length, -5);
                         EXPECT_EQ(p->default_right_margin, 30);
                     }},
        BadInputCase{"FormatAtNegativeOffset",
                     [] {
                         DocBuilder doc;
                         doc.default_format(kDefaultLine).page(1, page_text(0));
                         // Block -20 means 3588 - 5120, before the start of the file, so the mark
                         // cannot be found. The page list is complete by then and is still
                         // checked.
                         doc.entry(1, {.kind = 99, .number = 456, .offset_lo = 0, .block = -20});
                         return doc.build().bytes;
                     },
                     -1,
                     {2},
                     {3588 + 62},
                     {4},
                     {}},
        BadInputCase{"TableCutByEndOfFile",
                     // Entry 2's position fields lie past the end: read as -1.
                     [] {
                         std::vector<uint8_t> b = plain_document(10);
                         // 40 bytes end inside entry 2, which runs from 32 to 45. Its kind and
                         // number are still there, so page 1 is listed; offset, block and length
                         // read as -1, giving 3588 - 256 - 1 = 3331. The format line itself is cut
                         // off, hence the rejection.
                         b.resize(40);
                         return b;
                     },
                     -1,
                     {2},
                     {static_cast<uint32_t>(3588 - 256 - 1)},
                     {-1},
                     [](const VevuProc *p) {
                         EXPECT_EQ(p->save.resume_pos, static_cast<uint32_t>(3588 - 256 - 1));
                         EXPECT_EQ(p->save.page_length, -1);
                     }},
        BadInputCase{"TableCutByEndOfFileLargestCount",
                     [] {
                         std::vector<uint8_t> b = plain_document(32767);
                         // The same cut with the largest count: the walk now runs past the end of
                         // the file for more than 32000 entries, which puts the call limits to the
                         // test.
                         b.resize(40);
                         return b;
                     },
                     -1,
                     {2},
                     {static_cast<uint32_t>(3588 - 256 - 1)},
                     {-1},
                     {}},
        BadInputCase{"OnlyTheHeader",
                     [] { return std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x7F}; }, -1, {}, {}, {}, {}},
        BadInputCase{"DefaultFormatNeverEnds",
                     // The default format line is the file's last bytes and
                     // lacks its end mark.
                     [] {
                         DocBuilder doc;
                         doc.default_format({.spacing = '2', .stops = {4, 9}, .margin = 12});
                         doc.default_format_at(1000);
                         doc.page(1, page_text(0), {.at = 0});
                         std::vector<uint8_t> b = doc.build().bytes;
                         // The line has 13 pairs, 0 to 12, and the last one is its end mark.
                         // Without it the open still succeeds and takes the last column present,
                         // 11, as the margin.
                         b.resize(b.size() - 2);
                         return b;
                     },
                     0,
                     {2},
                     {3588},
                     {4},
                     [](const VevuProc *p) {
                         EXPECT_EQ(default_tab_list(p), (std::vector<int>{4, 9}));
                         EXPECT_EQ(p->default_right_margin, 11);
                         EXPECT_EQ(p->save.right_margin, 11);
                         EXPECT_EQ(p->save.line_spacing, 480);
                         EXPECT_EQ(p->save.page_used, 0);
                         EXPECT_EQ(p->save.resume_pos, 3588u);
                     }},
        BadInputCase{"DefaultFormatNeverEndsLargestCount",
                     [] {
                         DocBuilder doc;
                         doc.default_format({.spacing = '1', .stops = {3}, .margin = 300});
                         doc.page(1, page_text(0), {.at = 2000});
                         doc.entry_count(32767);
                         std::vector<uint8_t> b = doc.build().bytes;
                         // The page at 2000 is cut off as well, but its position and length come
                         // from the table, which is complete, so they are still cached.
                         b.resize(3588 + 100);  // inside the default format line
                         return b;
                     },
                     0,
                     {2},
                     {3588 + 2000},
                     {4},
                     [](const VevuProc *p) {
                         // Pairs 0 to 49 are in the file: columns up to 49.
                         EXPECT_EQ(p->default_right_margin, 49);
                         EXPECT_EQ(default_tab_list(p), (std::vector<int>{3}));
                     }}),
    [](const auto &tp) { return std::string(tp.param.name); });

}  // namespace
