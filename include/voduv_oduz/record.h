/*
 * VevuProc, the per-document state record, and VevuSave, its 24-byte head.
 *
 * The host gets one record per document from VwAllocProc and passes it as
 * the last argument of every entry point that works on that document. The
 * filter keeps no other state, so any number of documents can be open at
 * once. The save area is the host's bookmark: it copies it out with
 * VwGetData after VwStreamTell and back in with VwSetData before
 * VwStreamSeek, and keeps the 24 bytes itself.
 *
 * Fixed by the interface: the save area's size and field offsets,
 * so_routines at byte 1004, and the record's size, 1004 + 65 routine
 * pointers + 12 (1276 bytes where pointers have 4 bytes, 1536 where they
 * have 8). The output routines are stored as raw bytes because byte 1004
 * is not aligned for an 8-byte pointer; the filter loads and stores them
 * with memcpy.
 */
#ifndef VODUV_ODUZ_RECORD_H
#define VODUV_ODUZ_RECORD_H

#include "charfile.h"
#include "output.h"

VW_BEGIN_DECLS

#define VW_SAVE_SIZE 24
#define VW_SO_ROUTINES_OFFSET 1004
#define VW_PROC_SIZE (VW_SO_ROUTINES_OFFSET + SO_SLOT_COUNT * sizeof(VwRoutine) + 12)

#define VW_MAX_TABS 50      /* tab stops per format line */
#define VW_MAX_PAGES 250    /* pages listed in page_order */
#define VW_CACHED_PAGES 50  /* pages whose position is cached at open */

/* Bits of VevuSave.mode_flags. */
#define VW_MODE_TYPED 0x01

/* Bits of VevuSave.attr_flags and the SO_ATTR code that each stands for. */
#define VW_ATTR_BIT_4 64  /* SO_ATTR 4, from the attribute byte */
#define VW_ATTR_BIT_2 1   /* SO_ATTR 2, code 178 */
#define VW_ATTR_BIT_5 2   /* SO_ATTR 5, code 23 */
#define VW_ATTR_BIT_8 4   /* SO_ATTR 8, code 199 */
#define VW_ATTR_BIT_11 8  /* SO_ATTR 11, codes 24 and 25 */
#define VW_ATTR_BIT_10 16 /* SO_ATTR 10, codes 24 and 25 */
#define VW_ATTR_BIT_12 32 /* SO_ATTR 12, code 197 */

/* A place in a document; multi-byte fields in native byte order. */
typedef struct VevuSave {
    uint32_t resume_pos;  /* 0: file offset where reading resumes */
    uint8_t mode_flags;   /* 4: bit 0 typed mode */
    uint8_t right_margin; /* 5: right margin column of the format line in force */
    uint16_t attr_flags;  /* 6: host attributes that are on */
    int16_t char_height;  /* 8: current height, half points */
    uint8_t last_attr;    /* 10: attribute byte of the last pair read */
    uint8_t page_index;   /* 11: position of the current page in page_order */
    int16_t page_used;    /* 12: bytes of the current page consumed */
    int16_t page_length;  /* 14: byte length of the current page */
    uint16_t font_index;  /* 16: current font index */
    uint16_t line_spacing; /* 18: line height in twips */
    uint32_t format_pos;  /* 20: offset after the format mark in force, or -1 */
} VevuSave;

VW_STATIC_ASSERT(sizeof(VevuSave) == VW_SAVE_SIZE, "the save area is 24 bytes");
VW_STATIC_ASSERT(offsetof(VevuSave, resume_pos) == 0, "resume_pos at 0");
VW_STATIC_ASSERT(offsetof(VevuSave, mode_flags) == 4, "mode_flags at 4");
VW_STATIC_ASSERT(offsetof(VevuSave, right_margin) == 5, "right_margin at 5");
VW_STATIC_ASSERT(offsetof(VevuSave, attr_flags) == 6, "attr_flags at 6");
VW_STATIC_ASSERT(offsetof(VevuSave, char_height) == 8, "char_height at 8");
VW_STATIC_ASSERT(offsetof(VevuSave, last_attr) == 10, "last_attr at 10");
VW_STATIC_ASSERT(offsetof(VevuSave, page_index) == 11, "page_index at 11");
VW_STATIC_ASSERT(offsetof(VevuSave, page_used) == 12, "page_used at 12");
VW_STATIC_ASSERT(offsetof(VevuSave, page_length) == 14, "page_length at 14");
VW_STATIC_ASSERT(offsetof(VevuSave, font_index) == 16, "font_index at 16");
VW_STATIC_ASSERT(offsetof(VevuSave, line_spacing) == 18, "line_spacing at 18");
VW_STATIC_ASSERT(offsetof(VevuSave, format_pos) == 20, "format_pos at 20");

