#include "vw_host/markdown_sink.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "vw_host/document.h"

namespace vw::host {

namespace {

// The marks that Markdown keeps, in the order that the HTML ones nest.
enum Mark : unsigned {
    kMarkBold = 1,
    kMarkUnderline = 2,
    kMarkStrike = 4,
    kMarkSuper = 8,
    kMarkSub = 16,
};
struct Tag {
    Mark mark;
    std::string_view open, close;
};
constexpr Tag kTags[] = {
    {kMarkUnderline, "<u>", "</u>"},
    {kMarkStrike, "<s>", "</s>"},
    {kMarkSuper, "<sup>", "</sup>"},
    {kMarkSub, "<sub>", "</sub>"},
};

unsigned marks_of(const ParagraphSink::Style &style) {
    unsigned a = style.attrs;
    unsigned marks = 0;
    if (a & ParagraphSink::kBold)
        marks |= kMarkBold;
    if (a & (ParagraphSink::kUnderline | ParagraphSink::kDoubleUnderline))
        marks |= kMarkUnderline;
    if (a & ParagraphSink::kStrikeout)
        marks |= kMarkStrike;
    if (a & ParagraphSink::kSuperscript)
        marks |= kMarkSuper;
    else if (a & ParagraphSink::kSubscript)
        marks |= kMarkSub;
    return marks;
}

// Characters of one set of marks.
struct Segment {
    std::string_view text;
    unsigned marks = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Whether the ':' at `at` opens an emoji name (":name:"), which GFM's
// readers turn into a picture.
bool opens_emoji(std::string_view text, size_t at) {
    size_t i = at + 1;
    while (i < text.size() && (is_alnum(text[i]) || text[i] == '_' || text[i] == '+' || text[i] == '-'))
        ++i;
    return i > at + 1 && i < text.size() && text[i] == ':';
}

void escape(std::string &out, std::string_view text, bool line_start) {
    size_t i = 0;
    if (line_start && !text.empty()) {
        char c = text[0];
        if (c == '#' || c == '>' || c == '-' || c == '+' || c == '=') {
            out += '\\';
            out += c;
            i = 1;
        } else if (is_digit(c)) {
            size_t digits = 0;
            while (digits < text.size() && is_digit(text[digits]))
                ++digits;
            if (digits <= 9 && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) {
                out.append(text.substr(0, digits));
                out += '\\';
                out += text[digits];
                i = digits + 1;
            }
        }
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '&': case '|': case '~':
            out += '\\';
            break;
        case ':':
            if (opens_emoji(text, i))
                out += '\\';
            break;
        default:
            break;
        }
        out += c;
    }
}

// Segments with the HTML marks nested in kTags' order; bold is left to
// the caller.
std::string compose_tagged(std::span<const Segment> segments, bool line_start) {
    std::string out;
    std::vector<Mark> open;
    for (const Segment &segment : segments) {
        std::vector<Mark> wanted;
        for (const Tag &tag : kTags)
            if (segment.marks & tag.mark)
                wanted.push_back(tag.mark);
        size_t common = 0;
        while (common < open.size() && common < wanted.size() && open[common] == wanted[common])
            ++common;
        while (open.size() > common) {
            for (const Tag &tag : kTags)
                if (tag.mark == open.back())
                    out += tag.close;
            open.pop_back();
        }
        for (size_t k = common; k < wanted.size(); ++k) {
            for (const Tag &tag : kTags)
                if (tag.mark == wanted[k])
                    out += tag.open;
            open.push_back(wanted[k]);
        }
        escape(out, segment.text, line_start);
        line_start = false;
    }
    while (!open.empty()) {
        for (const Tag &tag : kTags)
            if (tag.mark == open.back())
                out += tag.close;
        open.pop_back();
    }
    return out;
}

// Drops leading and trailing spaces and merges neighbours of the same
// marks. Returns false when nothing is left.
bool trim(std::vector<Segment> &segments) {
    while (!segments.empty()) {
        std::string_view &t = segments.front().text;
        t.remove_prefix(std::min(t.size(), t.find_first_not_of(' ')));
        if (!t.empty())
            break;
        segments.erase(segments.begin());
    }
    while (!segments.empty()) {
        std::string_view &t = segments.back().text;
        size_t last = t.find_last_not_of(' ');
        t = last == std::string_view::npos ? std::string_view() : t.substr(0, last + 1);
        if (!t.empty())
            break;
        segments.pop_back();
    }
    std::vector<Segment> merged;
    for (const Segment &s : segments) {
        if (!merged.empty() && merged.back().marks == s.marks &&
            merged.back().text.data() + merged.back().text.size() == s.text.data())
            merged.back().text = std::string_view(merged.back().text.data(), merged.back().text.size() + s.text.size());
        else
            merged.push_back(s);
    }
    segments = std::move(merged);
    return !segments.empty();
}

// A line's or a cell's inline Markdown from trimmed segments.
std::string compose(std::span<const Segment> segments, bool line_start) {
    struct Stretch {
        bool bold = false;
        size_t lead = 0, trail = 0;  // spaces moved out of the bold marks
        std::string inner;
    };
    std::vector<Stretch> stretches;
    size_t i = 0;
    while (i < segments.size()) {
        bool bold = (segments[i].marks & kMarkBold) != 0;
        size_t j = i;
        while (j < segments.size() && ((segments[j].marks & kMarkBold) != 0) == bold)
            ++j;
        std::vector<Segment> part(segments.begin() + static_cast<ptrdiff_t>(i),
                                  segments.begin() + static_cast<ptrdiff_t>(j));
        Stretch s;
        s.bold = bold;
        if (bold) {
            // Bold spaces at an edge go outside: "**" next to a space
            // neither opens nor closes.
            size_t total = 0, lead = 0, trail = 0;
            bool in_lead = true;
            for (const Segment &p : part) {
                total += p.text.size();
                size_t first = p.text.find_first_not_of(' ');
                size_t last = p.text.find_last_not_of(' ');
                if (first == std::string_view::npos) {
                    lead += in_lead ? p.text.size() : 0;
                    trail += p.text.size();
                    continue;
                }
                lead += in_lead ? first : 0;
                in_lead = false;
                trail = p.text.size() - last - 1;
            }
            if (in_lead) {
                s.bold = false;
                s.inner.assign(total, ' ');
            } else {
                trim(part);
                s.lead = lead;
                s.trail = trail;
                for (Segment &p : part)
                    p.marks &= ~kMarkBold;
                s.inner = compose_tagged(part, line_start && i == 0);
            }
        } else {
            s.inner = compose_tagged(part, line_start && i == 0);
        }
        stretches.push_back(std::move(s));
        i = j;
    }
    std::string out;
    for (size_t k = 0; k < stretches.size(); ++k) {
        const Stretch &s = stretches[k];
        if (!s.bold) {
            out += s.inner;
            continue;
        }
        out.append(s.lead, ' ');
        // CommonMark opens "**" before a letter or digit anywhere, before
        // punctuation only after a space or at the edge; it closes
        // likewise. Any other neighbour (a character beyond ASCII among
        // them, whose class readers disagree on) gets the HTML form.
        bool prev_open = out.empty() || out.back() == ' ';
        bool next_open = s.trail > 0 || k + 1 == stretches.size() || stretches[k + 1].inner.empty() ||
                         stretches[k + 1].inner.front() == ' ';
        char first = s.inner.front(), last = s.inner.back();
        bool opens = is_alnum(first) || (is_ascii_punctuation(first) && prev_open);
        bool closes = is_alnum(last) || (is_ascii_punctuation(last) && next_open);
        if (opens && closes)
            out += "**" + s.inner + "**";
        else
            out += "<b>" + s.inner + "</b>";
        out.append(s.trail, ' ');
    }
    return out;
}

std::vector<SoTabStop> sorted_stops(const std::vector<SoTabStop> &stops) {
    std::vector<SoTabStop> sorted = stops;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SoTabStop &a, const SoTabStop &b) { return a.position < b.position; });
    return sorted;
}

