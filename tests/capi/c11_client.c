/*
 * A client of libvw_convert in strict C11: the header compiles as C, and
 * the main paths answer as documented. argv[1] is a MultiMate document,
 * argv[2] a file that is none. Exit status 0 means every check passed.
 */
#include "vw_convert.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                                \
    do {                                                                           \
        if (!(cond)) {                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                            \
        }                                                                          \
    } while (0)

/* A writer that collects into a growing array. */
typedef struct Collected {
    unsigned char *data;
    size_t size;
    int calls;
} Collected;

static int collect(void *context, const void *data, size_t size) {
    Collected *c = (Collected *)context;
    unsigned char *grown = realloc(c->data, c->size + size + 1);
    if (grown == NULL)
        return 1;
    memcpy(grown + c->size, data, size);
    c->data = grown;
    c->size += size;
    c->calls++;
    return 0;
}

static int refuse(void *context, const void *data, size_t size) {
    (void)data, (void)size;
    ++*(int *)context;
    return 5;
}

static unsigned char *read_all(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        return NULL;
    unsigned char *bytes = NULL;
    size_t have = 0;
    unsigned char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        unsigned char *grown = realloc(bytes, have + n);
        if (grown == NULL)
            break;
        bytes = grown;
        memcpy(bytes + have, chunk, n);
        have += n;
    }
    fclose(f);
    *size = have;
    return bytes;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s DOCUMENT NOT-A-DOCUMENT\n", argv[0]);
        return 2;
    }
    CHECK(vwc_api_version() >> 16 == VWC_API_VERSION_MAJOR);
    CHECK(vwc_api_version() >= (uint32_t)VWC_API_VERSION); /* this minor version or a later one */
    CHECK(strlen(vwc_library_version()) > 0);
    CHECK(strcmp(vwc_status_name(VWC_E_NOT_MULTIMATE), "VWC_E_NOT_MULTIMATE") == 0);
    CHECK(strcmp(vwc_status_name(-3), "VWC_E_UNKNOWN") == 0);

    /* Formats: text and trace are in every build; names round-trip. */
    int have_text = 0, have_trace = 0;
    for (size_t i = 0; i < vwc_format_count(); ++i) {
        const char *name = vwc_format_name(i);
        CHECK(name != NULL && vwc_format_extension(name) != NULL);
        if (name != NULL && strcmp(name, "text") == 0)
            have_text = 1;
        if (name != NULL && strcmp(name, "trace") == 0)
            have_trace = 1;
    }
    CHECK(have_text && have_trace);
    CHECK(vwc_format_name(vwc_format_count()) == NULL);
    CHECK(strcmp(vwc_format_extension("text"), ".txt") == 0);
    CHECK(vwc_format_extension("no-such-format") == NULL);

    vwc_document *doc = vwc_document_new();
    CHECK(doc != NULL);
    if (doc == NULL)
        return 1;

    /* The file through a writer and into a buffer: the same bytes. */
    CHECK(vwc_document_open_file(doc, argv[1]) == VWC_OK);
    CHECK(strcmp(vwc_document_message(doc), "") == 0);
    Collected written = {NULL, 0, 0};
    CHECK(vwc_convert(doc, "text", collect, &written) == VWC_OK);
    CHECK(written.size > 0 && written.calls > 0);
    vwc_buffer *buffer = NULL;
    CHECK(vwc_convert_to_buffer(doc, "text", &buffer) == VWC_OK);
    CHECK(buffer != NULL && vwc_buffer_size(buffer) == written.size);
    if (buffer != NULL && written.data != NULL)
        CHECK(memcmp(vwc_buffer_data(buffer), written.data, written.size) == 0);
    vwc_buffer_free(buffer);

    /* The same bytes from memory. */
    size_t size = 0;
    unsigned char *bytes = read_all(argv[1], &size);
    CHECK(bytes != NULL);
    CHECK(vwc_document_open_memory(doc, bytes, size) == VWC_OK);
    free(bytes); /* copied at the open */
    buffer = NULL;
    CHECK(vwc_convert_to_buffer(doc, "text", &buffer) == VWC_OK);
    CHECK(buffer != NULL && vwc_buffer_size(buffer) == written.size);
    if (buffer != NULL && written.data != NULL)
        CHECK(memcmp(vwc_buffer_data(buffer), written.data, written.size) == 0);
    vwc_buffer_free(buffer);
    free(written.data);

    /* A writer that fails is asked once, and the failure is reported. */
    int refusals = 0;
    CHECK(vwc_convert(doc, "trace", refuse, &refusals) == VWC_E_WRITE);
    CHECK(refusals == 1);
    CHECK(strstr(vwc_document_message(doc), "writer") != NULL);

    /* Errors with their messages; a success clears the message. */
    CHECK(vwc_convert(doc, "no-such-format", collect, &written) == VWC_E_FORMAT);
    CHECK(strstr(vwc_document_message(doc), "no-such-format") != NULL);
    CHECK(vwc_document_open_file(doc, argv[2]) == VWC_E_NOT_MULTIMATE);
    CHECK(strcmp(vwc_document_message(doc), "not a MultiMate document") == 0);
    CHECK(vwc_convert_to_buffer(doc, "text", &buffer) == VWC_E_ARGUMENT);
    CHECK(buffer == NULL);
    CHECK(vwc_document_open_file(doc, "/nonexistent/letter.mm") == VWC_E_UNREADABLE);
    CHECK(strcmp(vwc_document_message(doc), "cannot read: No such file or directory") == 0);
    CHECK(vwc_document_open_file(doc, argv[1]) == VWC_OK);
    CHECK(strcmp(vwc_document_message(doc), "") == 0);

    CHECK(vwc_document_open_file(NULL, argv[1]) == VWC_E_ARGUMENT);
    CHECK(vwc_convert(doc, "text", NULL, NULL) == VWC_E_ARGUMENT);
    CHECK(vwc_convert_to_buffer(doc, "text", NULL) == VWC_E_ARGUMENT);
    vwc_document_free(doc);
    vwc_document_free(NULL);

    if (failures != 0)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
