// line_box and its table VevuInit: arm codes to box characters, the four
// shade codes, and every other value passed through unchanged.
#include <gtest/gtest.h>

#include "voduv_oduz.h"

namespace {

struct BoxCase {
    int32_t code;
    int32_t expected;
};

// clang-format off
const BoxCase kBoxCases[] = {
    // vertical arms only, horizontal arms only
    {1, 179}, {2, 179}, {3, 179}, {4, 196}, {8, 196}, {12, 196},
    // corners and crosses, single and double
    {5, 192}, {10, 191}, {15, 197}, {21, 211}, {37, 212}, {63, 206}, {6, 218}, {9, 217},
    {31, 215}, {47, 216}, {51, 186}, {60, 205},
    // no arms: the code itself, so a space under a line-drawing attribute stays a space
    {0, 0}, {16, 16}, {32, 32}, {48, 48},
    // shades
    {129, 219}, {130, 178}, {132, 177}, {136, 176},
    // everything else unchanged
    {64, 64}, {65, 65}, {127, 127}, {128, 128}, {131, 131}, {133, 133}, {134, 134}, {135, 135},
    {137, 137}, {174, 174}, {179, 179}, {200, 200}, {255, 255}, {256, 256}, {1000, 1000},
    {-1, -1}, {-2, -2}, {-63, -63}, {-129, -129}, {-32768, -32768},
    // only the low 16 bits count, taken as signed
    {0x10005, 192}, {0x10000 + 129, 219}, {0x10000 + 200, 200}, {0x10000 + 16, 16}, {0xFFFF, -1},
    {0x18000, -32768}, {-65536 + 5, 192},
};
// clang-format on

TEST(LineBox, MapsCodes) {
    for (const BoxCase &c : kBoxCases)
        EXPECT_EQ(line_box(c.code), c.expected) << "code " << c.code;
}

TEST(LineBox, ArmCodesComeFromTheTable) {
    for (int code = 0; code < 64; ++code) {
        bool armless = (code & 15) == 0;
        EXPECT_EQ(line_box(code), armless ? code : VevuInit[code]) << "code " << code;
    }
}

TEST(LineBox, TableHoldsTheBoxCharacters) {
    // clang-format off
    const unsigned char expected[64] = {
        0, 179, 179, 179, 196, 192, 218, 195, 196, 217, 191, 180, 196, 193, 194, 197,
        0, 186, 186, 186, 196, 211, 214, 199, 196, 189, 183, 182, 196, 208, 210, 215,
        0, 179, 179, 179, 205, 212, 213, 198, 205, 190, 184, 181, 205, 207, 209, 216,
        0, 186, 186, 186, 205, 200, 201, 204, 205, 188, 187, 185, 205, 202, 203, 206,
    };
    // clang-format on
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(VevuInit[i], expected[i]) << "index " << i;
}

}  // namespace
