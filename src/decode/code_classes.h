// Which byte values of page text are ordinary characters. The paragraph
// reader sends those straight to the host; the structural codes (174
// paragraph end, 179 format mark) it handles itself; the control codes go to
// dispatch_control.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vw {

enum class CodeClass : uint8_t { plain, structural, control };

constexpr CodeClass classify_code(int code) {
    switch (code) {
    case 174: case 179:
        return CodeClass::structural;
    // ignored, column-only, attribute toggles, tabs, indent, centre,
    // special characters, typed mode, font and height, by number
    case 0: case 4: case 17: case 27: case 159: case 193: case 215: case 235: case 239: case 255:
    case 13: case 15: case 127: case 195:
    case 178: case 23: case 199: case 197: case 24: case 25:
    case 175: case 254: case 26: case 29: case 247: case 237:
    case 19: case 158: case 230:
        return CodeClass::control;
    default:
        return CodeClass::plain;
    }
}

inline constexpr std::array<CodeClass, 256> kCodeClass = [] {
    std::array<CodeClass, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] = classify_code(code);
    return table;
}();

}  // namespace vw
