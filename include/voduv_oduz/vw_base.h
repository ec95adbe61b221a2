/*
 * Basic conventions shared by every host-facing header of the voduv_oduz
 * MultiMate filter.
 *
 * Results are plain integers: 0 for success, -1 (all bits set) for failure.
 * Where an entry point returns a new object, failure is the pointer whose
 * bits are all set (VW_BAD_BLOCKFILE, VW_BAD_CHARFILE), except for the
 * allocators, which return null.
 */
#ifndef VODUV_ODUZ_VW_BASE_H
#define VODUV_ODUZ_VW_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define VW_BEGIN_DECLS extern "C" {
#define VW_END_DECLS }
#else
#define VW_BEGIN_DECLS
#define VW_END_DECLS
#endif

#if defined(VODUV_ODUZ_BUILDING)
#define VW_API __attribute__((visibility("default")))
#else
#define VW_API
#endif

/* Every C compiler this header supports has C11 static assertions. */
#if defined(__cplusplus)
#define VW_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VW_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/*
 * The integer result of a failure: VwStreamOpen, VwBlockRead, VwBlockSeek
 * and VwCharSeek return it.
 */
#define VW_FAILURE (-1)

/*
 * A routine pointer of no particular type. Tables that hold routines of
 * different signatures (the output routine slots, the routine table filled
 * by VwGetRtns) hold this type; the reader of a slot converts it back to the
 * exact signature documented for that slot before calling it.
 */
typedef void (*VwRoutine)(void);

#endif
