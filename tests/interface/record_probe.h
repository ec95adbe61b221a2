// Helpers for looking at a state record byte by byte, and output routines
// that record which id they were installed for.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "voduv_oduz.h"
#include "reader_state.h"

namespace vw::test {

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes bytes_of(const T &object) {
    Bytes out(sizeof object);
    std::memcpy(out.data(), &object, sizeof object);
    return out;
}


// Byte i of the record becomes (i * 37 + seed) & 0xFF: no two neighbouring
// bytes are alike, so a shifted or widened copy shows.
inline void fill_pattern(VevuProc *proc, unsigned seed = 11) {
    auto *p = reinterpret_cast<unsigned char *>(proc);
    for (size_t i = 0; i < sizeof(VevuProc); ++i)
        p[i] = static_cast<unsigned char>((i * 37 + seed) & 0xFF);
}

// The byte positions at which two snapshots differ.
inline std::vector<size_t> changed_bytes(const Bytes &before, const Bytes &after) {
    std::vector<size_t> out;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            out.push_back(i);
    return out;
}

// Slot `slot` of so_routines, read the way a host must: as raw bytes.
inline VwRoutine slot_routine(const VevuProc *proc, int slot) {
    VwRoutine routine;
    std::memcpy(&routine, proc->so_routines + static_cast<size_t>(slot) * sizeof(VwRoutine),
                sizeof routine);
    return routine;
}

// Byte range of slot `slot` inside the record.
inline std::pair<size_t, size_t> slot_bytes(int slot) {
    size_t first = VW_SO_ROUTINES_OFFSET + static_cast<size_t>(slot) * sizeof(VwRoutine);
    return {first, first + sizeof(VwRoutine)};
}

// One recorded output call: the id the routine was installed for and the
// first argument and user words it received (for the three-word routines).
struct OutCall {
    int id;
    int32_t arg;
    uint32_t user1;
    uint32_t user2;
    bool operator==(const OutCall &) const = default;
};

inline std::vector<OutCall> &out_calls() {
    static std::vector<OutCall> calls;
    return calls;
}

template <int Id>
void record_out(int32_t arg, uint32_t user1, uint32_t user2) {
    out_calls().push_back({Id, arg, user1, user2});
}

// recorders()[id - 1] is a distinct routine that records `id` when called.
template <size_t... I>
std::array<VwRoutine, SO_SLOT_COUNT> make_recorders(std::index_sequence<I...>) {
    return {reinterpret_cast<VwRoutine>(&record_out<static_cast<int>(I) + 1>)...};
}

inline const std::array<VwRoutine, SO_SLOT_COUNT> &recorders() {
    static const auto table = make_recorders(std::make_index_sequence<SO_SLOT_COUNT>{});
    return table;
}

inline VwRoutine dummy() { return &SODummy; }

}  // namespace vw::test
