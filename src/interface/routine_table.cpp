// The table of entry points that a host can fetch in one call.
#include "voduv_oduz/filter.h"

namespace {

// Fills a caller's table with the filter's entry points, each cast to one common pointer type. The
// slot index alone tells a routine's signature, so the host must cast back to that type before
// calling.
template <typename Fn>
VwRoutine as_routine(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

}  // namespace

// Every slot written whatever the slot count lies in the smallest table.
static_assert(VW_RTN_STREAM_READ_RECORD + 1 == VW_RTN_MIN_SLOTS);

// The table must hold at least VW_RTN_MIN_SLOTS entries, since slot_count guards only the last
// write.
extern "C" void VwGetRtns(VwRoutineTable *table, uint16_t slot_count) {
    table[VW_RTN_STREAM_OPEN] = as_routine(&VwStreamOpen);
    table[VW_RTN_STREAM_SECTION] = as_routine(&VwStreamSection);
    table[VW_RTN_STREAM_READ] = as_routine(&VwStreamRead);
    table[VW_RTN_STREAM_TELL] = as_routine(&VwStreamTell);
    table[VW_RTN_STREAM_SEEK] = as_routine(&VwStreamSeek);
    table[VW_RTN_GET_INFO] = as_routine(&VwGetInfo);
    table[VW_RTN_GET_DATA] = as_routine(&VwGetData);
    table[VW_RTN_SET_DATA] = as_routine(&VwSetData);
    table[VW_RTN_LOCAL_UP] = as_routine(&VwLocalUp);
    table[VW_RTN_LOCAL_DOWN] = as_routine(&VwLocalDown);
    table[VW_RTN_ALLOC_PROC] = as_routine(&VwAllocProc);
    table[VW_RTN_FREE_PROC] = as_routine(&VwFreeProc);
    table[VW_RTN_SET_USER] = as_routine(&VwSetUser);
    table[VW_RTN_SET_SO_RTN] = as_routine(&VwSetSoRtn);
    table[VW_RTN_STREAM_CLOSE] = as_routine(&VwStreamClose);
    // Set explicitly, so these two slots never keep what the caller's storage held.
    table[15] = nullptr;
    table[16] = nullptr;
    table[VW_RTN_STREAM_READ_RECORD] = as_routine(&VwStreamReadRecord);
    // Strictly greater, because a table of n slots ends at index n - 1.
    if (slot_count > VW_RTN_DO_SPECIAL)
        table[VW_RTN_DO_SPECIAL] = as_routine(&VwDoSpecial);
}