struct VevuProc {
    VevuSave save;
    union {
        CharFile *char_file;         /* the reader of the current call */
        /* Keeps the later offsets the same everywhere: eight bytes, but
         * aligned as a 32-bit word, so that the record does not grow to a
         * multiple of 8 where 64-bit integers are 8-aligned but pointers
         * have 4 bytes (wasm32). */
        uint32_t char_file_slot_[2];
    };
    uint32_t ruler_pos;              /* format_pos whose stops tabs holds, or -1 */
    int16_t data_base;               /* 3588 or 1824 */
    uint8_t default_right_margin;
    uint8_t reserved_a_;
    uint32_t page_start[VW_CACHED_PAGES];
    int16_t page_len[VW_CACHED_PAGES];
    uint8_t default_tabs[VW_MAX_TABS + 1];
    uint8_t tabs[VW_MAX_TABS + 1];
    uint8_t tab_decimal[VW_MAX_TABS + 1];
    uint8_t page_order[VW_MAX_PAGES + 1];
    uint8_t reserved_b_[VW_SO_ROUTINES_OFFSET - 744];
    unsigned char so_routines[SO_SLOT_COUNT * sizeof(VwRoutine)];
    uint32_t user1;
    uint32_t user2;
    uint32_t reserved_c_;
};

VW_STATIC_ASSERT(offsetof(VevuProc, save) == 0, "the save area heads the record");
VW_STATIC_ASSERT(offsetof(VevuProc, char_file) == 24, "char_file at 24");
VW_STATIC_ASSERT(offsetof(VevuProc, ruler_pos) == 32, "ruler_pos at 32");
VW_STATIC_ASSERT(offsetof(VevuProc, data_base) == 36, "data_base at 36");
VW_STATIC_ASSERT(offsetof(VevuProc, default_right_margin) == 38, "default_right_margin at 38");
VW_STATIC_ASSERT(offsetof(VevuProc, page_start) == 40, "page_start at 40");
VW_STATIC_ASSERT(offsetof(VevuProc, page_len) == 240, "page_len at 240");
VW_STATIC_ASSERT(offsetof(VevuProc, default_tabs) == 340, "default_tabs at 340");
VW_STATIC_ASSERT(offsetof(VevuProc, tabs) == 391, "tabs at 391");
VW_STATIC_ASSERT(offsetof(VevuProc, tab_decimal) == 442, "tab_decimal at 442");
VW_STATIC_ASSERT(offsetof(VevuProc, page_order) == 493, "page_order at 493");
VW_STATIC_ASSERT(offsetof(VevuProc, reserved_b_) == 744, "page_order ends at 744");
VW_STATIC_ASSERT(offsetof(VevuProc, so_routines) == VW_SO_ROUTINES_OFFSET,
                 "so_routines at 1004");
VW_STATIC_ASSERT(offsetof(VevuProc, user1) ==
                     VW_SO_ROUTINES_OFFSET + SO_SLOT_COUNT * sizeof(VwRoutine),
                 "user1 follows so_routines");
VW_STATIC_ASSERT(offsetof(VevuProc, user2) == offsetof(VevuProc, user1) + 4,
                 "user2 follows user1");
VW_STATIC_ASSERT(sizeof(VevuProc) == VW_PROC_SIZE, "record size");
VW_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(VevuProc) == 1276,
                 "1276 bytes with 4-byte pointers");
VW_STATIC_ASSERT(sizeof(void *) != 8 || sizeof(VevuProc) == 1536,
                 "1536 bytes with 8-byte pointers");

VW_END_DECLS

#endif
