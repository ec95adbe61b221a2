/*
 * The host-facing layout, checked at compile time. The host shares these
 * records with the filter byte for byte (the save area it stores, the
 * record offsets it is told through VwGetInfo, the tab stop it receives),
 * so a layout that drifts is an interface break even when every test in
 * the library still passes.
 *
 * Compiled as strict C11 into the C client test, compiled again as C++ by
 * headers_cxx.cpp, and compiled for 32-bit targets by check-m32-layout.sh,
 * which defines VW_EXPECT_POINTER_SIZE so that the 32-bit sizes are checked
 * for certain and not skipped by a compiler that ignored -m32.
 */
#include "voduv_oduz.h"

#include <stddef.h>
#include <stdint.h>

#if defined(VW_EXPECT_POINTER_SIZE)
VW_STATIC_ASSERT(sizeof(void *) == VW_EXPECT_POINTER_SIZE, "compiled for the expected pointer size");
#endif

/* The save area: 24 bytes whose field offsets the host relies on. */
VW_STATIC_ASSERT(VW_SAVE_SIZE == 24, "save area size constant");
VW_STATIC_ASSERT(sizeof(VevuSave) == 24, "save area is 24 bytes");
VW_STATIC_ASSERT(offsetof(VevuSave, resume_pos) == 0, "resume_pos");
VW_STATIC_ASSERT(offsetof(VevuSave, mode_flags) == 4, "mode_flags");
VW_STATIC_ASSERT(offsetof(VevuSave, right_margin) == 5, "right_margin");
VW_STATIC_ASSERT(offsetof(VevuSave, attr_flags) == 6, "attr_flags");
VW_STATIC_ASSERT(offsetof(VevuSave, char_height) == 8, "char_height");
VW_STATIC_ASSERT(offsetof(VevuSave, last_attr) == 10, "last_attr");
VW_STATIC_ASSERT(offsetof(VevuSave, page_index) == 11, "page_index");
VW_STATIC_ASSERT(offsetof(VevuSave, page_used) == 12, "page_used");
VW_STATIC_ASSERT(offsetof(VevuSave, page_length) == 14, "page_length");
VW_STATIC_ASSERT(offsetof(VevuSave, font_index) == 16, "font_index");
VW_STATIC_ASSERT(offsetof(VevuSave, line_spacing) == 18, "line_spacing");
VW_STATIC_ASSERT(offsetof(VevuSave, format_pos) == 20, "format_pos");
VW_STATIC_ASSERT(offsetof(VevuProc, save) == 0, "the save area heads the record");

/* The record: output routines at byte 1004, user words after them. */
VW_STATIC_ASSERT(VW_SO_ROUTINES_OFFSET == 1004, "so_routines offset constant");
VW_STATIC_ASSERT(offsetof(VevuProc, so_routines) == 1004, "so_routines at byte 1004");
VW_STATIC_ASSERT(SO_SLOT_COUNT == 65, "65 output routine slots");
VW_STATIC_ASSERT(sizeof(((VevuProc *)0)->so_routines) == 65 * sizeof(VwRoutine),
                 "one slot per routine pointer");
VW_STATIC_ASSERT(offsetof(VevuProc, user1) == 1004 + 65 * sizeof(VwRoutine), "user1 after the slots");
VW_STATIC_ASSERT(offsetof(VevuProc, user2) == offsetof(VevuProc, user1) + 4, "user2 after user1");
VW_STATIC_ASSERT(sizeof(VevuProc) == 1004 + 65 * sizeof(void *) + 12, "record size");
VW_STATIC_ASSERT(sizeof(VevuProc) == VW_PROC_SIZE, "record size constant");
#if UINTPTR_MAX == 0xFFFFFFFFu
VW_STATIC_ASSERT(sizeof(VevuProc) == 1276, "1276 bytes with 4-byte pointers");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
VW_STATIC_ASSERT(sizeof(VevuProc) == 1536, "1536 bytes with 8-byte pointers");
#endif

/* The tab stop passed to SO_TAB_STOP. */
VW_STATIC_ASSERT(sizeof(SoTabStop) == 12, "SoTabStop is 12 bytes");
VW_STATIC_ASSERT(offsetof(SoTabStop, type) == 0, "type");
VW_STATIC_ASSERT(offsetof(SoTabStop, align_char) == 2, "align_char");
VW_STATIC_ASSERT(offsetof(SoTabStop, leader) == 4, "leader");
VW_STATIC_ASSERT(offsetof(SoTabStop, position) == 8, "position");

