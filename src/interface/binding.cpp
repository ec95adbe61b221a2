// Binding a document to the host's file: the reader is created here and
// freed here, and the output routines are reset.
#include "interface/output_calls.h"

extern "C" {

void VwLocalUp(BlockFile *file, CharFile **reader, VevuProc *proc) {
    *reader = VwBlockToChar(file);
    for (int slot = 0; slot < SO_SLOT_COUNT; ++slot)
        vw::store_routine(proc, slot, &SODummy);
}

void VwLocalDown(CharFile *reader, BlockFile **file, void *) { *file = VwCharToBlock(reader); }

}  // extern "C"
