/*
 * The filter's entry points.
 *
 * Calling order for one document:
 *   VwAllocProc; VwLocalUp; VwSetUser and VwSetSoRtn; VwStreamOpen (on -1
 *   the file is not a document the filter can read); VwStreamSection; then
 *   VwStreamRead again and again, each returning when SO_BREAK answers 1.
 *   To record a place: VwStreamTell, then VwGetData. To return to it:
 *   VwSetData, then VwStreamSeek, then VwStreamRead. At the end:
 *   VwLocalDown and VwFreeProc.
 *
 * The record is always the last argument. Calls on one record must not
 * overlap; calls on different records are independent.
 */
#ifndef VODUV_ODUZ_FILTER_H
#define VODUV_ODUZ_FILTER_H

#include "record.h"

VW_BEGIN_DECLS

/* ---- Identification ---------------------------------------------------- */

#define VW_VEVU_FILE_ID 0x0411
#define VW_KIND_NAME_SIZE 41

/* One identification record, 44 bytes. */
typedef struct VwOverlayId {
    uint16_t file_id;                 /* 0x0411 */
    uint8_t reserved;                 /* 120; never read by the filter */
    char name[VW_KIND_NAME_SIZE];     /* "MultiMate Note", NUL-filled */
} VwOverlayId;

VW_STATIC_ASSERT(sizeof(VwOverlayId) == 44, "identification record is 44 bytes");

/* The filter's identification records: one, for MultiMate documents. */
VW_API extern const VwOverlayId VwVevuOverlayId[1];

/*
 * The host's record that VwStreamOpen fills: the filter writes `flag` (1)
 * and the NUL-terminated name of the document kind, and nothing else.
 */
typedef struct FilterInfo {
    uint16_t host_word;               /* byte 0: not touched */
    uint16_t flag;                    /* byte 2: set to 1 */
    char name[VW_KIND_NAME_SIZE];     /* byte 4: "MultiMate Note" */
} FilterInfo;

VW_STATIC_ASSERT(offsetof(FilterInfo, flag) == 2, "flag at byte 2");
VW_STATIC_ASSERT(offsetof(FilterInfo, name) == 4, "name at byte 4");

/* ---- Lifecycle ----------------------------------------------------------- */

/* A new record of VW_PROC_SIZE bytes, not cleared; null when out of memory. */
VW_API VevuProc *VwAllocProc(void);
/* Frees the record; null does nothing. */
VW_API void VwFreeProc(VevuProc *proc);
/* The words passed back as the last two arguments of every output call. */
VW_API void VwSetUser(uint32_t user1, uint32_t user2, VevuProc *proc);
/* A zero-filled block of `size` bytes that the host owns; null when out of memory. */
VW_API void *SUAlloc(uint32_t size, int32_t unused);

/* ---- Information ------------------------------------------------------- */

/*
 * Writes the answer of `query` at `answer` and returns 1, or returns 0 and
 * writes nothing for an unknown query (0, 13 and above). Answers: 1 the save
 * area size (16-bit), 2 the offset of so_routines (16-bit), 3 to 6, 10 and
 * 11 fixed 16-bit values, 7 the file id of each identification record
 * (16-bit each), 8 the build date "Mmm dd yyyy" (12 bytes with NUL), 9 the
 * build time "hh:mm:ss" (9 bytes), 12 the 32-bit marker 0x12345678.
 */
VW_API uint16_t VwGetInfo(void *answer, uint16_t query, int32_t unused);

/* Copy the 24-byte save area out of and into the record. */
VW_API void VwGetData(void *save_area, VevuProc *proc);
VW_API void VwSetData(const void *save_area, VevuProc *proc);

/* ---- Stream -------------------------------------------------------------- */

/*
 * Checks the header, builds the page list, loads the default format line
 * and leaves the reader at the first page's text. Fills `info` when not
 * null. Returns 0, or VW_FAILURE when the file is not a MultiMate document
 * that the filter can read. `file_id` and `unused` select nothing.
 */
VW_API int32_t VwStreamOpen(CharFile *reader, int32_t file_id, int32_t unused,
                            FilterInfo *info, VevuProc *proc);
/* Announces the document's single section with SO_SECTION(0); returns 0. */
VW_API int32_t VwStreamSection(CharFile *reader, VevuProc *proc);
/*
 * Delivers paragraphs until SO_BREAK answers 1 at a paragraph end, and
 * returns 0 with the reader at the start of the next paragraph.
 */
