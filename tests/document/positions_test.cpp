// Recording a place with VwStreamTell and resuming there with VwStreamSeek:
// which tab stops the restore rebuilds, from where, and what it reads.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>

#include "doc_builder.h"
#include "record_view.h"
#include "session.h"

using namespace vw::test;

namespace {

const FormatLine kDefault{.spacing = '1', .stops = {5}, .margin = 30};
const FormatLine kF1{.spacing = '2', .stops = {3, 8}, .margin = 40};
const FormatLine kF2{.spacing = '3', .stops = {6}, .margin = 50};

// One page read a paragraph at a time:
//   read 1 "AB", read 2 "XY", read 3 ends at format line F1, read 4 "CD",
//   read 5 a paragraph longer than a reader block, read 6 ends at format
//   line F2, read 7 "GH".
// The default format line lies far behind the page, in a block of its own.
class Places : public ::testing::Test {
protected:
    Places() : built(make()), s(built.bytes) {
        s.sink.set_break_answer([](int) { return 1; });
        start = built.page_offsets[0];
        f1_mark = start + 12;
        p = f1_mark + 1;
        f2_mark = start + 12 + static_cast<uint32_t>(kF1.bytes().size()) + 6 + 2402;
        r = f2_mark + 1;
        if (s.open() != 0)
            ADD_FAILURE() << "the document did not open";
        places.push_back(s.tell());
    }

    static Built make() {
        Text text;
        text.chars("AB").para().chars("XY").para().format(kF1).chars("CD").para();
        text.chars(std::string(1200, 'f')).para().format(kF2).chars("GH").para();
        DocBuilder doc;
        doc.default_format(kDefault).default_format_at(8192);
        doc.page(1, text, {.at = 0});
        return doc.build();
    }

    // Reads n paragraphs; after read k, places[k] is the place recorded
    // there and traces[k] the lines of read k.
    void read_paragraphs(int n) {
        for (int i = 0; i < n; ++i) {
            traces.push_back(s.read());
            places.push_back(s.tell());
        }
    }

    // Empties the reader's block, so that whatever the document is read for
    // from here on goes to the host and shows in the file's log.
    void forget_block() {
        VwCharSeek(s.reader, 0, 0);
        s.file.log.clear();
    }
    size_t host_reads() const { return s.file.count(FileCall::read); }
    std::vector<int64_t> host_seek_targets() const {
        std::vector<int64_t> out;
        for (const FileCall &c : s.file.log)
            if (c.kind == FileCall::seek)
                out.push_back(c.b);
        return out;
    }
    uint32_t position() { return VwCharTell(s.reader); }