constexpr int64_t kMaxColumns = 1024;

size_t columns_of(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A laid-out paragraph on the grid: the line, and for each tab the index
// of the stop that it reaches (-1: none).
struct Laid {
    std::string line;
    std::vector<int> reached;
};

template <typename Row>
Laid lay_out(const Row &row) {
    const ParagraphSink::Settings &s = row.settings;
    std::vector<SoTabStop> stops = sorted_stops(s.tabs);
    Laid laid;
    int64_t column = std::max<int64_t>(0, s.indent_first / ParagraphSink::kTwipsPerColumn);
    // Columns are bounded by the widest format line and some more, so
    // that a hostile document's indent or stop makes no line of a
    // million spaces.
    column = std::min<int64_t>(column, kMaxColumns);
    laid.line.assign(static_cast<size_t>(column), ' ');
    for (size_t i = 0; i < row.pieces.size(); ++i) {
        const ParagraphSink::Piece &piece = row.pieces[i];
        if (!piece.tab) {
            std::string_view text = std::string_view(row.text).substr(piece.begin, piece.end - piece.begin);
            laid.line.append(text);
            column += static_cast<int64_t>(columns_of(text));
            continue;
        }
        int reached = -1;
        for (size_t k = 0; k < stops.size(); ++k)
            if (stops[k].position / ParagraphSink::kTwipsPerColumn > column) {
                reached = static_cast<int>(k);
                break;
            }
        int64_t to = column + 1;
        if (reached >= 0 && !s.centred()) {
            const SoTabStop &stop = stops[static_cast<size_t>(reached)];
            int64_t at = std::min<int64_t>(stop.position / ParagraphSink::kTwipsPerColumn, kMaxColumns);
            if (stop.type == SO_TAB_DECIMAL) {
                // The text up to the alignment character (or up to the
                // next tab) ends at the stop.
                std::string align;
                append_utf8(align, cp437_to_unicode(stop.align_char));
                std::string following;
                for (size_t k = i + 1; k < row.pieces.size() && !row.pieces[k].tab; ++k)
                    following.append(std::string_view(row.text).substr(row.pieces[k].begin,
                                                                       row.pieces[k].end - row.pieces[k].begin));
                size_t found = following.find(align);
                size_t before = columns_of(std::string_view(following).substr(0, found));
                at -= static_cast<int64_t>(before);
            }
            to = std::max(to, at);
        }
        if (s.centred())
            reached = -1;
        laid.reached.push_back(reached);
        laid.line.append(static_cast<size_t>(to - column), ' ');
        column = to;
    }
    size_t end = laid.line.find_last_not_of(' ');
    laid.line.resize(end == std::string::npos ? 0 : end + 1);
    return laid;
}

// Stops at the same places make the same columns, whatever aligns in them.
bool same_places(const std::vector<SoTabStop> &a, const std::vector<SoTabStop> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SoTabStop &x, const SoTabStop &y) { return x.position == y.position; });
}

}  // namespace

