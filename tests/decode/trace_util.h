// Helpers of the text-decoding tests: expected trace pieces (ruler, tab
// stops, entry), the split of a call's trace into what every call sends
// before its first paragraph and the rest, and paragraph-by-paragraph reading
// with the place recorded before each call.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "doc_builder.h"
#include "session.h"

namespace vw::test::decode {

using Lines = std::vector<std::string>;

// The pieces joined in order.
Lines cat(std::initializer_list<Lines> parts);

// Twips of a line-spacing code of a format line.
int spacing_twips(char code);

// What put_ruler sends: margins, indents 0, spacing, every stop as ordinary.
Lines ruler(int margin, int spacing, const std::vector<int> &stops);
Lines ruler(const FormatLine &line);
// What put_tabstops sends; the stops listed in `decimal` go out as decimal.
Lines tab_stops(const std::vector<int> &stops, const std::vector<int> &decimal = {});
// The entry of a call with no attribute on.
Lines entry(int height = 24, unsigned font = 0);
// Everything a first call sends before its first paragraph.
Lines first_call_prefix(const FormatLine &line);

// A call's lines: what it sends before its first paragraph (the entry
// attributes, height and font, the ruler and the left alignment), and the
// rest. `ok` is false when the lines do not begin that way.
struct Split {
    Lines prefix;
    Lines body;
    bool ok = false;
};
Split split_call(const Lines &lines);

// Page options with one field set.
PageOptions at_offset(uint32_t offset);
PageOptions with_length(int16_t length);

// The save area as VwGetData gives it, without VwStreamTell.
VevuSave save_area(const Session &session);

// One VwStreamRead that runs to the end of the document (SO_BREAK answers 1
// only at kind 2), split as split_call does; `used` receives page_used at
// every break.
Split read_recording_used(Session &session, std::vector<int> &used);

// One VwStreamRead with SO_BREAK answering 1 at every paragraph end.
Lines read_paragraph(Session &session);

// The place recorded (VwStreamTell + VwGetData) before a call, and the lines
// of that call.
struct Call {
    VevuSave place;
    Lines lines;
};
// Reads one paragraph per call until a call ends with the document's end.
std::vector<Call> read_by_paragraph(Session &session, size_t limit = 100000);

// All lines of those calls, in order.
Lines joined(const std::vector<Call> &calls);

}  // namespace vw::test::decode