    Built built;
    Session s;
    uint32_t start = 0, f1_mark = 0, p = 0, f2_mark = 0, r = 0;
    std::vector<VevuSave> places;
    std::vector<std::vector<std::string>> traces{{}};  // traces[0]: no read
};

TEST_F(Places, RecordedPlacesAreParagraphStarts) {
    read_paragraphs(7);
    EXPECT_EQ(places[0].resume_pos, start);
    EXPECT_EQ(places[0].format_pos, VW_NO_POS);
    EXPECT_EQ(places[2].resume_pos, f1_mark);
    EXPECT_EQ(places[3].format_pos, p);
    EXPECT_EQ(places[4].resume_pos, start + 100);
    EXPECT_EQ(places[4].format_pos, p);
    EXPECT_EQ(places[4].page_used, 100);
    EXPECT_EQ(places[6].format_pos, r);
    EXPECT_EQ(s.proc->ruler_pos, r);
    EXPECT_EQ(tab_list(s.proc), kF2.stops);
}

TEST_F(Places, TellStoresTheReaderAndItsPosition) {
    CharFile *other = VwBlockToChar(s.file.block());
    ASSERT_NE(other, nullptr);
    VwCharSeek(other, 1234, 0);
    EXPECT_EQ(VwStreamTell(other, s.proc), 0);
    EXPECT_EQ(s.proc->char_file, other);
    EXPECT_EQ(s.proc->save.resume_pos, 1234u);
    VwCharToBlock(other);
}

TEST_F(Places, RightAfterOpenOnlySeeks) {
    read_paragraphs(2);
    ASSERT_EQ(s.proc->ruler_pos, VW_NO_POS);
    forget_block();

    s.seek(places[0]);
    EXPECT_EQ(host_reads(), 0u);
    for (int64_t target : host_seek_targets())
        EXPECT_EQ(target, start);
    EXPECT_EQ(position(), start);
    EXPECT_EQ(tab_list(s.proc), kDefault.stops);
    EXPECT_EQ(s.read(), traces[1]);
}

TEST_F(Places, AfterAFormatLineReparsesItAndKeepsPageUsed) {
    read_paragraphs(7);
    ASSERT_EQ(s.proc->ruler_pos, r);
    forget_block();

    VevuSave q = places[4];
    // Margin and spacing come from the format line at the place.
    q.right_margin = 99;
    q.line_spacing = 1;
    s.seek(q);
    std::vector<int64_t> seeks = host_seek_targets();
    EXPECT_NE(std::find(seeks.begin(), seeks.end(), int64_t{p}), seeks.end());
    EXPECT_GT(host_reads(), 0u);
    EXPECT_EQ(s.proc->ruler_pos, p);
    EXPECT_EQ(tab_list(s.proc), kF1.stops);
    EXPECT_EQ(s.proc->save.right_margin, 40);
    EXPECT_EQ(s.proc->save.line_spacing, 480);
    EXPECT_EQ(s.proc->save.page_used, 100);
    EXPECT_EQ(s.proc->save.format_pos, p);
    EXPECT_EQ(s.proc->save.resume_pos, start + 100);
    EXPECT_EQ(position(), start + 100);

    s.seek(places[4]);
    EXPECT_EQ(s.read(), traces[5]);
}

TEST_F(Places, DefaultPlaceAfterAFormatLineCopiesTheDefaultStops) {
    read_paragraphs(7);
    forget_block();

    VevuSave b = places[1];
    b.right_margin = 33;  // from the save area, not from the default format line
    s.seek(b);
    EXPECT_EQ(host_reads(), 0u);
    for (int64_t target : host_seek_targets())
        EXPECT_EQ(target, start + 6);
    EXPECT_EQ(tab_list(s.proc), kDefault.stops);
    EXPECT_EQ(s.proc->ruler_pos, VW_NO_POS);
    EXPECT_EQ(s.proc->save.right_margin, 33);
    EXPECT_EQ(position(), start + 6);

    s.seek(places[1]);
    EXPECT_EQ(s.read(), traces[2]);
}

TEST_F(Places, ResumingAtTheMarkOfTheFormatLineInForceLeavesItToTheReader) {
    read_paragraphs(7);
    VevuSave at_mark = places[4];
    at_mark.resume_pos = f1_mark;
    at_mark.page_used = 12;
    forget_block();

    s.seek(at_mark);
    EXPECT_EQ(host_reads(), 0u);
    EXPECT_EQ(tab_list(s.proc), kF2.stops);
    EXPECT_EQ(s.proc->ruler_pos, r);
    EXPECT_EQ(position(), f1_mark);

    // The next read meets the mark and parses the line itself.
    s.read();
    EXPECT_EQ(s.proc->ruler_pos, p);
    EXPECT_EQ(s.proc->save.format_pos, p);
    EXPECT_EQ(tab_list(s.proc), kF1.stops);
    EXPECT_EQ(position(), f1_mark + kF1.bytes().size());
}

TEST_F(Places, RestoringTwiceOnlySeeksTheSecondTime) {
    read_paragraphs(7);
    s.seek(places[4]);
    ASSERT_EQ(s.proc->ruler_pos, p);
    forget_block();

    s.seek(places[4]);
    EXPECT_EQ(host_reads(), 0u);
    for (int64_t target : host_seek_targets())
        EXPECT_EQ(target, start + 100);
    EXPECT_EQ(tab_list(s.proc), kF1.stops);
    EXPECT_EQ(s.proc->ruler_pos, p);
    EXPECT_EQ(position(), start + 100);
    EXPECT_EQ(s.read(), traces[5]);
}

// The conditions under which the loaded stops are kept. A list that no
// format line of the document holds is loaded before the restore: it is
// still there afterwards only if nothing was rebuilt.
struct KeptCase {
    const char *name;
    int reads;        // paragraphs read before the restore
    int place;        // the place restored (places[k])
    bool resume_at_f1_mark;  // move the place's resume_pos to F1's mark
};
// GoogleTest names a failing case by this, not by the bytes of the object.
void PrintTo(const KeptCase &c, std::ostream *os) { *os << c.name; }

class PlacesKeep : public Places, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(PlacesKeep, NothingRebuilt) {
    const KeptCase &c = GetParam();
    read_paragraphs(c.reads);
    uint32_t ruler_before = s.proc->ruler_pos;
    VevuSave place = places[static_cast<size_t>(c.place)];
    if (c.resume_at_f1_mark) {
        place.resume_pos = f1_mark;
        place.page_used = 12;
    }
    load_tabs(s.proc, {77});
    forget_block();