void MarkdownSink::end_line(bool continues) {
    if (!line_open_)
        return;
    out_.put(continues ? "\\\n" : "\n");
    line_open_ = false;
}

void MarkdownSink::separate_block() {
    if (line_open_) {
        end_line(false);
        out_.put('\n');
    } else if (after_block_) {
        out_.put('\n');
    }
    after_block_ = true;
}

void MarkdownSink::write_paragraph(const Paragraph &paragraph) {
    if (paragraph.break_before) {
        write_block();
        separate_block();
        out_.put("***\n");
    }
    bool seen_text = false, laid_out = false;
    for (const Piece &piece : paragraph.pieces) {
        if (piece.tab)
            laid_out = laid_out || seen_text;
        else if (paragraph.text.substr(piece.begin, piece.end - piece.begin).find_first_not_of(' ') !=
                 std::string_view::npos)
            seen_text = true;
    }
    if (laid_out) {
        rows_.push_back({paragraph.settings, std::string(paragraph.text),
                         std::vector<Piece>(paragraph.pieces.begin(), paragraph.pieces.end())});
        return;
    }
    write_block();
    write_text_line(paragraph);
}

void MarkdownSink::write_text_line(const Paragraph &paragraph) {
    std::vector<Segment> segments;
    for (const Piece &piece : paragraph.pieces)
        if (!piece.tab)  // only leading tabs reach here
            segments.push_back({paragraph.text.substr(piece.begin, piece.end - piece.begin), marks_of(piece.style)});
    if (!trim(segments)) {
        // A blank line, one for each empty paragraph.
        end_line(false);
        out_.put('\n');
        after_block_ = false;
        return;
    }
    if (line_open_)
        end_line(true);
    else if (after_block_)
        out_.put('\n');
    after_block_ = false;
    out_.put(compose(segments, true));
    line_open_ = true;
}

