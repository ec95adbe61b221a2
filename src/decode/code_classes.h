// What the paragraph reader does with each byte value of page text: one row
// per code that is not an ordinary character, and every value without a row
// is one. The ordinary characters the reader sends straight to the host; the
// structural codes (paragraph end, format mark) it handles itself; the
// control codes go to dispatch_control, whose switch has a case for every
// action (an action without one does not compile). Both are derived from
// kCodeRows, so a code is added with one row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "document/document_codes.h"

namespace vw {

enum class CodeAction : uint8_t {
    plain,  // an ordinary character
    // structural
    paragraph_end,
    format_mark,
    // control
    ignored,      // nothing is sent, the column stays
    column_only,  // nothing is sent, the column moves on by one
    bold,         // attribute toggles: 2, 5, 8, 12
    double_underline,
    shadow,
    strikeout,
    super_or_end,  // the paired attributes 11 and 10
    sub_or_end,
    tab,
    decimal_tab,
    indent,
    centre,
    hard_hyphen,  // special characters 3 and 6
    hard_space,
    typed_mode,
    font_height,
    by_number,
};

struct CodeRow {
    uint8_t code;
    CodeAction action;
};

inline constexpr CodeRow kCodeRows[] = {
    {kParagraphEnd, CodeAction::paragraph_end},
    {kFormatMark, CodeAction::format_mark},

    {0, CodeAction::ignored},
    {4, CodeAction::ignored},
    {17, CodeAction::ignored},
    {27, CodeAction::ignored},
    {159, CodeAction::ignored},
    {193, CodeAction::ignored},
    {215, CodeAction::ignored},
    {235, CodeAction::ignored},
    {239, CodeAction::ignored},
    {255, CodeAction::ignored},

    {13, CodeAction::column_only},
    {15, CodeAction::column_only},
    {127, CodeAction::column_only},
    {195, CodeAction::column_only},

    {kBold, CodeAction::bold},
    {kDoubleUnderline, CodeAction::double_underline},
    {kShadow, CodeAction::shadow},
    {kStrikeout, CodeAction::strikeout},
    {kSuperOrEnd, CodeAction::super_or_end},
    {kSubOrEnd, CodeAction::sub_or_end},
    {kTabMark, CodeAction::tab},
    {kDecimalTab, CodeAction::decimal_tab},
    {kIndent, CodeAction::indent},
    {kCentre, CodeAction::centre},
    {kHardHyphen, CodeAction::hard_hyphen},
    {kHardSpace, CodeAction::hard_space},
    {kTypedMode, CodeAction::typed_mode},
    {kFontHeight, CodeAction::font_height},
    {kByNumber, CodeAction::by_number},
};

constexpr bool codes_listed_once() {
    for (std::size_t i = 0; i < std::size(kCodeRows); ++i)
        for (std::size_t j = i + 1; j < std::size(kCodeRows); ++j)
            if (kCodeRows[i].code == kCodeRows[j].code)
                return false;
    return true;
}
static_assert(codes_listed_once(), "a code has two rows");

inline constexpr std::array<CodeAction, 256> kCodeAction = [] {
    std::array<CodeAction, 256> table{};
    table.fill(CodeAction::plain);
    for (const CodeRow &row : kCodeRows)
        table[row.code] = row.action;
    return table;
}();

enum class CodeClass : uint8_t { plain, structural, control };

constexpr CodeClass class_of(CodeAction action) {
    switch (action) {
    case CodeAction::plain: return CodeClass::plain;
    case CodeAction::paragraph_end:
    case CodeAction::format_mark: return CodeClass::structural;
    default: return CodeClass::control;
    }
}

// The class of each byte value, for the pair loop: one load per pair.
inline constexpr std::array<CodeClass, 256> kCodeClass = [] {
    std::array<CodeClass, 256> table{};
    for (std::size_t code = 0; code < table.size(); ++code)
        table[code] = class_of(kCodeAction[code]);
    return table;
}();

}  // namespace vw
