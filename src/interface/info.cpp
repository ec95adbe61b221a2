// The identification record and the answers to the host's information
// queries.
#include <cstring>

#include "voduv_oduz/filter.h"

extern "C" {

const VwOverlayId VwVevuOverlayId[1] = {{VW_VEVU_FILE_ID, 120, "MultiMate Note"}};

}  // extern "C"

namespace {

// Written byte by byte so that the answer's storage needs no alignment.
void put_u16(void *answer, uint16_t value) { std::memcpy(answer, &value, sizeof value); }
void put_u32(void *answer, uint32_t value) { std::memcpy(answer, &value, sizeof value); }

// __DATE__ is "Mmm dd yyyy" (a blank before a single-digit day) and
// __TIME__ "hh:mm:ss": exactly the forms the queries answer.
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
static_assert(sizeof kBuildDate == 12 && sizeof kBuildTime == 9);

}  // namespace

extern "C" uint16_t VwGetInfo(void *answer, uint16_t query, int32_t) {
    switch (query) {
    case 1: put_u16(answer, VW_SAVE_SIZE); break;
    case 2: put_u16(answer, VW_SO_ROUTINES_OFFSET); break;
    case 3: put_u16(answer, 64); break;
    case 4: put_u16(answer, 400); break;
    case 5: put_u16(answer, 440); break;
    case 6: put_u16(answer, 1); break;
    case 7:
        for (size_t i = 0; i < sizeof VwVevuOverlayId / sizeof VwVevuOverlayId[0]; ++i)
            put_u16(static_cast<unsigned char *>(answer) + 2 * i, VwVevuOverlayId[i].file_id);
        break;
    case 8: std::memcpy(answer, kBuildDate, sizeof kBuildDate); break;
    case 9: std::memcpy(answer, kBuildTime, sizeof kBuildTime); break;
    case 10: put_u16(answer, 0); break;
    case 11: put_u16(answer, 0); break;
    case 12: put_u32(answer, 0x12345678u); break;
    default: return 0;
    }
    return 1;
}
