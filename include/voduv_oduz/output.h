/*
 * Output routines: how the filter delivers a document to the host.
 *
 * The host installs one routine per id with VwSetSoRtn, after VwLocalUp.
 * Every call passes the routine's own arguments first and the two user words
 * of VwSetUser last. Arguments are 32-bit integers, except the SoTabStop
 * pointer. Only the result of SO_BREAK is looked at; the other routines
 * return nothing.
 */
#ifndef VODUV_ODUZ_OUTPUT_H
#define VODUV_ODUZ_OUTPUT_H

#include "vw_base.h"

VW_BEGIN_DECLS

typedef struct VevuProc VevuProc;

/* Output routine ids: the ids from 1 to 65 are valid; these are called. */
enum {
    SO_CHAR = 1,          /* character 0-255 */
    SO_CHAR_TYPED = 2,    /* character, 7 */
    SO_SPECIAL_CHAR = 3,  /* code 1 (tab), 3 or 6; type 1, or 7 in typed mode */
    SO_ATTR = 4,          /* code 2, 4, 5, 8, 10, 11 or 12; 1 on, 0 off */
    SO_CHAR_HEIGHT = 5,   /* height in half points, 13 to 48 */
    SO_PARA_ALIGN = 6,    /* 1 left, 3 centre */
    SO_PARA_INDENTS = 7,  /* left, right (0), first line; twips */
    SO_TABS_BEGIN = 8,
    SO_TABS_END = 9,
    SO_TAB_STOP = 10,     /* SoTabStop pointer */
    SO_PARA_MARGINS = 11, /* left (0), right; twips */
    SO_BREAK = 13,        /* kind: 1 paragraph end, 2 document ended; 0 */
    SO_SECTION = 26,      /* 0 */
    SO_FONT = 44,         /* font index */
    SO_PARA_SPACING = 46  /* 2; line spacing in twips; 0; 0 */
};

#define SO_ID_FIRST 1
#define SO_ID_LAST 65
#define SO_SLOT_COUNT 65

/* Kinds of SO_BREAK. */
#define SO_BREAK_PARAGRAPH 1
#define SO_BREAK_DOCUMENT_END 2

/* SO_SPECIAL_CHAR codes and types. */
#define SO_SPECIAL_TAB 1
#define SO_SPECIAL_TYPE_NORMAL 1
#define SO_SPECIAL_TYPE_TYPED 7

/* SoTabStop types. */
#define SO_TAB_LEFT 1
#define SO_TAB_DECIMAL 4

/* One tab stop, valid only during the SO_TAB_STOP call. Native byte order. */
typedef struct SoTabStop {
    uint16_t type;       /* 1 ordinary, 4 decimal */
    uint16_t align_char; /* 46, the full stop */
    uint16_t leader;     /* 0 */
    uint16_t unused;     /* not written by the filter */
    uint32_t position;   /* twips from the left margin: column x 144 */
} SoTabStop;

VW_STATIC_ASSERT(sizeof(SoTabStop) == 12, "SoTabStop is 12 bytes");
VW_STATIC_ASSERT(offsetof(SoTabStop, position) == 8, "position at byte 8");

/* The exact signature of each output routine. */
typedef void (*SoCharRtn)(int32_t ch, uint32_t user1, uint32_t user2);
typedef void (*SoCharTypedRtn)(int32_t ch, int32_t type, uint32_t user1, uint32_t user2);
typedef void (*SoSpecialCharRtn)(int32_t code, int32_t type, uint32_t user1, uint32_t user2);
typedef void (*SoAttrRtn)(int32_t code, int32_t on, uint32_t user1, uint32_t user2);
typedef void (*SoCharHeightRtn)(int32_t height, uint32_t user1, uint32_t user2);
typedef void (*SoParaAlignRtn)(int32_t align, uint32_t user1, uint32_t user2);
typedef void (*SoParaIndentsRtn)(int32_t left, int32_t right, int32_t first,
                                 uint32_t user1, uint32_t user2);
typedef void (*SoTabsBeginRtn)(uint32_t user1, uint32_t user2);
typedef void (*SoTabsEndRtn)(uint32_t user1, uint32_t user2);
typedef void (*SoTabStopRtn)(const SoTabStop *stop, uint32_t user1, uint32_t user2);
typedef void (*SoParaMarginsRtn)(int32_t left, int32_t right, uint32_t user1, uint32_t user2);
/* Exactly 1 makes VwStreamRead return; any other value lets it read on. */
typedef int32_t (*SoBreakRtn)(int32_t kind, int32_t zero, uint32_t user1, uint32_t user2);
typedef void (*SoSectionRtn)(int32_t zero, uint32_t user1, uint32_t user2);
typedef void (*SoFontRtn)(uint32_t font_index, uint32_t user1, uint32_t user2);
typedef void (*SoParaSpacingRtn)(int32_t kind, uint32_t spacing, int32_t zero1,
                                 int32_t zero2, uint32_t user1, uint32_t user2);

/*
 * Installs `routine` for `id` (1 to 65); a null routine installs SODummy;
 * an id outside 1 to 65 changes nothing. Convert the routine to VwRoutine;
 * the filter calls it back with the signature of its id.
 */
VW_API void VwSetSoRtn(int16_t id, VwRoutine routine, VevuProc *proc);

/*
 * The routine that does nothing; VwLocalUp puts it in every slot. The
 * filter never calls a slot that holds it, so it is never called through a
 * mismatched type; while SO_BREAK holds it, the break is answered with 1.
 */
VW_API void SODummy(void);

VW_END_DECLS

#endif
