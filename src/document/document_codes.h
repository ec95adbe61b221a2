// The codes of a MultiMate document's text, each defined once: the byte
// codes of page text and format lines, the bits of the attribute byte, and
// the units and resting values that go with them. The library and the tests'
// document builder both take them from here. What the paragraph reader does
// with each byte value of page text is the table in decode/code_classes.h.
#pragma once

#include <cstdint>

namespace vw {

// Inline: the library names them vw::kParagraphEnd and so on; the builder
// makes vw::codes visible to its users.
inline namespace codes {

// ---- Structural codes: page text and format lines ---------------------------

// Ends a paragraph in page text, and a format line (its end mark).
constexpr uint8_t kParagraphEnd = 174;
// Begins a format line, in page text or at the default format line's place.
constexpr uint8_t kFormatMark = 179;
// A tab in page text; a tab stop in a format line.
constexpr uint8_t kTabMark = 175;

// ---- Control codes of page text ---------------------------------------------

constexpr uint8_t kDecimalTab = 254;
constexpr uint8_t kIndent = 26;
constexpr uint8_t kCentre = 29;
constexpr uint8_t kTypedMode = 19;      // switches typed mode
constexpr uint8_t kFontHeight = 158;    // followed by a digit or a letter
constexpr uint8_t kByNumber = 230;      // followed by up to three digits
constexpr uint8_t kBold = 178;          // toggles attribute 2
constexpr uint8_t kDoubleUnderline = 23;
constexpr uint8_t kShadow = 199;
constexpr uint8_t kStrikeout = 197;
constexpr uint8_t kSuperOrEnd = 24;     // begins a superscript, ends a subscript
constexpr uint8_t kSubOrEnd = 25;       // begins a subscript, ends a superscript
constexpr uint8_t kHardHyphen = 247;    // special character 3
constexpr uint8_t kHardSpace = 237;     // special character 6

// The character that a decimal tab aligns on, and a decimal stop's
// alignment character.
constexpr uint8_t kDecimalPoint = '.';

// ---- The attribute byte -------------------------------------------------------

constexpr uint8_t kAttrOffBit = 2;    // set: host attribute 4 is off
constexpr uint8_t kLineDrawBit = 32;  // set: the character is a line-drawing code
// last_attr at every page start: attribute 4 off, no line drawing.
constexpr uint8_t kRestingAttr = 3;

// ---- Units and resting values ---------------------------------------------------

// A ruler column, in twips: columns go to the host as column x 144.
constexpr int32_t kTwipsPerColumn = 144;
// The character height at every page start.
constexpr int16_t kPlainHeight = 24;
// The line spacing of spacing code "1", in twips, and the spacing in force
// before the default format line is read.
constexpr uint16_t kSingleSpacing = 240;

}  // namespace codes

}  // namespace vw
