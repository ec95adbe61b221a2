// Recording a place and resuming there. The save area holds everything a
// place needs except the tab stops, which are rebuilt here when the ones
// loaded are not those of the place.
#include <cstring>

#include "document/format_line.h"
#include "voduv_oduz/decode.h"
#include "voduv_oduz/filter.h"

extern "C" {

int32_t VwStreamTell(CharFile *reader, VevuProc *proc) {
    proc->char_file = reader;
    proc->save.resume_pos = VwCharTell(reader);
    return 0;
}

int32_t VwStreamSeek(CharFile *reader, VevuProc *proc) {
    proc->char_file = reader;
    VevuSave &save = proc->save;
    // Nothing to rebuild when the loaded stops are the place's, or when
    // reading resumes at the mark of the format line in force, which the
    // paragraph reader will parse again itself.
    //
    // Resuming at the mark of the format line whose stops are loaded is not
    // such a case: the read sends the ruler of the paragraph that ends at
    // that mark before it parses the mark, and that paragraph's stops are
    // those of the format line in force at the place, not the loaded ones.
    // (A host that reads the paragraph before a format line again, or whose
    // routine left in the middle of that paragraph's end, is in this case.)
    bool loaded_match = proc->ruler_pos == save.format_pos ||
                        save.resume_pos + 1u == save.format_pos;
    if (!loaded_match) {
        if (save.format_pos == VW_NO_POS) {
            std::memcpy(proc->tabs, proc->default_tabs, sizeof proc->tabs);
            proc->ruler_pos = VW_NO_POS;
        } else {
            int16_t used = save.page_used;
            VwCharSeek(reader, static_cast<int32_t>(save.format_pos), 0);
            vw::parse_format_line(proc);
            proc->ruler_pos = save.format_pos;
            save.page_used = used;
        }
    }
    VwCharSeek(reader, static_cast<int32_t>(save.resume_pos), 0);
    return 0;
}

}  // extern "C"
