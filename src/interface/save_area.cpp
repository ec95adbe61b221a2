// Copying the save area out of the record and back in. Neither direction
// checks a value: a restored place is made consistent by VwStreamSeek.
#include <cstring>

#include "voduv_oduz/filter.h"

extern "C" {

void VwGetData(void *save_area, VevuProc *proc) {
    std::memcpy(save_area, &proc->save, VW_SAVE_SIZE);
}

void VwSetData(const void *save_area, VevuProc *proc) {
    std::memcpy(&proc->save, save_area, VW_SAVE_SIZE);
}

}  // extern "C"
