// Line-drawing characters. A code's bits select its arms (1 up, 2 down,
// 4 right, 8 left) and whether the vertical (16) or horizontal (32) arms are
// double; the table gives the code page 437 glyph with those arms.
#include "voduv_oduz/decode.h"

extern "C" {

const unsigned char VevuInit[64] = {
    0, 179, 179, 179, 196, 192, 218, 195, 196, 217, 191, 180, 196, 193, 194, 197,
    0, 186, 186, 186, 196, 211, 214, 199, 196, 189, 183, 182, 196, 208, 210, 215,
    0, 179, 179, 179, 205, 212, 213, 198, 205, 190, 184, 181, 205, 207, 209, 216,
    0, 186, 186, 186, 205, 200, 201, 204, 205, 188, 187, 185, 205, 202, 203, 206,
};

int32_t line_box(int32_t code) {
    int16_t value = static_cast<int16_t>(code);
    // Codes without arms (0, 16, 32, 48) stay themselves, so that a space
    // under a line-drawing attribute is still a space.
    if (value >= 0 && value < 64 && (value & 15) != 0)
        return VevuInit[value];
    switch (value) {
    case 129: return 219;  // full block
    case 130: return 178;  // dark shade
    case 132: return 177;  // medium shade
    case 136: return 176;  // light shade
    default: return value;
    }
}

}  // extern "C"
