#include "escape_host.h"

#include "mem_block_file.h"

#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct EscapeHost {
    MemBlockFile file;
    VevuProc *proc;
    CharFile *reader;
    int armed_id;
    long armed_k;
    long calls[SO_SLOT_COUNT + 1];
    EscapeHook hook;
    void *hook_context;
    jmp_buf leave;
    int ended; /* the last read's break was the document's end */
    char *trace;
    size_t length;
    size_t capacity;
};

static EscapeHost *host_of(uint32_t low, uint32_t high) {
    uintptr_t address = (uintptr_t)low;
#if UINTPTR_MAX > 0xFFFFFFFFu
    address |= (uintptr_t)high << 32;
#else
    (void)high;
#endif
    return (EscapeHost *)address;
}

/* Records the line, unless the trace cannot grow (then the test that
 * compares traces fails, since a line is missing). */
static void record(EscapeHost *host, const char *format, ...) {
    char line[96];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t need = host->length + (size_t)n + 2;
    if (need > host->capacity) {
        size_t capacity = host->capacity ? host->capacity : 4096;
        while (capacity < need)
            capacity *= 2;
        char *grown = realloc(host->trace, capacity);
        if (grown == NULL)
            return;
        host->trace = grown;
        host->capacity = capacity;
    }
    memcpy(host->trace + host->length, line, (size_t)n);
    host->length += (size_t)n;
    host->trace[host->length++] = '\n';
    host->trace[host->length] = '\0';
}

/* Counts the call and leaves when it is the armed one. The call is
 * recorded only when it returns normally. */
static void enter(EscapeHost *host, int id) {
    long count = ++host->calls[id];
    if (host->armed_id == id && host->armed_k == count) {
        host->armed_k = 0;
        if (host->hook != NULL)
            host->hook(host->hook_context);
        longjmp(host->leave, 1);
    }
}

static void on_char(int32_t ch, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_CHAR);
    record(h, "char %d", (int)ch);
}
static void on_char_typed(int32_t ch, int32_t type, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_CHAR_TYPED);
    record(h, "typed %d %d", (int)ch, (int)type);
}
static void on_special(int32_t code, int32_t type, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_SPECIAL_CHAR);
    record(h, "special %d %d", (int)code, (int)type);
}
static void on_attr(int32_t code, int32_t on, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_ATTR);
    record(h, "attr %d %d", (int)code, (int)on);
}
static void on_height(int32_t height, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_CHAR_HEIGHT);
    record(h, "height %d", (int)height);
}
static void on_align(int32_t align, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_PARA_ALIGN);
    record(h, "align %d", (int)align);
}
static void on_indents(int32_t left, int32_t right, int32_t first, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_PARA_INDENTS);
    record(h, "indents %ld %ld %ld", (long)left, (long)right, (long)first);
}
static void on_tabs_begin(uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_TABS_BEGIN);
    record(h, "tabs_begin");
}
static void on_tabs_end(uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_TABS_END);
    record(h, "tabs_end");
}
static void on_tab_stop(const SoTabStop *stop, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_TAB_STOP);
    record(h, "tab %u %u %lu", (unsigned)stop->type, (unsigned)stop->align_char,
           (unsigned long)stop->position);
}
static void on_margins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_PARA_MARGINS);
    record(h, "margins %ld %ld", (long)left, (long)right);
}
static int32_t on_break(int32_t kind, int32_t zero, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    (void)zero;
    enter(h, SO_BREAK);
    record(h, "break %d", (int)kind);
    if (kind == SO_BREAK_DOCUMENT_END)
        h->ended = 1;
    return 1;
}
static void on_section(int32_t zero, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_SECTION);
    record(h, "section %d", (int)zero);
}
static void on_font(uint32_t font, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_FONT);
    record(h, "font %lu", (unsigned long)font);
}
static void on_spacing(int32_t kind, uint32_t spacing, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
    EscapeHost *h = host_of(u1, u2);
    enter(h, SO_PARA_SPACING);
    record(h, "spacing %d %lu %d %d", (int)kind, (unsigned long)spacing, (int)a, (int)b);
}

