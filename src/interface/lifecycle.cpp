// Creating and releasing a document's state record, the user words, the
// host's zero-filled allocations, and the entry points that have nothing to
// do for this document kind.
#include <cstdlib>
#include <cstring>

#include "voduv_oduz/filter.h"

extern "C" {

VevuProc *VwAllocProc(void) {
    // The contents are left as the allocator gives them: VwLocalUp and
    // VwStreamOpen set every field the filter reads.
    return static_cast<VevuProc *>(std::malloc(sizeof(VevuProc)));
}

void VwFreeProc(VevuProc *proc) { std::free(proc); }

void VwSetUser(uint32_t user1, uint32_t user2, VevuProc *proc) {
    proc->user1 = user1;
    proc->user2 = user2;
}

void *SUAlloc(uint32_t size, int32_t) {
    // A request for 0 bytes still gets a block of its own, so that null
    // always means that memory is exhausted.
    return std::calloc(size != 0 ? size : 1, 1);
}

void VwStreamClose(void *, void *) {}
void VwStreamReadRecord(void *, void *, void *) {}
void VwDoSpecial(void *, void *, void *, void *, void *, void *) {}
void VwGetSectionData(void *, void *) {}
void VwSetSectionData(void *, void *) {}

}  // extern "C"