/* The host's file object: seven routine pointers in a fixed order. */
VW_STATIC_ASSERT(sizeof(BlockFile) == 7 * sizeof(void *), "BlockFile size");
VW_STATIC_ASSERT(offsetof(BlockFile, close) == 0 * sizeof(void *), "close is routine 0");
VW_STATIC_ASSERT(offsetof(BlockFile, read) == 1 * sizeof(void *), "read is routine 1");
VW_STATIC_ASSERT(offsetof(BlockFile, seek) == 3 * sizeof(void *), "seek is routine 3");
VW_STATIC_ASSERT(offsetof(BlockFile, tell) == 4 * sizeof(void *), "tell is routine 4");
VW_STATIC_ASSERT(offsetof(BlockFile, open) == 6 * sizeof(void *), "open is routine 6");
VW_STATIC_ASSERT(offsetof(BlockOpenName, block_file) == 0, "file first");
VW_STATIC_ASSERT(offsetof(BlockOpenName, name) == sizeof(void *), "name right after the file");
VW_STATIC_ASSERT(sizeof(((BlockOpenName *)0)->name) == 256, "256-byte name");

/* Records the filter writes for the host. */
VW_STATIC_ASSERT(sizeof(VwOverlayId) == 44, "identification record");
VW_STATIC_ASSERT(offsetof(VwOverlayId, name) == 3, "kind name at byte 3");
VW_STATIC_ASSERT(offsetof(FilterInfo, flag) == 2, "FilterInfo flag");
VW_STATIC_ASSERT(offsetof(FilterInfo, name) == 4, "FilterInfo name");
VW_STATIC_ASSERT(VW_CHAR_BLOCK == 2048, "reader block size");

/* Output routine ids and routine table slots are numbers the host hard-codes. */
VW_STATIC_ASSERT(SO_CHAR == 1 && SO_CHAR_TYPED == 2 && SO_SPECIAL_CHAR == 3 && SO_ATTR == 4 &&
                     SO_CHAR_HEIGHT == 5 && SO_PARA_ALIGN == 6 && SO_PARA_INDENTS == 7 &&
                     SO_TABS_BEGIN == 8 && SO_TABS_END == 9 && SO_TAB_STOP == 10 &&
                     SO_PARA_MARGINS == 11 && SO_BREAK == 13 && SO_SECTION == 26 &&
                     SO_FONT == 44 && SO_PARA_SPACING == 46,
                 "output routine ids");
VW_STATIC_ASSERT(VW_RTN_STREAM_OPEN == 0 && VW_RTN_STREAM_SECTION == 1 && VW_RTN_STREAM_READ == 2 &&
                     VW_RTN_STREAM_TELL == 3 && VW_RTN_STREAM_SEEK == 4 && VW_RTN_GET_INFO == 5 &&
                     VW_RTN_GET_DATA == 6 && VW_RTN_SET_DATA == 7 && VW_RTN_LOCAL_UP == 8 &&
                     VW_RTN_LOCAL_DOWN == 9 && VW_RTN_ALLOC_PROC == 10 && VW_RTN_FREE_PROC == 11 &&
                     VW_RTN_SET_USER == 12 && VW_RTN_SET_SO_RTN == 13 && VW_RTN_STREAM_CLOSE == 14 &&
                     VW_RTN_STREAM_READ_RECORD == 17 && VW_RTN_DO_SPECIAL == 18 &&
                     VW_RTN_MIN_SLOTS == 18,
                 "routine table slots");
VW_STATIC_ASSERT(VW_FAILURE == -1, "the failure result");

/* The same facts at run time, for comparison with what the library answers. */
size_t vw_c_save_size(void);
size_t vw_c_so_routines_offset(void);
size_t vw_c_proc_size(void);

size_t vw_c_save_size(void) { return sizeof(VevuSave); }
size_t vw_c_so_routines_offset(void) { return offsetof(VevuProc, so_routines); }
size_t vw_c_proc_size(void) { return sizeof(VevuProc); }