static void install(VevuProc *proc, int id, VwRoutine routine) {
    VwSetSoRtn((int16_t)id, routine, proc);
}

EscapeHost *escape_host_open(const unsigned char *bytes, size_t size) {
    EscapeHost *host = calloc(1, sizeof *host);
    if (host == NULL)
        return NULL;
    host->file = mem_block_file(bytes, (uint32_t)size);
    host->proc = VwAllocProc();
    if (host->proc == NULL) {
        free(host);
        return NULL;
    }
    VwLocalUp(&host->file.head, &host->reader, host->proc);
    if (host->reader == NULL) {
        VwFreeProc(host->proc);
        free(host);
        return NULL;
    }
    uintptr_t address = (uintptr_t)host;
    uint32_t high = 0;
#if UINTPTR_MAX > 0xFFFFFFFFu
    high = (uint32_t)(address >> 32);
#endif
    VwSetUser((uint32_t)address, high, host->proc);
    install(host->proc, SO_CHAR, (VwRoutine)on_char);
    install(host->proc, SO_CHAR_TYPED, (VwRoutine)on_char_typed);
    install(host->proc, SO_SPECIAL_CHAR, (VwRoutine)on_special);
    install(host->proc, SO_ATTR, (VwRoutine)on_attr);
    install(host->proc, SO_CHAR_HEIGHT, (VwRoutine)on_height);
    install(host->proc, SO_PARA_ALIGN, (VwRoutine)on_align);
    install(host->proc, SO_PARA_INDENTS, (VwRoutine)on_indents);
    install(host->proc, SO_TABS_BEGIN, (VwRoutine)on_tabs_begin);
    install(host->proc, SO_TABS_END, (VwRoutine)on_tabs_end);
    install(host->proc, SO_TAB_STOP, (VwRoutine)on_tab_stop);
    install(host->proc, SO_PARA_MARGINS, (VwRoutine)on_margins);
    install(host->proc, SO_BREAK, (VwRoutine)on_break);
    install(host->proc, SO_SECTION, (VwRoutine)on_section);
    install(host->proc, SO_FONT, (VwRoutine)on_font);
    install(host->proc, SO_PARA_SPACING, (VwRoutine)on_spacing);
    if (VwStreamOpen(host->reader, VW_VEVU_FILE_ID, 0, NULL, host->proc) != 0) {
        escape_host_close(host);
        return NULL;
    }
    VwStreamSection(host->reader, host->proc);
    return host;
}

void escape_host_close(EscapeHost *host) {
    if (host == NULL)
        return;
    BlockFile *back = NULL;
    VwLocalDown(host->reader, &back, NULL);
    VwFreeProc(host->proc);
    free(host->trace);
    free(host);
}

void escape_host_arm(EscapeHost *host, int id, long k) {
    host->armed_id = id;
    host->armed_k = k;
    memset(host->calls, 0, sizeof host->calls);
}

long escape_host_calls(const EscapeHost *host, int id) {
    return id >= 0 && id <= SO_SLOT_COUNT ? host->calls[id] : 0;
}

void escape_host_set_hook(EscapeHost *host, EscapeHook hook, void *context) {
    host->hook = hook;
    host->hook_context = context;
}

int escape_host_read(EscapeHost *host) {
    host->ended = 0;
    if (setjmp(host->leave) != 0)
        return ESCAPE_READ_LEFT;
    VwStreamRead(host->reader, host->proc);
    return host->ended ? ESCAPE_READ_END : ESCAPE_READ_PARAGRAPH;
}

void escape_host_tell(EscapeHost *host, VevuSave *place) {
    VwStreamTell(host->reader, host->proc);
    VwGetData(place, host->proc);
}

void escape_host_seek(EscapeHost *host, const VevuSave *place) {
    VwSetData(place, host->proc);
    VwStreamSeek(host->reader, host->proc);
}

const char *escape_host_trace(const EscapeHost *host) {
    return host->trace != NULL ? host->trace : "";
}

void escape_host_clear_trace(EscapeHost *host) {
    host->length = 0;
    if (host->trace != NULL)
        host->trace[0] = '\0';
}
