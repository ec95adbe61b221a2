// Installing the host's output routines.
#include "interface/output_calls.h"

extern "C" {

void SODummy(void) {}

void VwSetSoRtn(int16_t id, VwRoutine routine, VevuProc *proc) {
    if (id < SO_ID_FIRST || id > SO_ID_LAST)
        return;
    vw::store_routine(proc, vw::so_slot(id), routine != nullptr ? routine : &SODummy);
}

}  // extern "C"
