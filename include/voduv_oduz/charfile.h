/*
 * CharFile: the buffered reader over a host file.
 *
 * A reader fetches the host file in blocks of 2048 bytes and hands the bytes
 * out one at a time. Its position is base + length - count, with count taken
 * as signed. The host treats a CharFile as a handle; its fields are shown so
 * that its size and layout are fixed.
 */
#ifndef VODUV_ODUZ_CHARFILE_H
#define VODUV_ODUZ_CHARFILE_H

#include "blockfile.h"

VW_BEGIN_DECLS

#define VW_CHAR_BLOCK 2048

typedef struct VevuProc VevuProc;

typedef struct CharFile {
    int16_t count;   /* bytes of buffer not yet delivered; negative when used up */
    uint32_t length; /* valid bytes in buffer, 0 to 2048 */
    uint32_t base;   /* file offset of buffer[0] */
    uint8_t buffer[VW_CHAR_BLOCK];
    uint8_t *cursor;        /* next byte to deliver while count >= 0 */
    BlockFile *block_file;  /* the wrapped host file, not owned */
} CharFile;

/* The value that VwCharBlockOpen returns on failure. */
#define VW_BAD_CHARFILE ((CharFile *)(intptr_t)-1)

/*
 * Refills the buffer from `base + length` and returns its first byte, or -1
 * at the end of the file (a failed read counts as the end). Only the in-line
 * next-byte operation calls it.
 */
VW_API int32_t vxfilbuf(CharFile *reader);

/* The reader's position; never calls the host. */
VW_API uint32_t VwCharTell(CharFile *reader);

/*
 * Moves the reader. whence 1 adds the current position, 2 asks the host for
 * the end, any other value (0 included) takes `offset` as absolute. A
 * target inside the block held costs no host call. Returns 0, or
 * VW_FAILURE when the host's seek or tell fails.
 */
VW_API int32_t VwCharSeek(CharFile *reader, int32_t offset, int16_t whence);

/* A new reader at position 0 over `file`, or null when memory is exhausted. */
VW_API CharFile *VwBlockToChar(BlockFile *file);

/* Frees the reader and gives back the host file, still open. */
VW_API BlockFile *VwCharToBlock(CharFile *reader);

/*
 * Opens `name` through the file that `reader` wraps (VwBlockOpen) and gives
 * it a reader of its own; VW_BAD_CHARFILE on failure. When the new reader
 * cannot be allocated, the file just opened is closed again.
 */
VW_API CharFile *VwCharBlockOpen(CharFile *reader, const char *name, uint16_t unused);

/* Ends a reader made by VwCharBlockOpen and closes its file; returns 0. */
VW_API int32_t VwCharBlockClose(CharFile *reader);

/*
 * A 16-bit little-endian value read through the record's reader,
 * sign-extended. An end-of-file byte counts as 0xFF.
 */
VW_API int32_t get_int(VevuProc *proc);

VW_END_DECLS

#endif
