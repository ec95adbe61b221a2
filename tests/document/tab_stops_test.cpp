// find_tabstop, put_ruler and put_tabstops on a record whose tab list is set
// directly, with the output calls recorded as trace lines.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "record_view.h"
#include "session.h"

using namespace vw::test;

namespace {

// A record routed to a trace, with no document behind it.
struct Ruler {
    Ruler(const std::vector<int> &stops, int margin, std::vector<uint8_t> marks = {}) : s(std::vector<uint8_t>{}) {
        load_tabs(s.proc, stops);
        s.proc->save.right_margin = static_cast<uint8_t>(margin);
        s.proc->save.line_spacing = 240;
        // Past the list the marks have no meaning; a pattern there shows a
        // write beyond the list.
        std::memset(s.proc->tab_decimal, 9, sizeof s.proc->tab_decimal);
        for (size_t i = 0; i < stops.size(); ++i)
            s.proc->tab_decimal[i] = i < marks.size() ? marks[i] : 0;
    }
    std::vector<int> marks(size_t n) const {
        return std::vector<int>(s.proc->tab_decimal, s.proc->tab_decimal + n);
    }
    Session s;
};

// ---- find_tabstop ----------------------------------------------------------

struct FindCase {
    const char *name;
    std::vector<int> stops;
    int margin;
    int16_t column;
    int16_t mode;
    int16_t found;
    std::vector<int> marks;  // tab_decimal of the stops afterwards
};
void PrintTo(const FindCase &c, std::ostream *os) { *os << c.name; }

class FindTabstop : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTabstop, FirstStopAtOrAfterTheColumnBeforeTheMargin) {
    const FindCase &c = GetParam();
    Ruler r(c.stops, c.margin);
    int16_t found = 1234;
    ASSERT_EQ(find_tabstop(c.column, &found, c.mode, r.s.proc), 0);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(r.marks(c.stops.size()), c.marks);
    EXPECT_EQ(r.s.proc->tab_decimal[c.stops.size()], 9);
    EXPECT_EQ(tab_list(r.s.proc), c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTabstop,
    ::testing::Values(
        FindCase{"Column0", {4, 10}, 20, 0, 0, 4, {0, 0}},
        FindCase{"StopAtTheColumnCounts", {4, 10}, 20, 4, 0, 4, {0, 0}},
        FindCase{"Column5", {4, 10}, 20, 5, 0, 10, {0, 0}},
        FindCase{"Column10", {4, 10}, 20, 10, 0, 10, {0, 0}},
        FindCase{"PastTheLastStop", {4, 10}, 20, 11, 0, -1, {0, 0}},
        FindCase{"NegativeColumn", {4, 10}, 20, -7, 0, 4, {0, 0}},
        FindCase{"ColumnBeyondAnyStop", {4, 10}, 20, 300, 0, -1, {0, 0}},
        FindCase{"StopAtTheMarginIsNone", {4, 20}, 20, 5, 0, -1, {0, 0}},
        FindCase{"StopAtTheMarginNotMarked", {4, 20}, 20, 5, 1, -1, {0, 0}},
        FindCase{"StopBeyondTheMarginIsNone", {4, 10}, 8, 5, 0, -1, {0, 0}},
        FindCase{"DecimalMarksTheFoundStop", {4, 10}, 20, 5, 1, 10, {0, 1}},
        FindCase{"DecimalMarksTheFirstStop", {4, 10}, 20, 0, 1, 4, {1, 0}},
        FindCase{"DecimalPastTheLastStopMarksNothing", {4, 10}, 20, 11, 1, -1, {0, 0}},
        FindCase{"OnlyMode1IsDecimal", {4, 10}, 20, 5, 2, 10, {0, 0}},
        FindCase{"OnlyMode1IsDecimalNotMinus1", {4, 10}, 20, 5, -1, 10, {0, 0}},
        FindCase{"EmptyList", {}, 20, 0, 0, -1, {}},
        FindCase{"EmptyListDecimal", {}, 20, 0, 1, -1, {}},
        FindCase{"StopAt255", {100, 255}, 255, 101, 0, -1, {0, 0}}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(FindTabstopFullList, MarksTheFiftiethStop) {
    std::vector<int> stops;
    for (int c = 2; c <= 51; ++c)
        stops.push_back(c);
    Ruler r(stops, 100);
    int16_t found = 0;
    find_tabstop(51, &found, 1, r.s.proc);
    EXPECT_EQ(found, 51);
    EXPECT_EQ(r.s.proc->tab_decimal[49], 1);
    EXPECT_EQ(r.s.proc->tab_decimal[50], 9);
    find_tabstop(52, &found, 1, r.s.proc);
    EXPECT_EQ(found, -1);
}

// ---- put_ruler and put_tabstops ---------------------------------------------

const std::vector<std::string> kRulerHead20 = {"PARA_MARGINS 0 2880", "PARA_INDENTS 0 0 0",
                                               "PARA_SPACING 2 480 0 0"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SendCase {
    const char *name;
    std::vector<int> stops;
    std::vector<uint8_t> marks;
    int ruler_margin;  // put_ruler with this column; -1: put_tabstops
    std::vector<std::string> lines;
};
void PrintTo(const SendCase &c, std::ostream *os) { *os << c.name; }

class SendStops : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendStops, CallsInOrderAndClearsTheMarks) {
    const SendCase &c = GetParam();
    Ruler r(c.stops, 7, c.marks);  // right_margin is not what put_ruler sends
    r.s.proc->save.line_spacing = 480;
    int rc = c.ruler_margin >= 0 ? put_ruler(c.ruler_margin, r.s.proc) : put_tabstops(r.s.proc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.s.sink.lines(), c.lines);
    EXPECT_EQ(r.marks(c.stops.size()), std::vector<int>(c.stops.size(), 0));
    EXPECT_EQ(r.s.proc->tab_decimal[c.stops.size()], 9);
    EXPECT_EQ(tab_list(r.s.proc), c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendStops,
    ::testing::Values(
        SendCase{"RulerSendsEveryStopOrdinary",
                 {4, 10},
                 {0, 1},
                 20,
                 join(kRulerHead20,
                      {"TABS_BEGIN", "TAB_STOP 1 46 0 576", "TAB_STOP 1 46 0 1440", "TABS_END"})},
        SendCase{"RulerEmptyList", {}, {}, 20, join(kRulerHead20, {"TABS_BEGIN", "TABS_END"})},
        SendCase{"RulerColumn255",
                 {2, 255},
                 {1, 1},
                 255,
                 {"PARA_MARGINS 0 36720", "PARA_INDENTS 0 0 0", "PARA_SPACING 2 480 0 0", "TABS_BEGIN",
                  "TAB_STOP 1 46 0 288", "TAB_STOP 1 46 0 36720", "TABS_END"}},
        SendCase{"RulerMarginZero", {3}, {}, 0,
                 {"PARA_MARGINS 0 0", "PARA_INDENTS 0 0 0", "PARA_SPACING 2 480 0 0", "TABS_BEGIN",
                  "TAB_STOP 1 46 0 432", "TABS_END"}},
        SendCase{"StopsWithADecimalMark",
                 {4, 10},
                 {0, 1},
                 -1,
                 {"TABS_BEGIN", "TAB_STOP 1 46 0 576", "TAB_STOP 4 46 0 1440", "TABS_END"}},
        SendCase{"StopsAllDecimal",
                 {4, 10, 30},
                 {1, 1, 1},
                 -1,
                 {"TABS_BEGIN", "TAB_STOP 4 46 0 576", "TAB_STOP 4 46 0 1440", "TAB_STOP 4 46 0 4320",
                  "TABS_END"}},
        SendCase{"OnlyMark1IsDecimal", {4}, {2}, -1, {"TABS_BEGIN", "TAB_STOP 1 46 0 576", "TABS_END"}},
        SendCase{"StopsEmptyList", {}, {}, -1, {"TABS_BEGIN", "TABS_END"}}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(SendStops, FiftyStops) {
    std::vector<int> stops;
    for (int c = 206; c <= 255; ++c)
        stops.push_back(c);
    Ruler r(stops, 7);
    put_tabstops(r.s.proc);
    const auto &lines = r.s.sink.lines();
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines.front(), "TABS_BEGIN");
    EXPECT_EQ(lines[1], "TAB_STOP 1 46 0 29664");
    EXPECT_EQ(lines[50], "TAB_STOP 1 46 0 36720");
    EXPECT_EQ(lines.back(), "TABS_END");
}

TEST(SendStops, DecimalMarkGoesOutOnce) {
    Ruler r({4, 10}, 20);
    int16_t found = 0;
    find_tabstop(5, &found, 1, r.s.proc);
    ASSERT_EQ(found, 10);

    put_tabstops(r.s.proc);
    EXPECT_EQ(r.s.sink.take(), (std::vector<std::string>{"TABS_BEGIN", "TAB_STOP 1 46 0 576",
                                                         "TAB_STOP 4 46 0 1440", "TABS_END"}));
    put_tabstops(r.s.proc);
    EXPECT_EQ(r.s.sink.take(), (std::vector<std::string>{"TABS_BEGIN", "TAB_STOP 1 46 0 576",
                                                         "TAB_STOP 1 46 0 1440", "TABS_END"}));
}

TEST(SendStops, RulerClearsAMarkThatTabstopsWouldHaveSent) {
    Ruler r({4, 10}, 20);
    int16_t found = 0;
    find_tabstop(0, &found, 1, r.s.proc);
    put_ruler(20, r.s.proc);
    r.s.sink.clear();
    put_tabstops(r.s.proc);
    EXPECT_EQ(r.s.sink.take(), (std::vector<std::string>{"TABS_BEGIN", "TAB_STOP 1 46 0 576",
                                                         "TAB_STOP 1 46 0 1440", "TABS_END"}));
}

}  // namespace
