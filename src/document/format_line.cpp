// Format lines. Each pair (character, attribute) is one ruler column,
// counted from the format mark in column 0: column 1 holds the line-spacing
// code, every later 175 sets a tab stop, and 174 (or the end of the input)
// ends the line. The right margin is the column of the last pair.
#include "document/format_line.h"

#include "document/document_codes.h"
#include "input/byte_reader.h"
#include "voduv_oduz/decode.h"

namespace vw {

namespace {

constexpr int kMaxColumn = 255;  // columns are bytes in the tab list and the margin

// Line height in twips for a spacing code, or 0 for a code that keeps the
// spacing in force.
unsigned spacing_for(int code) {
    switch (code) {
    case '1': return kSingleSpacing;
    case '2': return 480;
    case '3': return 720;
    case '+': return 360;
    case 'H': return 120;
    case '=': return 600;
    case 'Q': return 60;
    default: return 0;
    }
}

}  // namespace

int64_t parse_format_line(VevuProc *proc) {
    CharFile *reader = proc->char_file;
    get_byte(reader);  // the format mark's attribute
    int ch = get_byte(reader);
    if (unsigned spacing = spacing_for(ch))
        proc->save.line_spacing = static_cast<uint16_t>(spacing);
    get_byte(reader);  // the spacing code's attribute

    int64_t consumed = 3;
    int64_t column = 2;  // one past the column of the pair just read
    int stops = 0;
    while (ch != kParagraphEnd && ch != -1) {
        ch = get_byte(reader);
        get_byte(reader);
        consumed += 2;
        ++column;
        if (ch == kTabMark) {
            // A mark beyond column 255 cannot be held in the byte-wide list;
            // it is left out so that the list stays increasing and free of 0.
            if (stops < VW_MAX_TABS && column - 1 <= kMaxColumn)
                proc->tabs[stops++] = static_cast<uint8_t>(column - 1);
        } else if (ch == -1) {
            --column;  // the pair cut off by the end of input is no column
        }
    }
    proc->tabs[stops] = 0;
    proc->save.right_margin = static_cast<uint8_t>(column - 1 <= kMaxColumn ? column - 1 : kMaxColumn);
    return consumed;
}

}  // namespace vw

extern "C" int32_t process_format(VevuProc *proc) {
    int64_t consumed = vw::parse_format_line(proc);
    proc->save.page_used = static_cast<int16_t>(proc->save.page_used + consumed);
    return 0;
}
