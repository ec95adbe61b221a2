/*
 * A host written in C: it includes the public header, serves a file from
 * memory, and drives a few entry points directly and through the routine
 * table. It checks that the library answers what the C view of the headers
 * expects. Exit status 0 means every check passed.
 */
#include "voduv_oduz.h"
#include "mem_block_file.h"

#include <stdio.h>
#include <string.h>

size_t vw_c_save_size(void);
size_t vw_c_so_routines_offset(void);
size_t vw_c_proc_size(void);

static int failures = 0;

#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                  \
        }                                                                \
    } while (0)

static int sections = 0;
static int32_t section_arg = -1;
static uint32_t section_user1 = 0;
static uint32_t section_user2 = 0;

static void on_section(int32_t zero, uint32_t user1, uint32_t user2) {
    ++sections;
    section_arg = zero;
    section_user1 = user1;
    section_user2 = user2;
}

int main(void) {
    static const unsigned char bytes[] = {'M', 'M', 0x34, 0x12, 0xFE, 0xFF, 'z'};
    MemBlockFile file = mem_block_file(bytes, sizeof bytes);

    /* What the library says about its layout matches what C sees. */
    uint16_t word = 0;
    CHECK(VwGetInfo(&word, 1, 0) == 1 && word == vw_c_save_size());
    CHECK(VwGetInfo(&word, 2, 0) == 1 && word == vw_c_so_routines_offset());
    uint32_t marker = 0;
    CHECK(VwGetInfo(&marker, 12, 0) == 1 && marker == 0x12345678u);
    CHECK(VwGetInfo(&word, 13, 0) == 0);

    /* The routine table hands out the same entry points as their names. */
    VwRoutine table[19];
    memset(table, 0, sizeof table);
    VwGetRtns(table, 19);
    CHECK(table[VW_RTN_GET_INFO] == (VwRoutine)VwGetInfo);
    CHECK(table[VW_RTN_DO_SPECIAL] == (VwRoutine)VwDoSpecial);
    CHECK(table[15] == NULL && table[16] == NULL);

    VevuProc *proc = ((VwAllocProcFn)table[VW_RTN_ALLOC_PROC])();
    CHECK(proc != NULL);
    if (proc == NULL)
        return 1;
    CHECK(vw_c_proc_size() == VW_PROC_SIZE);

    CharFile *reader = NULL;
    ((VwLocalUpFn)table[VW_RTN_LOCAL_UP])(&file.head, &reader, proc);
    CHECK(reader != NULL);
    if (reader == NULL)
        return 1;
    ((VwSetUserFn)table[VW_RTN_SET_USER])(0xCAFEu, 0xF00Du, proc);
    ((VwSetSoRtnFn)table[VW_RTN_SET_SO_RTN])(SO_SECTION, (VwRoutine)on_section, proc);

    CHECK(((VwStreamSectionFn)table[VW_RTN_STREAM_SECTION])(reader, proc) == 0);
    CHECK(sections == 1 && section_arg == 0);
    CHECK(section_user1 == 0xCAFEu && section_user2 == 0xF00Du);

    /* The reader over the C host's file. */
    CHECK(VwCharTell(reader) == 0);
    CHECK(VwCharSeek(reader, 2, 0) == 0);
    proc->char_file = reader;
    CHECK(get_int(proc) == 0x1234);
    CHECK(get_int(proc) == -2);
    CHECK(VwCharTell(reader) == 6);
    CHECK(VwCharSeek(reader, -1, 2) == 0);
    CHECK(VwCharTell(reader) == 6);

    /* The input wrappers straight over the host's file. */
    unsigned char two[2] = {0, 0};
    uint16_t got = 0;
    CHECK(VwBlockSeek(&file.head, 0, 0) == 0);
    CHECK(VwBlockRead(&file.head, two, 2, &got) == 0 && got == 2 && two[0] == 'M');
    CHECK(VwBlockTell(&file.head) == 2);
    CHECK(VwBlockOpen(&file.head, "other.doc", 0) == VW_BAD_BLOCKFILE);

    BlockFile *back = NULL;
    ((VwLocalDownFn)table[VW_RTN_LOCAL_DOWN])(reader, &back, NULL);
    CHECK(back == &file.head);
    CHECK(file.closes == 0);
    ((VwFreeProcFn)table[VW_RTN_FREE_PROC])(proc);

    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("C client OK\n");
    return 0;
}
