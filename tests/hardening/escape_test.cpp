// A host routine that never returns: a C host whose output routine leaves by
// longjmp, or a C++ host whose routine throws, at any call of a read. The
// filter's record and reader must still describe the document, so that
// restoring the place where the interrupted read began and reading on gives
// exactly what a clean read gives from there.
//
// Every output routine in turn is made to leave at its k-th call, for every
// k up to the number of its calls in a clean read of the document.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "doc_builder.h"
#include "escape_host.h"
#include "sample_documents.h"

using namespace vw::test;

namespace {

constexpr int kRoutines[] = {SO_CHAR,        SO_CHAR_TYPED, SO_SPECIAL_CHAR, SO_ATTR,
                             SO_CHAR_HEIGHT, SO_PARA_ALIGN, SO_PARA_INDENTS, SO_TABS_BEGIN,
                             SO_TABS_END,    SO_TAB_STOP,   SO_PARA_MARGINS, SO_BREAK,
                             SO_SECTION,     SO_FONT,       SO_PARA_SPACING};

// Long runs of ordinary characters across attribute-byte changes, so that a
// run is cut off in the middle of the reader's buffer, with every other
// kind of page text between them and over several pages.
std::vector<uint8_t> mixed_document() {
    DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = {5, 12, 30}, .margin = 62});
    Text first;
    first.chars("ABCDEFGH").attr(kUnderlined).chars("||XYZ").attr(kPlain).chars(" plain run").para();
    for (int i = 0; i < 12; ++i)
        first.chars("a long paragraph of ordinary characters that fills the buffer ");
    first.para();
    first.code(kBold).chars("bold").code(kBold).code(kTabMark).chars("tab")
        .code(kDecimalTab).chars("12.50").para();
    first.format({.spacing = '2', .stops = {8, 20}, .margin = 50}).chars("after a format line").para();
    first.code(kIndent).chars("indented").code(kCentre).chars("centred").para();
    Text second;
    second.code(kFontHeight).code('3').chars("height").code(kTypedMode).chars("typed")
        .code(kTypedMode).code(kHardSpace).code(kHardHyphen).para();
    second.code(kSuperOrEnd).chars("sup").code(kSubOrEnd).code(kSubOrEnd).chars("sub").para();
    second.code(0xC4, kLineDrawing).code(0xB3, kLineDrawing).chars("after the box").para();
    second.code(kByNumber).chars("65").chars(" by number").para();
    doc.page(1, first);
    doc.page(2, second);
    doc.page(3, Text().chars("last page, ").attr(kUnderlined).chars("underlined to the end"));
    return doc.build().bytes;
}

struct Paragraph {
    VevuSave place;  // where its read begins
    std::string trace;
};

// The read of each paragraph, from the first to the document's end.
struct CleanRead {
    std::vector<Paragraph> paragraphs;
    long calls[SO_SLOT_COUNT + 1] = {};

    std::string from(size_t index) const {
        std::string all;
        for (size_t i = index; i < paragraphs.size(); ++i)
            all += paragraphs[i].trace;
        return all;
    }
};

class Host {
public:
    explicit Host(const std::vector<uint8_t> &bytes)
        : host_(escape_host_open(bytes.data(), bytes.size())) {
        if (host_ == nullptr)
            throw std::runtime_error("the document does not open");
    }
    ~Host() { escape_host_close(host_); }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
    EscapeHost *get() const { return host_; }

private:
    EscapeHost *host_;
};

CleanRead clean_read(const std::vector<uint8_t> &bytes) {
    Host host(bytes);
    CleanRead clean;
    escape_host_arm(host.get(), 0, 0);
    for (;;) {
        Paragraph paragraph;
        escape_host_tell(host.get(), &paragraph.place);
        escape_host_clear_trace(host.get());
        int result = escape_host_read(host.get());
        paragraph.trace = escape_host_trace(host.get());
        clean.paragraphs.push_back(paragraph);
        if (result != ESCAPE_READ_PARAGRAPH)
            break;
    }
    for (int id : kRoutines)
        clean.calls[id] = escape_host_calls(host.get(), id);
    return clean;
}

