// The working values of one VwStreamRead call, shared by the paragraph
// reader and the dispatch of control codes. They live for one call only;
// everything that must survive a call is in the record's save area.
#pragma once

#include <cstdint>

#include "decode/code_classes.h"
#include "interface/output_calls.h"

namespace vw {

struct ParagraphState {
    VevuProc *proc;
    CharFile *reader;
    // Bytes of the current page consumed, kept wider than the save area's
    // 16-bit page_used so that a page of 32767 bytes, or one that a long
    // format line overruns, still ends.
    int64_t used;
    int32_t indent;
    int16_t column;
    int16_t found_stop;
    int16_t break_kind;
    uint8_t decimal_watch;
    bool ruler_due;
    bool indents_due;
    bool tabs_due;
    bool align_due;
    bool at_start;
    bool para_end;

    bool page_has_room() const { return used < proc->save.page_length; }
    bool typed() const { return (proc->save.mode_flags & VW_MODE_TYPED) != 0; }

    void send_char(int ch) const {
        if (typed())
            out_char_typed(proc, ch);
        else
            out_char(proc, ch);
    }
    void send_special(int code) const {
        out_special(proc, code, typed() ? SO_SPECIAL_TYPE_TYPED : SO_SPECIAL_TYPE_NORMAL);
    }

    // Writes the consumed count back into the save area, saturated: any
    // count past the 16-bit range is beyond every page_length as well.
    void store_used() const {
        proc->save.page_used = static_cast<int16_t>(used > INT16_MAX ? INT16_MAX : used);
    }
};

// Acts on the action of one control code (code_classes.h).
void dispatch_control(ParagraphState &state, CodeAction action);

// Attribute bits of attr_flags with their SO_ATTR codes, in the order in
// which they are sent on entry and closed at a page change.
struct AttrBit {
    uint16_t bit;
    int code;
};
inline constexpr AttrBit kAttrOrder[] = {
    {VW_ATTR_BIT_4, 4},  {VW_ATTR_BIT_2, 2},   {VW_ATTR_BIT_5, 5},  {VW_ATTR_BIT_8, 8},
    {VW_ATTR_BIT_11, 11}, {VW_ATTR_BIT_10, 10}, {VW_ATTR_BIT_12, 12},
};

}  // namespace vw