VW_API int32_t VwStreamRead(CharFile *reader, VevuProc *proc);
/* Records the reader's position in the save area; returns 0. */
VW_API int32_t VwStreamTell(CharFile *reader, VevuProc *proc);
/* After VwSetData: rebuilds the tab stops of that place and moves there; returns 0. */
VW_API int32_t VwStreamSeek(CharFile *reader, VevuProc *proc);

/* Entry points that have nothing to do for this document kind. */
VW_API void VwStreamClose(void *unused1, void *unused2);
VW_API void VwStreamReadRecord(void *unused1, void *unused2, void *unused3);
VW_API void VwDoSpecial(void *unused1, void *unused2, void *unused3, void *unused4,
                        void *unused5, void *unused6);
VW_API void VwGetSectionData(void *unused1, void *unused2);
VW_API void VwSetSectionData(void *unused1, void *unused2);

/* ---- Routine table and document binding -------------------------------- */

/* Slots of the table that VwGetRtns fills; 15 and 16 are written null. */
enum {
    VW_RTN_STREAM_OPEN = 0,
    VW_RTN_STREAM_SECTION = 1,
    VW_RTN_STREAM_READ = 2,
    VW_RTN_STREAM_TELL = 3,
    VW_RTN_STREAM_SEEK = 4,
    VW_RTN_GET_INFO = 5,
    VW_RTN_GET_DATA = 6,
    VW_RTN_SET_DATA = 7,
    VW_RTN_LOCAL_UP = 8,
    VW_RTN_LOCAL_DOWN = 9,
    VW_RTN_ALLOC_PROC = 10,
    VW_RTN_FREE_PROC = 11,
    VW_RTN_SET_USER = 12,
    VW_RTN_SET_SO_RTN = 13,
    VW_RTN_STREAM_CLOSE = 14,
    VW_RTN_STREAM_READ_RECORD = 17,
    VW_RTN_DO_SPECIAL = 18,
    VW_RTN_MIN_SLOTS = 18 /* slots 0 to 17, which VwGetRtns always writes */
};

/* The host's table: an array of routine slots. */
typedef VwRoutine VwRoutineTable;

/* Signatures to convert the table's slots back to before calling them. */
typedef int32_t (*VwStreamOpenFn)(CharFile *, int32_t, int32_t, FilterInfo *, VevuProc *);
typedef int32_t (*VwStreamSectionFn)(CharFile *, VevuProc *);
typedef int32_t (*VwStreamReadFn)(CharFile *, VevuProc *);
typedef int32_t (*VwStreamTellFn)(CharFile *, VevuProc *);
typedef int32_t (*VwStreamSeekFn)(CharFile *, VevuProc *);
typedef uint16_t (*VwGetInfoFn)(void *, uint16_t, int32_t);
typedef void (*VwGetDataFn)(void *, VevuProc *);
typedef void (*VwSetDataFn)(const void *, VevuProc *);
typedef void (*VwLocalUpFn)(BlockFile *, CharFile **, VevuProc *);
typedef void (*VwLocalDownFn)(CharFile *, BlockFile **, void *);
typedef VevuProc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(VevuProc *);
typedef void (*VwSetUserFn)(uint32_t, uint32_t, VevuProc *);
typedef void (*VwSetSoRtnFn)(int16_t, VwRoutine, VevuProc *);
typedef void (*VwStreamCloseFn)(void *, void *);
typedef void (*VwStreamReadRecordFn)(void *, void *, void *);
typedef void (*VwDoSpecialFn)(void *, void *, void *, void *, void *, void *);

/*
 * Fills slots 0 to 17 of `table` (15 and 16 with null) and, when
 * `slot_count` is 19 or more, slot 18 with VwDoSpecial. The table must have
 * at least VW_RTN_MIN_SLOTS (18) slots; nothing beyond slot 18 is written.
 */
VW_API void VwGetRtns(VwRoutineTable *table, uint16_t slot_count);

/*
 * Wraps `file` in a new reader stored at `*reader` (null when out of
 * memory) and resets every output routine to SODummy.
 */
VW_API void VwLocalUp(BlockFile *file, CharFile **reader, VevuProc *proc);

/* Frees the reader and stores the host file it wrapped at `*file`. */
VW_API void VwLocalDown(CharFile *reader, BlockFile **file, void *unused);

VW_END_DECLS

#endif
