// Writes MultiMate documents from a compact description. Every document in
// the project's tests, fuzz seeds, benchmarks and samples is made with it.
//
//   DocBuilder doc;                                  // 256 slots
//   doc.default_format({.spacing = '1', .stops = {5, 10}, .margin = 60});
//   doc.page(1, Text().chars("Hello").para());
//   doc.page(2, Text().attr(kUnderlined).chars("World"), {.at = 9000});
//   Built file = doc.build();                        // file.bytes
//
// Entry 0 of the table is left unused (it can never be a page), entry 1
// holds the default format line, and the pages follow from entry 2 in the
// order they were added (default_format_entry and PageOptions::entry move
// them; two of them at one index are refused). The default format line
// starts the data area; pages are appended after it unless placed
// explicitly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

// The byte codes of page text (kParagraphEnd, kFormatMark, kTabMark, ...)
// and the attribute byte's bits: the library's own definitions.
#include "document/document_codes.h"

namespace vw::test {

using namespace vw::codes;

// Attribute bytes.
constexpr uint8_t kPlain = kRestingAttr;                          // attribute 4 off, no line drawing
constexpr uint8_t kUnderlined = kRestingAttr & ~kAttrOffBit;      // attribute 4 on
constexpr uint8_t kLineDrawing = kRestingAttr | kLineDrawBit;

struct FormatLine {
    char spacing = '1';        // line-spacing code, column 1
    std::vector<int> stops;    // tab stop columns, 2 .. margin - 1
    int margin = 65;           // column of the end mark: the right margin
    uint8_t attr = kPlain;
    // The format line from its mark (179) to the end mark's attribute byte.
    std::vector<uint8_t> bytes() const;
};

class Text {
public:
    Text &attr(uint8_t attribute) { attr_ = attribute; return *this; }
    Text &chars(std::string_view text);           // one pair per character
    Text &code(int ch);                           // one pair, current attribute
    Text &code(int ch, uint8_t attribute);        // one pair, given attribute
    Text &para() { return code(kParagraphEnd); }  // paragraph end
    Text &format(const FormatLine &line);         // a format line in the text
    Text &raw(std::initializer_list<int> bytes);  // bytes as they stand
    Text &raw(const std::vector<uint8_t> &bytes);
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    uint8_t attr_ = kPlain;
    std::vector<uint8_t> bytes_;
};

struct PageOptions {
    std::optional<uint32_t> at{};      // offset in the data area
    std::optional<int16_t> length{};   // the entry's length; default the text's size
    std::optional<int> entry{};        // table index of the entry; default 2, 3, ... in order added
};

// A raw table entry, for headers that the page and format calls cannot say.
struct RawEntry {
    int16_t kind = 0;
    int16_t number = 0;
    int16_t offset_lo = 0;
    int16_t block = 0;
    int16_t length = 0;
};

// An entry whose text lies at `data_offset` in the data area.
RawEntry entry_at(int16_t kind, int16_t number, uint32_t data_offset, int16_t length = 0);

struct Built {
    std::vector<uint8_t> bytes;
    uint32_t data_base = 0;
    uint32_t format_offset = 0;            // file offset of the default format mark
    std::vector<uint32_t> page_offsets;    // file offset of each page's text, in order added
    std::vector<int> page_entries;         // table index of each page, in order added
};

class DocBuilder {
public:
    explicit DocBuilder(int slots = 256) : slots_(slots) {}

    DocBuilder &default_format(FormatLine line) { format_ = std::move(line); return *this; }
    // Places the default format line at an offset of the data area.
    DocBuilder &default_format_at(uint32_t offset) { format_at_ = offset; return *this; }
    DocBuilder &without_default_format() { with_format_ = false; return *this; }
    // Puts the default format line's entry at table index `index` instead of 1.
    DocBuilder &default_format_entry(int index) { format_entry_ = index; return *this; }
    DocBuilder &page(int number, const Text &text, PageOptions options = {});
    // Overrides table entry `index` (added pages and the format keep theirs
    // unless overridden). Indices may lie beyond the pages.
    DocBuilder &entry(int index, RawEntry raw);
    DocBuilder &slot_count(int16_t value) { slot_value_ = value; return *this; }
    DocBuilder &entry_count(int16_t value) { entry_count_ = value; return *this; }
    // Bytes placed at an offset of the data area, with no table entry (for
    // entries made with entry_at, or bytes that a table walk runs into).
    DocBuilder &data(uint32_t offset, std::vector<uint8_t> bytes);
    // Bytes appended after the data area.
    DocBuilder &trailer(std::vector<uint8_t> bytes) { trailer_ = std::move(bytes); return *this; }

    Built build() const;

private:
    struct Page {
        int number;
        std::vector<uint8_t> text;
        PageOptions options;
    };
    int slots_;
    std::optional<int16_t> slot_value_;
    std::optional<int16_t> entry_count_;
    FormatLine format_;
    std::optional<uint32_t> format_at_;
    std::optional<int> format_entry_;
    bool with_format_ = true;
    std::vector<Page> pages_;
    std::vector<std::pair<int, RawEntry>> raw_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> data_;
    std::vector<uint8_t> trailer_;
};

}  // namespace vw::test
