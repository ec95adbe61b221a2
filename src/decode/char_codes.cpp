// Control codes of page text: attribute toggles, tabs and decimal tabs,
// indents, centring, special characters, typed mode, font and height, and
// characters entered by number. Which code takes which action is the table
// of code_classes.h; every code without a row is an ordinary character.
#include "decode/code_classes.h"
#include "decode/paragraph_state.h"
#include "document/document_codes.h"
#include "input/byte_reader.h"
#include "voduv_oduz/decode.h"

// Every action of the table has its case in dispatch_control, whatever the
// build's warning options.
#pragma GCC diagnostic error "-Wswitch"

namespace vw {

namespace {

constexpr int16_t kCentredColumn = 2000;  // beyond every tab stop

void set_attr(ParagraphState &state, uint16_t bit, int code, bool on) {
    VevuSave &save = state.proc->save;
    out_attr(state.proc, code, on ? 1 : 0);
    save.attr_flags = static_cast<uint16_t>(on ? save.attr_flags | bit : save.attr_flags & ~bit);
}

void toggle_attr(ParagraphState &state, uint16_t bit, int code) {
    set_attr(state, bit, code, (state.proc->save.attr_flags & bit) == 0);
}

// kSuperOrEnd and kSubOrEnd are opposites: each ends the attribute that
// the other began, and otherwise begins its own.
void paired_attr(ParagraphState &state, uint16_t other_bit, int other_code, uint16_t own_bit,
                 int own_code) {
    if (state.proc->save.attr_flags & other_bit)
        set_attr(state, other_bit, other_code, false);
    else
        set_attr(state, own_bit, own_code, true);
}

void tab(ParagraphState &state) {
    state.at_start = false;
    state.send_special(SO_SPECIAL_TAB);
    find_tabstop(state.column, &state.found_stop, 0, state.proc);
    state.column = static_cast<int16_t>(state.found_stop == VW_NO_STOP ? state.column + 1
                                                                        : state.found_stop + 1);
}

// Text after a decimal tab stands left of the stop until its full stop,
// which the decimal watch puts in the stop's column.
void decimal_tab(ParagraphState &state) {
    state.at_start = false;
    state.send_special(SO_SPECIAL_TAB);
    find_tabstop(state.column, &state.found_stop, 1, state.proc);
    if (state.found_stop != VW_NO_STOP) {
        state.decimal_watch = kDecimalPoint;
        state.tabs_due = true;
    } else {
        state.decimal_watch = 0;
        state.found_stop = state.column;
    }
    state.column = static_cast<int16_t>(state.found_stop + 1);
}

// At the start of a paragraph each 26 moves the whole paragraph's indent to
// the next stop; within the line it indents the following lines only.
void indent(ParagraphState &state) {
    VevuProc *proc = state.proc;
    if (state.at_start) {
        find_tabstop(state.column, &state.found_stop, 0, proc);
        state.indent = state.found_stop == VW_NO_STOP ? state.indent + 1 : state.found_stop;
        out_indents(proc, state.indent * kTwipsPerColumn, 0, state.indent * kTwipsPerColumn);
        state.column = static_cast<int16_t>(static_cast<int16_t>(state.indent) + 1);
    } else {
        state.send_special(SO_SPECIAL_TAB);
        find_tabstop(state.column, &state.found_stop, 0, proc);
        if (state.found_stop == VW_NO_STOP) {
            ++state.column;
        } else {
            out_indents(proc, state.found_stop * kTwipsPerColumn, 0, state.indent * kTwipsPerColumn);
            state.column = static_cast<int16_t>(state.found_stop + 1);
        }
    }
    state.indents_due = true;
}

void centre(ParagraphState &state) {
    out_align(state.proc, 3);
    state.align_due = true;
    state.column = kCentredColumn;
}

// A 174 right after the switch is consumed with it: the paragraph goes on.
void typed_mode(ParagraphState &state) {
    VevuSave &save = state.proc->save;
    save.mode_flags = static_cast<uint8_t>(save.mode_flags ^ VW_MODE_TYPED);
    if (get_byte(state.reader) != kParagraphEnd) {
        unget_byte(state.reader);
    } else {
        get_byte(state.reader);
        state.used += 2;
    }
    state.column = 0;
}

uint16_t font_for(int b) {
    if (b >= 'A' && b <= 'Z') return static_cast<uint16_t>(b - 'A');
    if (b >= 'a' && b <= 'z') return static_cast<uint16_t>(b - 'a');
    if (b < '1') return 1;
    if (b > '9') return 9;
    return static_cast<uint16_t>(b - '0');
}

// A digit sets font and height and sends both; a letter only records the
// font, which reaches the host with the next call's entry.
void font_and_height(ParagraphState &state) {
    static constexpr int16_t kHeightForDigit[10] = {0, 48, 40, 28, 24, 20, 18, 16, 14, 13};
    if (!state.page_has_room())
        return;
    VevuSave &save = state.proc->save;
    int b = get_byte(state.reader) & 0xFF;
    save.font_index = font_for(b);
    bool digit = b >= '1' && b <= '9';
    bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (digit || letter) {
        get_byte(state.reader);  // its attribute byte
        state.used += 2;
        if (digit) {
            save.char_height = kHeightForDigit[b - '0'];
            out_font(state.proc, save.font_index);
            out_height(state.proc, save.char_height);
        }
    } else {
        unget_byte(state.reader);
    }
}

// Up to three digit pairs give a character code; values outside 32 to 254
// are dropped, but the column counts in any case.
void by_number(ParagraphState &state) {
    state.at_start = false;
    int digits_left = 3;
    int value = 0;
    for (;;) {
        int b = get_byte(state.reader) & 0xFF;
        if (b < '0' || b > '9' || digits_left <= 0 || !state.page_has_room())
            break;
        get_byte(state.reader);  // the digit's attribute byte
        state.used += 2;
        value = value * 10 + (b - '0');
        --digits_left;
    }
    unget_byte(state.reader);
    if (value >= 32 && value <= 254)
        state.send_char(value);
    ++state.column;
}

void special(ParagraphState &state, int code) {
    state.at_start = false;
    state.send_special(code);
    ++state.column;
}

}  // namespace

void dispatch_control(ParagraphState &state, CodeAction action) {
    switch (action) {
    case CodeAction::ignored: break;  // nothing is sent, the column stays
    case CodeAction::column_only: ++state.column; break;
    case CodeAction::bold: toggle_attr(state, VW_ATTR_BIT_2, 2); break;
    case CodeAction::double_underline: toggle_attr(state, VW_ATTR_BIT_5, 5); break;
    case CodeAction::shadow: toggle_attr(state, VW_ATTR_BIT_8, 8); break;
    case CodeAction::strikeout: toggle_attr(state, VW_ATTR_BIT_12, 12); break;
    case CodeAction::super_or_end: paired_attr(state, VW_ATTR_BIT_10, 10, VW_ATTR_BIT_11, 11); break;
    case CodeAction::sub_or_end: paired_attr(state, VW_ATTR_BIT_11, 11, VW_ATTR_BIT_10, 10); break;
    case CodeAction::tab: tab(state); break;
    case CodeAction::decimal_tab: decimal_tab(state); break;
    case CodeAction::indent: indent(state); break;
    case CodeAction::centre: centre(state); break;
    case CodeAction::hard_hyphen: special(state, 3); break;
    case CodeAction::hard_space: special(state, 6); break;
    case CodeAction::typed_mode: typed_mode(state); break;
    case CodeAction::font_height: font_and_height(state); break;
    case CodeAction::by_number: by_number(state); break;
    // The pair step's own.
    case CodeAction::plain:
    case CodeAction::paragraph_end:
    case CodeAction::format_mark: break;
    }
}

}  // namespace vw
