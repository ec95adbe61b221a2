/*
 * A host file object over a byte array, for the test hosts written in C:
 * the BlockFile is its head, so the filter's BlockFile pointer is the
 * MemBlockFile's. It counts its closes; it opens no further file.
 */
#ifndef VW_TEST_MEM_BLOCK_FILE_H
#define VW_TEST_MEM_BLOCK_FILE_H

#include <stdint.h>
#include <string.h>

#include "voduv_oduz.h"

typedef struct MemBlockFile {
    BlockFile head;
    const unsigned char *data;
    uint32_t size;
    uint32_t position;
    int closes;
} MemBlockFile;

static int32_t mem_block_close(BlockFile *file) {
    ((MemBlockFile *)file)->closes++;
    return 0;
}

static int32_t mem_block_read(BlockFile *file, void *dest, uint32_t count, uint32_t *bytes_read) {
    MemBlockFile *m = (MemBlockFile *)file;
    uint32_t left = m->position < m->size ? m->size - m->position : 0;
    uint32_t n = count < left ? count : left;
    if (n > 0)
        memcpy(dest, m->data + m->position, n);
    m->position += n;
    *bytes_read = n;
    return 0;
}

static int32_t mem_block_seek(BlockFile *file, int32_t whence, int32_t offset) {
    MemBlockFile *m = (MemBlockFile *)file;
    int64_t from = whence == 1 ? (int64_t)m->position : whence == 2 ? (int64_t)m->size : 0;
    if (from + offset < 0)
        return -1;
    m->position = (uint32_t)(from + offset);
    return 0;
}

static int32_t mem_block_tell(BlockFile *file, uint32_t *position) {
    *position = ((MemBlockFile *)file)->position;
    return 0;
}

static int32_t mem_block_open(BlockFile **new_file, int32_t code, const void *name, int32_t mode) {
    (void)new_file;
    (void)code;
    (void)name;
    (void)mode;
    return -1;
}

/* A file over `size` bytes at `data`, at position 0. */
static inline MemBlockFile mem_block_file(const unsigned char *data, uint32_t size) {
    MemBlockFile file;
    memset(&file, 0, sizeof file);
    file.head.close = mem_block_close;
    file.head.read = mem_block_read;
    file.head.seek = mem_block_seek;
    file.head.tell = mem_block_tell;
    file.head.open = mem_block_open;
    file.data = data;
    file.size = size;
    return file;
}

#endif
