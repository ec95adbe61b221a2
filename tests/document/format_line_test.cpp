// process_format: one format line, read from just after its mark, into
// line_spacing, the tab list and the right margin, with the bytes it reads
// added to page_used.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "doc_builder.h"
#include "record_view.h"
#include "session.h"

using namespace vw::test;

namespace {

constexpr uint8_t kA = 7;  // an attribute byte with no meaning in a format line

// The bytes without their last n.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t n) {
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(std::min(n, bytes.size())), bytes.end());
    return bytes;
}

std::vector<int> columns(int from, int to) {
    std::vector<int> out;
    for (int c = from; c <= to; ++c)
        out.push_back(c);
    return out;
}

struct FormatCase {
    const char *name;
    std::vector<uint8_t> line;  // from the mark (179) on; the file ends with it
    uint16_t spacing_before;
    int16_t used_before;
    uint16_t spacing;
    std::vector<int> tabs;
    int margin;
    int16_t used_after;
    std::optional<uint32_t> stops_at;  // reader position after, from the mark; unset where the input ends
};
// GoogleTest names a failing case by this, not by the bytes of the object.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class ProcessFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ProcessFormat, ParsesTheLine) {
    const FormatCase &c = GetParam();
    // Some text before the line, so that the parse starts where the reader
    // stands and not at the start of the file.
    const std::vector<uint8_t> before = {'a', 3, 'b', 3, 'c'};
    const uint32_t mark = static_cast<uint32_t>(before.size());
    std::vector<uint8_t> bytes(before.size() + c.line.size());
    std::copy(before.begin(), before.end(), bytes.begin());
    std::copy(c.line.begin(), c.line.end(), bytes.begin() + mark);
    Session s(bytes);
    VevuProc *p = s.proc;
    p->char_file = s.reader;
    VwCharSeek(s.reader, static_cast<int32_t>(mark + 1), 0);

    p->save.line_spacing = c.spacing_before;
    p->save.page_used = c.used_before;
    p->save.right_margin = 99;
    p->save.format_pos = 1234;
    p->ruler_pos = 5678;
    std::memset(p->tabs, 0xEE, sizeof p->tabs);
    for (size_t i = 0; i < sizeof p->tab_decimal; ++i)
        p->tab_decimal[i] = static_cast<uint8_t>(i & 1);

    ASSERT_EQ(process_format(p), 0);
    EXPECT_EQ(p->save.line_spacing, c.spacing);
    EXPECT_EQ(tab_list(p), c.tabs);
    EXPECT_EQ(p->save.right_margin, c.margin);
    EXPECT_EQ(p->save.page_used, c.used_after);
    if (c.stops_at) {
        EXPECT_EQ(VwCharTell(s.reader), mark + *c.stops_at);
    }

    // The marks belong to list positions and stay; the positions are the caller's.
    for (size_t i = 0; i < sizeof p->tab_decimal; ++i)
        EXPECT_EQ(p->tab_decimal[i], i & 1) << "tab_decimal[" << i << "]";
    EXPECT_EQ(p->save.format_pos, 1234u);
    EXPECT_EQ(p->ruler_pos, 5678u);
}

FormatLine line(char spacing, std::vector<int> stops, int margin, uint8_t attr = kPlain) {
    return {.spacing = spacing, .stops = std::move(stops), .margin = margin, .attr = attr};
}

