// The filter's C output routines, forwarding to a Sink whose address
// travels in the two 32-bit user words.
#include "vw_host/sink.h"

namespace vw::host {

namespace {

Sink *sink_of(uint32_t low, uint32_t high) {
    uintptr_t address = static_cast<uintptr_t>(low);
    if constexpr (sizeof(uintptr_t) > 4)
        address |= static_cast<uintptr_t>(high) << 32;
    return reinterpret_cast<Sink *>(address);
}

void so_char(int32_t ch, uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_char(ch); }
void so_char_typed(int32_t ch, int32_t type, uint32_t u1, uint32_t u2) {
    sink_of(u1, u2)->on_char_typed(ch, type);
}
void so_special(int32_t code, int32_t type, uint32_t u1, uint32_t u2) {
    sink_of(u1, u2)->on_special_char(code, type);
}
void so_attr(int32_t code, int32_t on, uint32_t u1, uint32_t u2) {
    sink_of(u1, u2)->on_attr(code, on != 0);
}
void so_height(int32_t height, uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_char_height(height); }
void so_align(int32_t align, uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_para_align(align); }
void so_indents(int32_t left, int32_t right, int32_t first, uint32_t u1, uint32_t u2) {
    sink_of(u1, u2)->on_para_indents(left, right, first);
}
void so_tabs_begin(uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_tabs_begin(); }
void so_tabs_end(uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_tabs_end(); }
void so_tab_stop(const SoTabStop *stop, uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_tab_stop(*stop); }
void so_margins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
    sink_of(u1, u2)->on_para_margins(left, right);
}
int32_t so_break(int32_t kind, int32_t, uint32_t u1, uint32_t u2) { return sink_of(u1, u2)->on_break(kind); }
void so_section(int32_t value, uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_section(value); }
void so_font(uint32_t font, uint32_t u1, uint32_t u2) { sink_of(u1, u2)->on_font(font); }
void so_spacing(int32_t kind, uint32_t spacing, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
    sink_of(u1, u2)->on_para_spacing(kind, spacing, a, b);
}

template <typename Fn>
void install(VevuProc *proc, int id, Fn fn) {
    VwSetSoRtn(static_cast<int16_t>(id), reinterpret_cast<VwRoutine>(fn), proc);
}

}  // namespace

void route_to(VevuProc *proc, Sink *sink) {
    auto address = reinterpret_cast<uintptr_t>(sink);
    uint32_t high = 0;
    if constexpr (sizeof(uintptr_t) > 4)
        high = static_cast<uint32_t>(address >> 32);
    VwSetUser(static_cast<uint32_t>(address), high, proc);
    install(proc, SO_CHAR, &so_char);
    install(proc, SO_CHAR_TYPED, &so_char_typed);
    install(proc, SO_SPECIAL_CHAR, &so_special);
    install(proc, SO_ATTR, &so_attr);
    install(proc, SO_CHAR_HEIGHT, &so_height);
    install(proc, SO_PARA_ALIGN, &so_align);
    install(proc, SO_PARA_INDENTS, &so_indents);
    install(proc, SO_TABS_BEGIN, &so_tabs_begin);
    install(proc, SO_TABS_END, &so_tabs_end);
    install(proc, SO_TAB_STOP, &so_tab_stop);
    install(proc, SO_PARA_MARGINS, &so_margins);
    install(proc, SO_BREAK, &so_break);
    install(proc, SO_SECTION, &so_section);
    install(proc, SO_FONT, &so_font);
    install(proc, SO_PARA_SPACING, &so_spacing);
}

}  // namespace vw::host
