// In-line byte operations of the buffered reader. Every decoder reads the
// document through these; the common path of get_byte is one decrement, one
// signed test, one load and one pointer step, with no call.
#pragma once

#include "voduv_oduz/charfile.h"

namespace vw {

// The next byte (0 to 255), or -1 at the end of the file.
[[gnu::always_inline]] inline int get_byte(CharFile *reader) {
    reader->count = static_cast<int16_t>(reader->count - 1);
    if (reader->count >= 0) [[likely]]
        return *reader->cursor++;
    return vxfilbuf(reader);
}

// Puts back the byte that the last get_byte delivered. After an end-of-file
// result it only undoes the decrement: the cursor is not in use while count
// is not positive, and the next get_byte goes to the refill again.
[[gnu::always_inline]] inline void unget_byte(CharFile *reader) {
    reader->count = static_cast<int16_t>(reader->count + 1);
    if (reader->count > 0)
        --reader->cursor;
}

}  // namespace vw