// A line of p pairs that ends with its end mark adds 2 p - 1 (the mark is
// the caller's) and leaves the reader right after it.
FormatCase whole(const char *name, const FormatLine &l, uint16_t spacing_before, uint16_t spacing,
                 std::vector<int> tabs, int margin) {
    std::vector<uint8_t> b = l.bytes();
    return {name,    b,      spacing_before, 0, spacing, std::move(tabs), margin,
            static_cast<int16_t>(b.size() - 1), static_cast<uint32_t>(b.size())};
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProcessFormat,
    ::testing::Values(
        FormatCase{"Example",
                   {179, kA, '2', kA, 'x', kA, 'x', kA, 175, kA, 'x', kA, 174, kA},
                   240, 1, 480, {4}, 6, 14, 14},
        whole("Spacing1", line('1', {3}, 8), 720, 240, {3}, 8),
        whole("Spacing2", line('2', {3}, 8), 240, 480, {3}, 8),
        whole("Spacing3", line('3', {3}, 8), 240, 720, {3}, 8),
        whole("SpacingPlus", line('+', {3}, 8), 240, 360, {3}, 8),
        whole("SpacingH", line('H', {3}, 8), 240, 120, {3}, 8),
        whole("SpacingEquals", line('=', {3}, 8), 240, 600, {3}, 8),
        whole("SpacingQ", line('Q', {3}, 8), 240, 60, {3}, 8),
        whole("Spacing5KeepsPrevious", line('5', {3}, 8), 720, 720, {3}, 8),
        whole("SpacingLowerQKeepsPrevious", line('q', {3}, 8), 360, 360, {3}, 8),
        whole("SpacingTabMarkKeepsPrevious", line(static_cast<char>(175), {3}, 8), 600, 600, {3}, 8),
        // The spacing code 174 ends the line before any ruler column.
        FormatCase{"SpacingIsEndMark", {179, kA, 174, kA, 175, kA, 'x', kA, 174, kA},
                   480, 0, 480, {}, 1, 3, 4},
        FormatCase{"EndOfInputInPlaceOfSpacing", {179, kA}, 480, 10, 480, {}, 1, 13, std::nullopt},
        // Attribute bytes are read and dropped, whatever their value.
        whole("AttributesLikeMarks", line('2', {4, 7}, 12, 174), 240, 480, {4, 7}, 12),
        whole("AttributesLikeTabMarks", line('2', {4, 7}, 12, 175), 240, 480, {4, 7}, 12),
        whole("NoStops", line('1', {}, 40), 240, 240, {}, 40),
        whole("SixtyTabMarksFirstFiftyKept", line('1', columns(2, 61), 70), 240, 240, columns(2, 51), 70),
        whole("FiftyTabMarks", line('1', columns(10, 59), 60), 240, 240, columns(10, 59), 60),
        // Cut by the end of the input: the pair that is cut off still counts
        // its two bytes, but is no column.
        FormatCase{"CutAfterColumn9", cut(line('1', {4, 9}, 10).bytes(), 2), 240, 0, 240, {4, 9}, 9, 21,
                   std::nullopt},
        whole("EndMarkInColumn10", line('1', {4, 9}, 10), 240, 240, {4, 9}, 10),
        // The character byte of column 10 is read, its attribute is not.
        FormatCase{"CutInsideColumn10", cut(line('1', {4, 10}, 11).bytes(), 3), 240, 0, 240, {4, 10}, 10,
                   23, std::nullopt},
        whole("EndMarkInColumn254", line('1', {}, 254), 240, 240, {}, 254),
        whole("EndMarkInColumn255", line('1', {}, 255), 240, 240, {}, 255),
        whole("EndMarkInColumn256", line('1', {}, 256), 240, 240, {}, 255),
        whole("EndMarkInColumn300", line('1', {}, 300), 240, 240, {}, 255),
        // Stops beyond column 255 do not fit the byte-wide list.
        whole("TabMarksBeyond255Dropped", line('1', {3, 254, 255, 256, 300}, 310), 240, 240, {3, 254, 255},
              255),
        // Cut to a byte, 260 would come back as the stop 4 after 254.
        whole("TabMarkAt260Dropped", line('1', {3, 254, 260, 300}, 310), 240, 240, {3, 254}, 255),
        whole("SixtyTabMarksAcross255", line('1', columns(230, 289), 300), 240, 240, columns(230, 255), 255),
        // page_used is a 16-bit count.
        FormatCase{"PageUsedWraps",
                   {179, kA, '2', kA, 'x', kA, 'x', kA, 175, kA, 'x', kA, 174, kA},
                   240, 32760, 480, {4}, 6, static_cast<int16_t>(32760 + 13 - 65536), 14},
        FormatCase{"LongLineWraps", line('1', {}, 40000).bytes(), 240, 0, 240, {}, 255,
                   static_cast<int16_t>(80001 - 65536), 80002}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(ProcessFormatSequence, EachLineReplacesTheStops) {
    // Two lines one after the other on one reader: the second list replaces
    // the first entirely, also when it is shorter.
    std::vector<uint8_t> bytes = line('2', {3, 6, 9, 12}, 20).bytes();
    std::vector<uint8_t> second = line('Q', {5}, 8).bytes();
    bytes.insert(bytes.end(), second.begin(), second.end());
    Session s(bytes);
    VevuProc *p = s.proc;
    p->char_file = s.reader;
    p->save.page_used = 0;
    p->save.line_spacing = 240;
    VwCharSeek(s.reader, 1, 0);

    process_format(p);
    EXPECT_EQ(tab_list(p), (std::vector<int>{3, 6, 9, 12}));
    EXPECT_EQ(p->save.right_margin, 20);
    ASSERT_EQ(VwCharTell(s.reader), 42u);
    VwCharSeek(s.reader, 43, 0);
    process_format(p);
    EXPECT_EQ(tab_list(p), (std::vector<int>{5}));
    EXPECT_EQ(p->save.right_margin, 8);
    EXPECT_EQ(p->save.line_spacing, 60);
    EXPECT_EQ(p->save.page_used, 41 + 17);
}

}  // namespace
