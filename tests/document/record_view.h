// Views of the state record for the document structure tests: the 0-ended
// byte lists as vectors, and a pattern for the fields that an operation
// under test must set, so that a field it leaves alone shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "voduv_oduz.h"

namespace vw::test {

// The entries of a 0-ended list before its first 0. A list without a 0 is
// returned whole with one extra -1, so that a missing end shows in a
// comparison.
inline std::vector<int> until_zero(const uint8_t *list, size_t size) {
    std::vector<int> out;
    for (size_t i = 0; i < size; ++i) {
        if (list[i] == 0)
            return out;
        out.push_back(list[i]);
    }
    out.push_back(-1);
    return out;
}

inline std::vector<int> tab_list(const VevuProc *proc) { return until_zero(proc->tabs, sizeof proc->tabs); }
inline std::vector<int> default_tab_list(const VevuProc *proc) {
    return until_zero(proc->default_tabs, sizeof proc->default_tabs);
}
inline std::vector<int> page_list(const VevuProc *proc) {
    return until_zero(proc->page_order, sizeof proc->page_order);
}

// Stores `stops` and their ending 0 in tabs; the rest of the list keeps a
// pattern that no correct reader of the list looks at.
inline void load_tabs(VevuProc *proc, const std::vector<int> &stops) {
    std::memset(proc->tabs, 0xEE, sizeof proc->tabs);
    for (size_t i = 0; i < stops.size(); ++i)
        proc->tabs[i] = static_cast<uint8_t>(stops[i]);
    proc->tabs[stops.size()] = 0;
}

constexpr uint8_t kPattern = 0xA5;

// Fills every field that VwStreamOpen sets with kPattern (the record from
// VwAllocProc is not cleared either, so this is a record as a host may hand
// it over). The output routines and user words are left alone.
inline void scramble_document_fields(VevuProc *proc) {
    std::memset(&proc->save, kPattern, sizeof proc->save);
    std::memset(&proc->ruler_pos, kPattern, sizeof proc->ruler_pos);
    std::memset(&proc->data_base, kPattern, sizeof proc->data_base);
    proc->default_right_margin = kPattern;
    std::memset(proc->page_start, kPattern, sizeof proc->page_start);
    std::memset(proc->page_len, kPattern, sizeof proc->page_len);
    std::memset(proc->default_tabs, kPattern, sizeof proc->default_tabs);
    std::memset(proc->tabs, kPattern, sizeof proc->tabs);
    std::memset(proc->tab_decimal, kPattern, sizeof proc->tab_decimal);
    std::memset(proc->page_order, kPattern, sizeof proc->page_order);
}

// The bytes of the record that belong to no document field (the gaps, the
// output routines, the user words): set to a pattern where free, then
// remembered, so that a write outside the document fields shows.
class RecordGuard {
public:
    explicit RecordGuard(VevuProc *proc) : proc_(proc) {
        proc->reserved_a_ = 0x5A;
        std::memset(proc->reserved_b_, 0x5A, sizeof proc->reserved_b_);
        proc->reserved_c_ = 0x5A5A5A5Au;
        const auto *bytes = reinterpret_cast<const uint8_t *>(proc);
        tail_.assign(bytes + kTailStart, bytes + sizeof(VevuProc));
    }

    bool intact() const {
        const auto *bytes = reinterpret_cast<const uint8_t *>(proc_);
        return proc_->reserved_a_ == 0x5A &&
               std::memcmp(bytes + kTailStart, tail_.data(), tail_.size()) == 0;
    }

private:
    static constexpr size_t kTailStart = offsetof(VevuProc, reserved_b_);
    VevuProc *proc_;
    std::vector<uint8_t> tail_;
};

}  // namespace vw::test
