/*
 * A host written in C whose output routines can leave by longjmp.
 *
 * It serves a document from memory, records every output call as a line of
 * text, and can be armed to leave from the k-th call of one output routine:
 * by longjmp back into escape_host_read (the classic error path of a C
 * library's host), or by calling a hook of the caller's instead, which a
 * C++ test uses to throw. Compiled as C, with unwind tables, so that an
 * exception can also pass through it.
 */
#ifndef VW_TEST_ESCAPE_HOST_H
#define VW_TEST_ESCAPE_HOST_H

#include <stddef.h>

#include "voduv_oduz.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EscapeHost EscapeHost;

/* Opens the document; null when it cannot be allocated or opened. */
EscapeHost *escape_host_open(const unsigned char *bytes, size_t size);
void escape_host_close(EscapeHost *host);

/*
 * Arms the host: the `k`-th call (counted from 1, from now on) of the output
 * routine `id` leaves instead of returning; `k` = 0 disarms. Every armed
 * call counts, whatever the routine; escape_host_calls tells how many calls
 * of `id` a read made so far.
 */
void escape_host_arm(EscapeHost *host, int id, long k);
long escape_host_calls(const EscapeHost *host, int id);

/* With a hook, an armed call calls it (it must not return) instead of
 * using longjmp. */
typedef void (*EscapeHook)(void *context);
void escape_host_set_hook(EscapeHost *host, EscapeHook hook, void *context);

/* Result of escape_host_read. */
#define ESCAPE_READ_PARAGRAPH 0 /* one paragraph read: SO_BREAK answered 1 */
#define ESCAPE_READ_END 1       /* the document ended */
#define ESCAPE_READ_LEFT 2      /* an armed routine left by longjmp */

/* One VwStreamRead; the break routine answers 1 at every paragraph end. */
int escape_host_read(EscapeHost *host);

/* VwStreamTell + VwGetData, and VwSetData + VwStreamSeek. */
void escape_host_tell(EscapeHost *host, VevuSave *place);
void escape_host_seek(EscapeHost *host, const VevuSave *place);

/* The lines recorded since the last clear, NUL-terminated. */
const char *escape_host_trace(const EscapeHost *host);
void escape_host_clear_trace(EscapeHost *host);

#ifdef __cplusplus
}
#endif

#endif