void MarkdownSink::write_block() {
    if (rows_.empty())
        return;
    separate_block();
    if (rows_.size() < 2 || !write_table())
        write_code_block();
    rows_.clear();
}

bool MarkdownSink::write_table() {
    const std::vector<SoTabStop> stops = sorted_stops(rows_.front().settings.tabs);
    std::vector<std::vector<std::vector<Segment>>> cells;  // row, column, segments
    size_t columns = stops.size() + 1;
    std::vector<bool> used(columns, false);
    std::vector<bool> decimal(columns, false);
    for (const Row &row : rows_) {
        std::vector<SoTabStop> own = sorted_stops(row.settings.tabs);
        if (row.settings.centred() || !same_places(own, stops))
            return false;
        for (size_t k = 0; k < own.size(); ++k)
            if (own[k].type == SO_TAB_DECIMAL)
                decimal[k + 1] = true;
        Laid laid = lay_out(row);
        std::vector<std::vector<Segment>> row_cells(columns);
        size_t column = 0, tab = 0;
        for (const Piece &piece : row.pieces) {
            if (piece.tab) {
                int reached = laid.reached[tab++];
                if (reached < 0)
                    return false;
                column = static_cast<size_t>(reached) + 1;
                continue;
            }
            row_cells[column].push_back(
                {std::string_view(row.text).substr(piece.begin, piece.end - piece.begin), marks_of(piece.style)});
        }
        for (size_t c = 0; c < columns; ++c)
            if (trim(row_cells[c]))
                used[c] = true;
        cells.push_back(std::move(row_cells));
    }
    std::string &x = line_;
    for (size_t r = 0; r < cells.size(); ++r) {
        x.clear();
        for (size_t c = 0; c < columns; ++c)
            if (used[c])
                x += "| " + compose(cells[r][c], false) + " ";
        x += "|\n";
        if (r == 0) {
            for (size_t c = 0; c < columns; ++c)
                if (used[c])
                    x += decimal[c] ? "| ---: " : "| --- ";
            x += "|\n";
        }
        out_.put(x);
    }
    return true;
}

void MarkdownSink::write_code_block() {
    for (const Row &row : rows_) {
        line_.assign("    ");
        line_ += lay_out(row).line;
        line_ += '\n';
        out_.put(line_);
    }
}

void MarkdownSink::write_end() {
    write_block();
    end_line(false);
}

void write_markdown(HostFile &file, Output &out) {
    MarkdownSink sink(out);
    Document doc(file, sink);
    doc.read_to_end();
    sink.finish();
    out.flush();
}

}  // namespace vw::host
