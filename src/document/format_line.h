// Parsing a format line: the ruler record that stands in the text.
#pragma once

#include <cstdint>

#include "voduv_oduz/record.h"

namespace vw {

// Parses the format line whose mark the record's reader has just read, into
// line_spacing, tabs and right_margin. Returns the number of bytes read (the
// mark itself not included) and leaves page_used alone, so that a caller
// can count them in a type wider than the save area's 16-bit field.
int64_t parse_format_line(VevuProc *proc);

}  // namespace vw
