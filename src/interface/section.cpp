// The document's single section.
#include "interface/output_calls.h"

extern "C" int32_t VwStreamSection(CharFile *, VevuProc *proc) {
    vw::out_section(proc);
    return 0;
}
