// Places recorded at paragraph boundaries and restored later, in any order
// and in another record on which the same document is open: reading on from
// a restored place gives what reading straight through gave from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "sample_documents.h"
#include "trace_util.h"

namespace vw::test::decode {
namespace {

bool contains(const Lines &lines, const std::string &head) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(head, 0) == 0; });
}

// Restores a place and reads one call there. Its paragraphs must be those
// read straight through from that place. The prefix is fixed by the save
// area and the stops rebuilt for it, except where the seek rebuilds nothing
// because reading resumes at a format mark (resume_pos + 1 is format_pos, or
// ruler_pos of the stops still loaded): that call's first ruler carries the
// loaded stops, and the format line, read again, ends an empty paragraph.
void restore_and_compare(Session &session, const Call &call) {
    const uint32_t mark_after = call.place.resume_pos + 1;
    const bool at_mark = mark_after == call.place.format_pos || mark_after == session.proc->ruler_pos;
    session.seek(call.place);
    Split restored = split_call(read_paragraph(session));
    Split straight = split_call(call.lines);
    ASSERT_TRUE(restored.ok);
    ASSERT_TRUE(straight.ok);
    EXPECT_EQ(restored.body, straight.body);
    if (!at_mark) {
        EXPECT_EQ(restored.prefix, straight.prefix);
    }
}

// Restores every place of `calls` into `session` in a shuffled order.
void restore_shuffled(Session &session, const std::vector<Call> &calls, uint32_t seed) {
    std::vector<size_t> order(calls.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (size_t i : order) {
        SCOPED_TRACE("place " + std::to_string(i));
        restore_and_compare(session, calls[i]);
    }
}

struct ResumeCase {
    const char *name;
    Built (*make)();
    size_t min_calls;
};

class Resume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(Resume, RestoredPlacesReadAsStraightThrough) {
    const Built built = GetParam().make();
    Session straight(built.bytes);
    ASSERT_EQ(straight.open(), 0);
    const std::vector<Call> calls = read_by_paragraph(straight);
    ASSERT_GE(calls.size(), GetParam().min_calls);
    ASSERT_EQ(calls.back().lines.back(), "BREAK 2");

    {
        SCOPED_TRACE("the same record");
        restore_shuffled(straight, calls, 20261222);
    }
    {
        SCOPED_TRACE("a fresh record");
        Session fresh(built.bytes);
        ASSERT_EQ(fresh.open(), 0);
        restore_shuffled(fresh, calls, 7);
    }
    {
        SCOPED_TRACE("each place twice in a row");
        Session again(built.bytes);
        ASSERT_EQ(again.open(), 0);
        for (size_t i = calls.size(); i-- > 0;) {
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("place " + std::to_string(i) + " round " + std::to_string(round));
                restore_and_compare(again, calls[i]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, Resume,
                         ::testing::Values(ResumeCase{"rich", &rich_document, 30},
                                           ResumeCase{"long", &long_document, 150},
                                           ResumeCase{"small_table", &small_table_document, 6}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The documents reach what the resume test is meant to cover.
TEST(ResumeDocuments, CoverTheFeatures) {
    Session rich(rich_document().bytes);
    ASSERT_EQ(rich.open(), 0);
    std::vector<Call> calls = read_by_paragraph(rich);
    Lines all = joined(calls);
    for (const char *head : {"TAB_STOP 4", "CHAR_TYPED", "SPECIAL_CHAR 3 7", "SPECIAL_CHAR 6 7", "FONT 7",
                             "CHAR_HEIGHT 40", "PARA_ALIGN 3", "PARA_INDENTS 1152 0 1152", "ATTR 2 1",
                             "ATTR 4 1", "ATTR 8 0", "ATTR 10 1", "ATTR 11 1", "ATTR 12 1", "CHAR_TYPED 192 7",
                             "PARA_SPACING 2 60", "PARA_SPACING 2 720", "PARA_SPACING 2 120"})
        EXPECT_TRUE(contains(all, head)) << head;
    // Places with a format line of the text in force, and with the default.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call &c) { return c.place.format_pos != VW_NO_POS; }));
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call &c) { return c.place.format_pos == VW_NO_POS && c.place.page_used != 0; }));
    // Places with attributes, typed mode and a height carried into the call.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call &c) { return c.place.attr_flags != 0; }));
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call &c) { return c.place.mode_flags != 0; }));
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call &c) { return c.place.char_height != 24; }));

    Session long_doc(long_document().bytes);
    ASSERT_EQ(long_doc.open(), 0);
    calls = read_by_paragraph(long_doc);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Call &c) { return c.place.page_index >= 50; }));
    EXPECT_TRUE(contains(joined(calls), "CHAR 53"));
}

}  // namespace
}  // namespace vw::test::decode
