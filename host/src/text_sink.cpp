#include "vw_host/text_sink.h"

#include "vw_host/cp437.h"
#include "vw_host/document.h"

namespace vw::host {

static_assert(sizeof(Utf8Code::bytes) == Output::kSmall);

namespace {

// U+2011 and U+00A0 in UTF-8, padded to the eight bytes of put_small.
constexpr char kNonBreakingHyphen[Output::kSmall] = {'\xE2', '\x80', '\x91'};
constexpr char kNoBreakSpace[Output::kSmall] = {'\xC2', '\xA0'};

}  // namespace

inline void TextSink::put_char(int ch) {
    in_paragraph_ = true;
    const Utf8Code &code = cp437_utf8(ch);
    out_.put_small(code.bytes, code.size);
}

void TextSink::on_char(int ch) { put_char(ch); }

void TextSink::on_char_typed(int ch, int) { put_char(ch); }

void TextSink::so_char(int32_t ch, uint32_t user1, uint32_t user2) { sink_in<TextSink>(user1, user2)->put_char(ch); }

VwRoutine TextSink::char_routine() const { return reinterpret_cast<VwRoutine>(&so_char); }

void TextSink::on_special_char(int code, int) {
    switch (code) {
    case SO_SPECIAL_TAB:
        out_.put('\t');
        break;
    case 3:
        out_.put_small(kNonBreakingHyphen, 3);
        break;
    case 6:
        out_.put_small(kNoBreakSpace, 2);
        break;
    default:
        return;
    }
    in_paragraph_ = true;
}

int TextSink::on_break(int kind) {
    bool marks_an_end = page_ends_ || kind == SO_BREAK_DOCUMENT_END;
    if (in_paragraph_ || !marks_an_end)
        out_.put('\n');
    in_paragraph_ = false;
    page_ends_ = false;
    return kind == SO_BREAK_DOCUMENT_END ? 1 : 0;
}

void TextSink::finish() {
    if (finished_)
        return;
    if (in_paragraph_)
        out_.put('\n');
    in_paragraph_ = false;
    finished_ = true;
}

void write_text(HostFile &file, Output &out) {
    TextSink sink(out);
    Document doc(file, sink);
    doc.read_to_end();
    sink.finish();
    out.flush();
}

}  // namespace vw::host