    s.seek(place);
    EXPECT_EQ(host_reads(), 0u);
    EXPECT_EQ(tab_list(s.proc), (std::vector<int>{77}));
    EXPECT_EQ(s.proc->ruler_pos, ruler_before);
    EXPECT_EQ(s.proc->char_file, s.reader);
    EXPECT_EQ(position(), place.resume_pos);
    const auto *restored = reinterpret_cast<const uint8_t *>(&s.proc->save);
    EXPECT_TRUE(std::equal(restored, restored + sizeof place, reinterpret_cast<const uint8_t *>(&place)));
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, PlacesKeep,
    ::testing::Values(KeptCase{"BothDefault", 2, 0, false},
                      KeptCase{"RulerIsFormatPos", 4, 4, false},
                      KeptCase{"ResumeBeforeFormatPos", 7, 4, true}),
    [](const auto &tp) { return std::string(tp.param.name); });

// The place just before the format line that the last read parsed: the
// stops loaded now are that line's, but the paragraph that ends at its mark
// has the stops in force at the place, and its ruler goes out before the
// mark is read again.
TEST_F(Places, BeforeTheFormatLineJustParsedGetsTheStopsInForce) {
    read_paragraphs(4);
    ASSERT_EQ(s.proc->ruler_pos, p);
    ASSERT_EQ(places[2].resume_pos + 1, p);

    s.seek(places[2]);
    EXPECT_EQ(tab_list(s.proc), kDefault.stops);
    EXPECT_EQ(s.proc->ruler_pos, VW_NO_POS);
    EXPECT_EQ(position(), f1_mark);
    EXPECT_EQ(s.read(), traces[3]);
    EXPECT_EQ(s.read(), traces[4]);
}

TEST_F(Places, PlacesRestoreInAnyOrder) {
    read_paragraphs(7);
    // Each restore followed by one read gives the lines that the read after
    // that place gave the first time.
    for (int k : {4, 1, 6, 0, 2, 5, 3, 4}) {
        SCOPED_TRACE("place " + std::to_string(k));
        s.seek(places[static_cast<size_t>(k)]);
        EXPECT_EQ(s.read(), traces[static_cast<size_t>(k) + 1]);
    }
}

TEST_F(Places, SeekUsesTheReaderItIsGiven) {
    read_paragraphs(7);
    CharFile *other = VwBlockToChar(s.file.block());
    ASSERT_NE(other, nullptr);
    uint32_t before = position();

    VwSetData(&places[4], s.proc);
    EXPECT_EQ(VwStreamSeek(other, s.proc), 0);
    EXPECT_EQ(s.proc->char_file, other);
    EXPECT_EQ(VwCharTell(other), start + 100);
    EXPECT_EQ(tab_list(s.proc), kF1.stops);
    EXPECT_EQ(position(), before);
    VwCharToBlock(other);
}

}  // namespace
