/*
 * Decoding helpers that the filter exports under their names: format lines
 * and the ruler, and line-drawing characters. A host normally needs none of
 * them; VwStreamRead calls them itself.
 */
#ifndef VODUV_ODUZ_DECODE_H
#define VODUV_ODUZ_DECODE_H

#include "record.h"

VW_BEGIN_DECLS

/* Sentinel of find_tabstop's result and of format_pos and ruler_pos. */
#define VW_NO_STOP (-1)
#define VW_NO_POS 0xFFFFFFFFu

/*
 * Parses the format line whose mark (179) the record's reader has just
 * read: sets line_spacing, tabs and right_margin, adds the bytes read to
 * page_used. Returns 0.
 */
VW_API int32_t process_format(VevuProc *proc);

/*
 * Stores at `*stop` the first tab stop at or after `column` when it lies
 * before the right margin, else -1. In mode 1 (decimal tab) the stop found
 * is marked to go out as a decimal stop. Returns 0.
 */
VW_API int32_t find_tabstop(int16_t column, int16_t *stop, int16_t mode, VevuProc *proc);

/* Sends margins, indents 0, line spacing and every stop (all ordinary). Returns 0. */
VW_API int32_t put_ruler(int32_t margin_column, VevuProc *proc);

/* Sends the stops again, the marked ones as decimal stops, and clears the marks. Returns 0. */
VW_API int32_t put_tabstops(VevuProc *proc);

/* Line-drawing codes to code page 437 box and shade characters. */
VW_API extern const unsigned char VevuInit[64];

/*
 * Maps a character value that arrives under a line-drawing attribute: arm
 * codes 1 to 63 through VevuInit, 129/130/132/136 to shades; every other
 * value, the armless codes 0, 16, 32 and 48 included, unchanged.
 */
VW_API int32_t line_box(int32_t code);

VW_END_DECLS

#endif
