/*
 * BlockFile: the host's file object.
 *
 * The filter never opens, reads or positions a file by itself. The host
 * makes a record of its own whose head is a BlockFile, a row of seven
 * routine pointers, and passes a pointer to it; every file operation goes
 * through one of these routines. The filter reads nothing from the record
 * beyond the routine pointers, never copies or frees it, and closes it only
 * through its own close routine.
 *
 * Every routine takes the BlockFile first (except open) and returns 0 for
 * success and any other value for failure.
 */
#ifndef VODUV_ODUZ_BLOCKFILE_H
#define VODUV_ODUZ_BLOCKFILE_H

#include "vw_base.h"

VW_BEGIN_DECLS

typedef struct BlockFile BlockFile;

/* Ends the file. The filter ignores the result. */
typedef int32_t (*BlockCloseRtn)(BlockFile *file);

/*
 * Places at most `count` bytes at `dest` and stores the number placed in
 * `*bytes_read`. A success with 0 bytes means the file has no more data.
 * The filter's reader asks for 2048 bytes and takes a value above 2048 as
 * 2048; VwBlockRead asks for at most 65535 and passes the value on as it
 * is, cut to its low 16 bits.
 */
typedef int32_t (*BlockReadRtn)(BlockFile *file, void *dest, uint32_t count,
                                uint32_t *bytes_read);

/*
 * Moves the position for the next read. `whence` is 0 (from the start), 1
 * (from the current position) or 2 (from the end), as in POSIX.
 */
typedef int32_t (*BlockSeekRtn)(BlockFile *file, int32_t whence, int32_t offset);

/* Stores the current position, in bytes from the start, at `*position`. */
typedef int32_t (*BlockTellRtn)(BlockFile *file, uint32_t *position);

/*
 * Opens a further file and stores it at `*new_file`. `code` says what
 * `name` is: 1 a NUL-terminated file name, 9 a BlockOpenName. The filter
 * always passes 1 as `mode`.
 */
typedef int32_t (*BlockOpenRtn)(BlockFile **new_file, int32_t code,
                                const void *name, int32_t mode);

struct BlockFile {
    BlockCloseRtn close; /* 0 */
    BlockReadRtn read;   /* 1 */
    VwRoutine unused2;   /* 2: never called by the filter */
    BlockSeekRtn seek;   /* 3 */
    BlockTellRtn tell;   /* 4 */
    VwRoutine unused5;   /* 5: never called by the filter */
    BlockOpenRtn open;   /* 6 */
};

VW_STATIC_ASSERT(sizeof(struct BlockFile) == 7 * sizeof(void *),
                 "BlockFile is seven routine pointers");

/* Longest base name that a BlockOpenName can carry, without its NUL. */
#define VW_BLOCK_NAME_MAX 255

/*
 * Passed to open with code 9: the file whose open routine is being called
 * and the base name (the name without its directory part). It lives only
 * for the duration of that one call.
 */
typedef struct BlockOpenName {
    BlockFile *block_file;
    char name[VW_BLOCK_NAME_MAX + 1];
} BlockOpenName;

VW_STATIC_ASSERT(offsetof(BlockOpenName, name) == sizeof(void *),
                 "the name follows the file pointer with nothing between");

/* The value that VwBlockOpen returns on failure. */
#define VW_BAD_BLOCKFILE ((BlockFile *)(intptr_t)-1)

/*
 * Opens `name` through the open routine of `file`: first with the name as
 * given (code 1), then, if that fails, with its base name in a
 * BlockOpenName (code 9). An empty name fails without calling the host; a
 * base name longer than VW_BLOCK_NAME_MAX characters makes the second
 * attempt fail without calling the host. `unused` is not read. Returns the
 * new file or VW_BAD_BLOCKFILE.
 */
VW_API BlockFile *VwBlockOpen(BlockFile *file, const char *name, uint16_t unused);

/* Calls the file's close routine, ignores its result, returns 0. */
VW_API int32_t VwBlockClose(BlockFile *file);

/*
 * Reads up to `count` bytes; stores the low 16 bits of the host's
 * bytes-read value at `*bytes_read`. Returns 0, or VW_FAILURE when read
 * fails.
 */
VW_API int32_t VwBlockRead(BlockFile *file, void *dest, uint16_t count,
                           uint16_t *bytes_read);

/*
 * Note the order: offset, then whence; the host routine gets them swapped.
 * Returns 0, or VW_FAILURE when seek fails.
 */
VW_API int32_t VwBlockSeek(BlockFile *file, int32_t offset, uint16_t whence);

/* The host's position, or 0xFFFFFFFF when tell fails. */
VW_API uint32_t VwBlockTell(BlockFile *file);

VW_END_DECLS

#endif
