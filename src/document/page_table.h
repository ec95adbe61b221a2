// The document header and the page table: the layout of the file's head.
#pragma once

#include <cstdint>

namespace vw {

constexpr int kEntrySize = 14;
constexpr int kTableStart = 4;        // after slot_count and entry_count
constexpr int kPositionFields = 8;    // offset_lo, block, length: from byte 8 of an entry
constexpr int kKindPage = 1;
constexpr int kKindFormat = 99;
constexpr int kFormatNumber = 456;

// File offset of the text of an entry: fields as signed, sum in 32 bits.
inline uint32_t text_offset(int32_t offset_lo, int32_t block, int32_t data_base) {
    return static_cast<uint32_t>(offset_lo) + static_cast<uint32_t>(block) * 256u +
           static_cast<uint32_t>(data_base);
}

// Offset of the position fields (offset_lo, block, length) of entry `index`.
constexpr int32_t entry_position_field(int index) {
    return kTableStart + kEntrySize * index + kPositionFields;
}

}  // namespace vw
