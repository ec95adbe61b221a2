#include "vw_host/paragraph_sink.h"

#include <utility>

namespace vw::host {

namespace {

// U+2011 and U+00A0.
constexpr Utf8Code kNonBreakingHyphen = {{'\xE2', '\x80', '\x91'}, 3};
constexpr Utf8Code kNoBreakSpace = {{'\xC2', '\xA0'}, 2};

}  // namespace

void ParagraphSink::add_text(const Utf8Code &code, bool typed) {
    Style style = style_;
    style.typed = typed;
    if (pieces_.empty() || pieces_.back().tab || !(pieces_.back().style == style))
        pieces_.push_back({false, style, text_.size(), text_.size()});
    text_.append(code.bytes, code.size);
    pieces_.back().end = text_.size();
}

void ParagraphSink::on_char(int ch) { add_text(cp437_utf8(ch), false); }

void ParagraphSink::on_char_typed(int ch, int) { add_text(cp437_utf8(ch), true); }

void ParagraphSink::so_char(int32_t ch, uint32_t user1, uint32_t user2) noexcept {
    ParagraphSink *sink = sink_in<ParagraphSink>(user1, user2);
    if (sink->char_failure_) [[unlikely]]
        return;
    try {
        sink->add_text(cp437_utf8(ch), false);
    } catch (...) {
        sink->char_failure_ = std::current_exception();
    }
}

VwRoutine ParagraphSink::char_routine() const { return reinterpret_cast<VwRoutine>(&so_char); }

void ParagraphSink::on_special_char(int code, int type) {
    bool typed = type == SO_SPECIAL_TYPE_TYPED;
    switch (code) {
    case SO_SPECIAL_TAB: {
        Style style = style_;
        style.typed = typed;
        pieces_.push_back({true, style, text_.size(), text_.size()});
        break;
    }
    case 3:
        add_text(kNonBreakingHyphen, typed);
        break;
    case 6:
        add_text(kNoBreakSpace, typed);
        break;
    default:
        break;
    }
}

void ParagraphSink::on_attr(int code, bool on) {
    unsigned bit = 0;
    switch (code) {
    case 2: bit = kBold; break;
    case 4: bit = kUnderline; break;
    case 5: bit = kDoubleUnderline; break;
    case 8: bit = kShadow; break;
    case 10: bit = kSubscript; break;
    case 11: bit = kSuperscript; break;
    case 12: bit = kStrikeout; break;
    default: return;
    }
    if (on)
        style_.attrs |= bit;
    else
        style_.attrs &= ~bit;
}

void ParagraphSink::on_char_height(int height) {
    if (height > 0)
        style_.height = height;
}

void ParagraphSink::on_para_indents(int32_t left, int32_t right, int32_t first) {
    settings_.indent_left = left;
    settings_.indent_right = right;
    settings_.indent_first = first;
}

void ParagraphSink::on_para_margins(int32_t, int32_t right) { settings_.right_margin = right; }

void ParagraphSink::on_para_spacing(int, unsigned spacing, int, int) {
    if (spacing != 0)
        settings_.spacing = spacing;
}

int ParagraphSink::on_break(int kind) {
    if (char_failure_)
        std::rethrow_exception(std::exchange(char_failure_, nullptr));
    bool marks_an_end = page_ends_ || kind == SO_BREAK_DOCUMENT_END;
    if (!(pieces_.empty() && marks_an_end))
        emit_paragraph();
    pieces_.clear();
    text_.clear();
    if (page_ends_ && emitted_any_)
        break_before_ = true;
    page_ends_ = false;
    return kind == SO_BREAK_DOCUMENT_END ? 1 : 0;
}

void ParagraphSink::emit_paragraph() {
    bool break_before = std::exchange(break_before_, false);
    emitted_any_ = true;
    write_paragraph({settings_, break_before, text_, pieces_});
}

void ParagraphSink::finish() {
    if (finished_)
        return;
    finished_ = true;
    if (!pieces_.empty())
        emit_paragraph();
    pieces_.clear();
    text_.clear();
    write_end();
}

}  // namespace vw::host
