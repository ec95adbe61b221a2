// Tab stop lookup and sending the ruler and the stops to the host.
#include "document/document_codes.h"
#include "interface/output_calls.h"
#include "voduv_oduz/decode.h"

namespace {

// Sends every stop of the list, decimal ones as decimal stops when
// `with_marks`, and clears all the marks.
void send_stops(VevuProc *proc, bool with_marks) {
    SoTabStop stop{};
    stop.align_char = vw::kDecimalPoint;
    stop.leader = 0;
    vw::out_tabs_begin(proc);
    for (int i = 0; i <= VW_MAX_TABS && proc->tabs[i] != 0; ++i) {
        stop.type = (with_marks && proc->tab_decimal[i] == 1) ? SO_TAB_DECIMAL : SO_TAB_LEFT;
        stop.position = proc->tabs[i] * vw::kTwipsPerColumn;
        vw::out_tab_stop(proc, &stop);
        proc->tab_decimal[i] = 0;
    }
    vw::out_tabs_end(proc);
}

}  // namespace

extern "C" {

int32_t find_tabstop(int16_t column, int16_t *stop, int16_t mode, VevuProc *proc) {
    // Only the first stop at or after the column is considered; one that is
    // not left of the right margin means "no stop" all the same.
    for (int i = 0; i <= VW_MAX_TABS && proc->tabs[i] != 0; ++i) {
        int candidate = proc->tabs[i];
        if (column <= candidate) {
            if (candidate < proc->save.right_margin) {
                *stop = static_cast<int16_t>(candidate);
                if (mode == 1)
                    proc->tab_decimal[i] = 1;
            } else {
                *stop = VW_NO_STOP;
            }
            return 0;
        }
    }
    *stop = VW_NO_STOP;
    return 0;
}

int32_t put_ruler(int32_t margin_column, VevuProc *proc) {
    vw::out_margins(proc, 0, static_cast<int32_t>(static_cast<uint32_t>(margin_column) * vw::kTwipsPerColumn));
    vw::out_indents(proc, 0, 0, 0);
    vw::out_spacing(proc, proc->save.line_spacing);
    send_stops(proc, false);
    return 0;
}

int32_t put_tabstops(VevuProc *proc) {
    send_stops(proc, true);
    return 0;
}

}  // extern "C"