struct Escaped {};

void throw_escaped(void *) { throw Escaped{}; }

enum class Leave { by_longjmp, by_throw };

// Reads from the start, leaving at the k-th call of `id`; then restores the
// place where the interrupted read began and reads to the end. Returns
// false with a message when what follows differs from the clean read.
::testing::AssertionResult survives(const std::vector<uint8_t> &bytes, const CleanRead &clean,
                                    Leave leave, int id, long k) {
    Host host(bytes);
    if (leave == Leave::by_throw)
        escape_host_set_hook(host.get(), throw_escaped, nullptr);
    escape_host_arm(host.get(), id, k);
    size_t index = 0;
    bool left = false;
    for (; index < clean.paragraphs.size(); ++index) {
        int result;
        if (leave == Leave::by_throw) {
            try {
                result = escape_host_read(host.get());
            } catch (const Escaped &) {
                result = ESCAPE_READ_LEFT;
            }
        } else {
            result = escape_host_read(host.get());
        }
        if (result == ESCAPE_READ_LEFT) {
            left = true;
            break;
        }
        if (result == ESCAPE_READ_END)
            break;
    }
    if (!left)
        return ::testing::AssertionFailure() << "call " << k << " of routine " << id << " was never made";

    escape_host_arm(host.get(), 0, 0);
    escape_host_seek(host.get(), &clean.paragraphs[index].place);
    escape_host_clear_trace(host.get());
    while (escape_host_read(host.get()) == ESCAPE_READ_PARAGRAPH) {
    }
    std::string again = escape_host_trace(host.get());
    std::string expected = clean.from(index);
    if (again != expected)
        return ::testing::AssertionFailure()
               << "after leaving call " << k << " of routine " << id << " in paragraph " << index
               << ", the read from there gives\n" << again << "instead of\n" << expected;
    return ::testing::AssertionSuccess();
}

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Case> documents() {
    std::vector<Case> cases{{"mixed", mixed_document()}};
    for (const char *name : {"attributes", "tabs", "format_lines", "fonts_and_codes", "line_drawing",
                             "pages_out_of_order", "odd_lengths", "cut_short"})
        for (SampleDocument &sample : sample_documents())
            if (sample.name == name)
                cases.push_back({sample.name, std::move(sample.bytes)});
    return cases;
}

class EscapeTest : public ::testing::TestWithParam<Leave> {};

TEST_P(EscapeTest, EveryCallOfEveryRoutineCanBeLeft) {
    for (const Case &doc : documents()) {
        SCOPED_TRACE(doc.name);
        CleanRead clean = clean_read(doc.bytes);
        for (int id : kRoutines)
            for (long k = 1; k <= clean.calls[id]; ++k)
                ASSERT_TRUE(survives(doc.bytes, clean, GetParam(), id, k));
    }
}

// The mixed document must exercise what the test is about: calls of every
// routine that the filter makes for page text, and runs of characters long
// enough to be cut off in the middle of the reader's buffer.
TEST(EscapeDocument, CallsEveryRoutine) {
    CleanRead clean = clean_read(mixed_document());
    for (int id : kRoutines) {
        if (id != SO_SECTION) {  // sent by VwStreamSection, before the first read
            EXPECT_GT(clean.calls[id], 0) << "routine " << id;
        }
    }
    EXPECT_GT(clean.calls[SO_CHAR], 800);
}

INSTANTIATE_TEST_SUITE_P(Leaving, EscapeTest, ::testing::Values(Leave::by_longjmp, Leave::by_throw),
                         [](const ::testing::TestParamInfo<Leave> &param) {
                             return param.param == Leave::by_longjmp ? std::string("ByLongjmp")
                                                                    : std::string("ByThrow");
                         });

}  // namespace
