// Typed calls of the host's output routines. A slot holds a routine of the
// signature of its id (stored as raw bytes, since so_routines is not aligned
// for a pointer); a slot that holds SODummy is not called at all, so no
// routine is ever called through a type that is not its own.
#pragma once

#include <cstring>

#include "voduv_oduz/filter.h"

namespace vw {

// Slot of an output routine id: ids 1 to 13 and 17 to 65 keep their order,
// 15 and 16 come before 14.
constexpr int so_slot(int id) {
    return id == 14 ? 15 : (id == 15 || id == 16) ? id - 2 : id - 1;
}
static_assert(so_slot(1) == 0 && so_slot(13) == 12 && so_slot(15) == 13 && so_slot(16) == 14 &&
              so_slot(14) == 15 && so_slot(17) == 16 && so_slot(65) == 64);

inline VwRoutine load_routine(const VevuProc *proc, int slot) {
    VwRoutine routine;
    std::memcpy(&routine, proc->so_routines + slot * sizeof(VwRoutine), sizeof routine);
    return routine;
}

inline void store_routine(VevuProc *proc, int slot, VwRoutine routine) {
    std::memcpy(proc->so_routines + slot * sizeof(VwRoutine), &routine, sizeof routine);
}

// Calls the routine of `Id` with the signature `Fn`, unless it is SODummy.
template <int Id, typename Fn, typename... Args>
inline void call_out(const VevuProc *proc, Args... args) {
    VwRoutine routine = load_routine(proc, so_slot(Id));
    if (routine != &SODummy)
        reinterpret_cast<Fn>(routine)(args..., proc->user1, proc->user2);
}

inline void out_char(const VevuProc *p, int ch) { call_out<SO_CHAR, SoCharRtn>(p, int32_t{ch}); }
inline void out_char_typed(const VevuProc *p, int ch) {
    call_out<SO_CHAR_TYPED, SoCharTypedRtn>(p, int32_t{ch}, int32_t{7});
}
inline void out_special(const VevuProc *p, int code, int type) {
    call_out<SO_SPECIAL_CHAR, SoSpecialCharRtn>(p, int32_t{code}, int32_t{type});
}
inline void out_attr(const VevuProc *p, int code, int on) {
    call_out<SO_ATTR, SoAttrRtn>(p, int32_t{code}, int32_t{on});
}
inline void out_height(const VevuProc *p, int height) {
    call_out<SO_CHAR_HEIGHT, SoCharHeightRtn>(p, int32_t{height});
}
inline void out_align(const VevuProc *p, int align) {
    call_out<SO_PARA_ALIGN, SoParaAlignRtn>(p, int32_t{align});
}
inline void out_indents(const VevuProc *p, int32_t left, int32_t right, int32_t first) {
    call_out<SO_PARA_INDENTS, SoParaIndentsRtn>(p, left, right, first);
}
inline void out_tabs_begin(const VevuProc *p) { call_out<SO_TABS_BEGIN, SoTabsBeginRtn>(p); }
inline void out_tabs_end(const VevuProc *p) { call_out<SO_TABS_END, SoTabsEndRtn>(p); }
inline void out_tab_stop(const VevuProc *p, const SoTabStop *stop) {
    call_out<SO_TAB_STOP, SoTabStopRtn>(p, stop);
}
inline void out_margins(const VevuProc *p, int32_t left, int32_t right) {
    call_out<SO_PARA_MARGINS, SoParaMarginsRtn>(p, left, right);
}
inline void out_section(const VevuProc *p) { call_out<SO_SECTION, SoSectionRtn>(p, int32_t{0}); }
inline void out_font(const VevuProc *p, unsigned font) {
    call_out<SO_FONT, SoFontRtn>(p, uint32_t{font});
}
inline void out_spacing(const VevuProc *p, unsigned spacing) {
    call_out<SO_PARA_SPACING, SoParaSpacingRtn>(p, int32_t{2}, uint32_t{spacing}, int32_t{0},
                                                int32_t{0});
}

// SO_BREAK's answer; a break with no routine installed is answered with 1,
// so that a read on a record without a break routine still returns.
inline int32_t out_break(const VevuProc *p, int kind) {
    VwRoutine routine = load_routine(p, so_slot(SO_BREAK));
    if (routine == &SODummy)
        return 1;
    return reinterpret_cast<SoBreakRtn>(routine)(int32_t{kind}, int32_t{0}, p->user1, p->user2);
}

}  // namespace vw
