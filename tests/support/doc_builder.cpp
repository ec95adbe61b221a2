#include "doc_builder.h"

#include <algorithm>
#include <stdexcept>

namespace vw::test {

namespace {

void put16(std::vector<uint8_t> &out, size_t at, int value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void write_at(std::vector<uint8_t> &out, size_t at, const std::vector<uint8_t> &bytes) {
    if (out.size() < at + bytes.size())
        out.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<long>(at));
}

}  // namespace

RawEntry entry_at(int16_t kind, int16_t number, uint32_t data_offset, int16_t length) {
    RawEntry e;
    e.kind = kind;
    e.number = number;
    e.offset_lo = static_cast<int16_t>(data_offset % 256);
    e.block = static_cast<int16_t>(data_offset / 256);
    e.length = length;
    return e;
}

std::vector<uint8_t> FormatLine::bytes() const {
    std::vector<uint8_t> out = {kFormatMark, attr, static_cast<uint8_t>(spacing), attr};
    for (int column = 2; column < margin; ++column) {
        bool stop = std::find(stops.begin(), stops.end(), column) != stops.end();
        out.push_back(stop ? kTabMark : static_cast<uint8_t>('-'));
        out.push_back(attr);
    }
    out.push_back(kParagraphEnd);
    out.push_back(attr);
    return out;
}

Text &Text::chars(std::string_view text) {
    for (char c : text)
        code(static_cast<uint8_t>(c));
    return *this;
}

Text &Text::code(int ch) { return code(ch, attr_); }

Text &Text::code(int ch, uint8_t attribute) {
    bytes_.push_back(static_cast<uint8_t>(ch));
    bytes_.push_back(attribute);
    return *this;
}

Text &Text::format(const FormatLine &line) {
    // In page text the mark has no attribute byte of its own: the format
    // line's bytes after the mark begin with the mark's attribute, which the
    // parser reads and drops.
    std::vector<uint8_t> b = line.bytes();
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}

Text &Text::raw(std::initializer_list<int> bytes) {
    for (int b : bytes)
        bytes_.push_back(static_cast<uint8_t>(b));
    return *this;
}

Text &Text::raw(const std::vector<uint8_t> &bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

DocBuilder &DocBuilder::page(int number, const Text &text, PageOptions options) {
    pages_.push_back({number, text.bytes(), options});
    return *this;
}

DocBuilder &DocBuilder::data(uint32_t offset, std::vector<uint8_t> bytes) {
    data_.emplace_back(offset, std::move(bytes));
    return *this;
}

DocBuilder &DocBuilder::entry(int index, RawEntry raw) {
    raw_.emplace_back(index, raw);
    return *this;
}

Built DocBuilder::build() const {
    if (slots_ <= 0)
        throw std::invalid_argument("slot count must be positive");
    Built built;
    built.data_base = 4 + 14 * static_cast<uint32_t>(slots_);
    std::vector<uint8_t> out(built.data_base, 0);
    std::vector<uint8_t> data;

    auto place = [&data](const std::vector<uint8_t> &bytes, std::optional<uint32_t> at) {
        uint32_t offset = at ? *at : static_cast<uint32_t>(data.size());
        write_at(data, offset, bytes);
        return offset;
    };
    auto set_entry = [&out, this](int index, const RawEntry &e) {
        if (index < 0 || index >= slots_)
            throw std::out_of_range("table entry beyond the slot count");
        size_t at = 4 + 14 * static_cast<size_t>(index);
        put16(out, at, e.kind);
        put16(out, at + 2, e.number);
        put16(out, at + 8, e.offset_lo);
        put16(out, at + 10, e.block);
        put16(out, at + 12, e.length);
    };
    auto located = [](int16_t kind, int number, uint32_t offset, int length) {
        RawEntry e;
        e.kind = kind;
        e.number = static_cast<int16_t>(number);
        e.offset_lo = static_cast<int16_t>(offset % 256);
        e.block = static_cast<int16_t>(offset / 256);
        e.length = static_cast<int16_t>(length);
        return e;
    };

    // The indices that the format line and the pages take; two of them at
    // one index would silently lose one.
    std::vector<int> generated;
    auto claim = [&generated](int index) {
        if (std::find(generated.begin(), generated.end(), index) != generated.end())
            throw std::invalid_argument("two generated entries at one table index");
        generated.push_back(index);
        return index;
    };

    int used_entries = 1;
    if (with_format_) {
        std::vector<uint8_t> line = format_.bytes();
        uint32_t offset = place(line, format_at_);
        built.format_offset = built.data_base + offset;
        int index = claim(format_entry_ ? *format_entry_ : 1);
        set_entry(index, located(99, 456, offset, static_cast<int>(line.size())));
        used_entries = std::max(2, index + 1);
    }
    int max_number = 0;
    for (size_t i = 0; i < pages_.size(); ++i) {
        const Page &p = pages_[i];
        uint32_t offset = place(p.text, p.options.at);
        int index = claim(p.options.entry ? *p.options.entry : 2 + static_cast<int>(i));
        int length = p.options.length ? *p.options.length : static_cast<int>(p.text.size());
        set_entry(index, located(1, p.number, offset, length));
        built.page_offsets.push_back(built.data_base + offset);
        built.page_entries.push_back(index);
        used_entries = std::max(used_entries, index + 1);
        max_number = std::max(max_number, p.number);
    }
    for (const auto &[offset, bytes] : data_)
        place(bytes, offset);
    for (const auto &[index, raw] : raw_) {
        set_entry(index, raw);
        used_entries = std::max(used_entries, index + 1);
    }

    put16(out, 0, slot_value_ ? *slot_value_ : slots_);
    put16(out, 2, entry_count_ ? *entry_count_ : std::max(used_entries, max_number));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), trailer_.begin(), trailer_.end());
    built.bytes = std::move(out);
    return built;
}

}  // namespace vw::test
