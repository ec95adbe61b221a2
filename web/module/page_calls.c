/*
 * The two calls that the page makes besides the C API's own (vw_convert.h,
 * exported as they are). JavaScript reaches a wasm32 module through 32-bit
 * numbers and the module's memory: an int64_t out-parameter or a pointer
 * returned through one would have to be allocated, read and freed by the
 * page for every call. These return the value instead.
 */
#include <stdint.h>

#include "vw_convert.h"

/* The fact `name` of the open document (vwc_document_fact), as a double,
 * which holds every count exactly; -1 when it cannot be had (the
 * document's message says why). */
__attribute__((used, visibility("default"))) double vw_page_fact(vwc_document *doc, const char *name) {
    int64_t value = 0;
    return vwc_document_fact(doc, name, &value) == VWC_OK ? (double)value : -1.0;
}

/* The open document in `format` (vwc_convert_to_buffer), or NULL when the
 * conversion failed (the document's message says why). The caller frees
 * the buffer with vwc_buffer_free. */
__attribute__((used, visibility("default"))) vwc_buffer *vw_page_convert(vwc_document *doc, const char *format) {
    vwc_buffer *buffer = NULL;
    return vwc_convert_to_buffer(doc, format, &buffer) == VWC_OK ? buffer : NULL;
}
