// Reads the filter's calls into whole paragraphs, for the core's writers
// that need a paragraph complete before they write it: DOCX puts a
// paragraph's properties before its text, Markdown decides how to write a
// paragraph by its tabs and by the paragraphs around it.
//
// The reading is the one that the ODF output makes of the filter's calls
// (office_sink.h), so that every format keeps the same paragraphs:
//
//   - a paragraph's settings are those in force at its end (the filter
//     sends the centring, the indents and the decimal stops of a
//     paragraph within it or at its end, and the next paragraph's after
//     its break);
//   - characters go through the one CP437 table (cp437.h); special
//     character 1 is a tab, 3 a hyphen that does not break (U+2011), 6 a
//     space that does not break (U+00A0); consecutive characters of one
//     style make one run;
//   - the attributes: 2 bold (MultiMate's double strike), 4 underline,
//     5 double underline, 8 shadow, 10 subscript, 11 superscript,
//     12 strikeout; a switch sets or clears, never toggles (the filter
//     sends the state again at the start of every read). A height h is
//     h / 2 points. Typed mode marks the characters typed in it;
//   - the empty paragraph that the filter ends at a page change or at the
//     end of the document only marks that end and is left out; the first
//     paragraph of each further page has break_before.
//
// For use with a Document: the page changes come from on_page_break().
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vw_host/cp437.h"
#include "vw_host/sink.h"

namespace vw::host {

class ParagraphSink : public Sink {
public:
    enum Attr : unsigned {
        kBold = 1,
        kUnderline = 2,
        kDoubleUnderline = 4,
        kShadow = 8,
        kSubscript = 16,
        kSuperscript = 32,
        kStrikeout = 64,
    };
    struct Style {
        unsigned attrs = 0;  // Attr bits
        int height = 24;     // half points
        bool typed = false;
        bool operator==(const Style &) const = default;
    };
    // A run of the paragraph's text in one style, or a tab.
    struct Piece {
        bool tab = false;
        Style style;
        size_t begin = 0;  // the run's UTF-8 bytes in Paragraph::text
        size_t end = 0;
    };
    // A paragraph's settings, in twips as the filter sends them.
    struct Settings {
        int32_t right_margin = kTextWidthTwips;  // the format line's
        int32_t indent_left = 0;
        int32_t indent_right = 0;
        int32_t indent_first = 0;
        int align = 1;            // 3: centred; any other value: left
        unsigned spacing = 240;   // line spacing; 240 is single
        std::vector<SoTabStop> tabs;
        bool centred() const { return align == 3; }
    };
    struct Paragraph {
        const Settings &settings;
        bool break_before;  // the first paragraph of a further page
        std::string_view text;
        std::span<const Piece> pieces;  // in order; empty for an empty paragraph
    };

    // The text area's width (6.5 inches): the right margin of a format
    // line that fills it stands at the right edge.
    static constexpr int32_t kTextWidthTwips = 9360;
    static constexpr int32_t kTwipsPerColumn = 144;

    // Ends the paragraph in progress and the document (write_end). Call
    // once, after the last read; it does not flush any output.
    void finish();

    void on_char(int ch) final;
    void on_char_typed(int ch, int type) final;
    void on_special_char(int code, int type) final;
    void on_attr(int code, bool on) final;
    void on_char_height(int height) final;
    void on_para_align(int align) final { settings_.align = align; }
    void on_para_indents(int32_t left, int32_t right, int32_t first) final;
    void on_tabs_begin() final { incoming_tabs_.clear(); }
    void on_tab_stop(const SoTabStop &stop) final { incoming_tabs_.push_back(stop); }
    void on_tabs_end() final { settings_.tabs = incoming_tabs_; }
    void on_para_margins(int32_t left, int32_t right) final;
    void on_para_spacing(int kind, unsigned spacing, int a, int b) final;
    int on_break(int kind) final;
    void on_page_break() final { page_ends_ = true; }
    // Characters go from the filter to the paragraph with no call between.
    VwRoutine char_routine() const final;

protected:
    // One paragraph, complete. May throw: the Document then stops reading.
    virtual void write_paragraph(const Paragraph &paragraph) = 0;
    // After the last paragraph.
    virtual void write_end() = 0;

private:
    // Called by the filter, so it throws nothing: a failure to keep the
    // character is kept in char_failure_ and thrown by on_break.
    static void so_char(int32_t ch, uint32_t user1, uint32_t user2) noexcept;
    void add_text(const Utf8Code &code, bool typed);
    void emit_paragraph();

    bool finished_ = false;
    bool emitted_any_ = false;
    bool page_ends_ = false;
    bool break_before_ = false;
    Style style_;
    Settings settings_;
    std::vector<SoTabStop> incoming_tabs_;
    std::string text_;
    std::vector<Piece> pieces_;
    std::exception_ptr char_failure_;
};

}  // namespace vw::host
