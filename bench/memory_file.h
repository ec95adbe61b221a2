// A BlockFile over bytes in memory, with nothing else in its routines, so
// that the benchmarks measure the filter and not the host.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "voduv_oduz.h"

namespace vw::bench {

struct MemoryFile {
    BlockFile block;  // first: a BlockFile* is a MemoryFile*
    const std::vector<uint8_t> *data;
    uint32_t position;

    explicit MemoryFile(const std::vector<uint8_t> &bytes)
        : block{&close, &read, nullptr, &seek, &tell, nullptr, &open}, data(&bytes), position(0) {}

    static MemoryFile *of(BlockFile *file) { return reinterpret_cast<MemoryFile *>(file); }
    static int32_t close(BlockFile *) { return 0; }
    static int32_t read(BlockFile *file, void *dest, uint32_t count, uint32_t *got) {
        MemoryFile *self = of(file);
        size_t size = self->data->size();
        uint32_t have = self->position < size ? static_cast<uint32_t>(size - self->position) : 0;
        uint32_t n = count < have ? count : have;
        std::memcpy(dest, self->data->data() + self->position, n);
        self->position += n;
        *got = n;
        return 0;
    }
    static int32_t seek(BlockFile *file, int32_t whence, int32_t offset) {
        MemoryFile *self = of(file);
        int64_t base = whence == 1 ? self->position : whence == 2 ? int64_t(self->data->size()) : 0;
        self->position = static_cast<uint32_t>(base + offset);
        return 0;
    }
    static int32_t tell(BlockFile *file, uint32_t *position) {
        *position = of(file)->position;
        return 0;
    }
    static int32_t open(BlockFile **, int32_t, const void *, int32_t) { return -1; }
};

}  // namespace vw::bench
