// A reader's defined state, for comparing a reader before and after an
// operation that must not change it.
#pragma once

#include <cstdint>
#include <vector>

#include "voduv_oduz.h"

namespace vw::test {

// The reader's fields and the valid part of its buffer (the rest of the
// buffer and the padding hold whatever malloc left).
inline std::vector<uint8_t> reader_state(const CharFile &r) {
    std::vector<uint8_t> out;
    auto put = [&out](const auto &v) {
        const auto *p = reinterpret_cast<const uint8_t *>(&v);
        out.insert(out.end(), p, p + sizeof v);
    };
    put(r.count);
    put(r.length);
    put(r.base);
    put(r.cursor);
    put(r.block_file);
    out.insert(out.end(), r.buffer,
               r.buffer + (r.length < VW_CHAR_BLOCK ? r.length : VW_CHAR_BLOCK));
    return out;
}

}  // namespace vw::test
