// Wrappers over the host's file routines, and opening a further file through
// an open one.
#include <cstring>

#include "voduv_oduz/blockfile.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The name without its directory part: everything after the last backslash,
// slash or colon, or the whole name when it has none.
const char *base_name(const char *name, size_t length) {
    for (size_t i = length; i > 0; --i)
        if (is_separator(name[i - 1]))
            return name + i;
    return name;
}

}  // namespace

extern "C" {

BlockFile *VwBlockOpen(BlockFile *file, const char *name, uint16_t) {
    if (name[0] == '\0')
        return VW_BAD_BLOCKFILE;

    BlockFile *opened = nullptr;
    if (file->open(&opened, 1, name, 1) == 0)
        return opened;

    // Second attempt with the base name. A base name that does not fit the
    // record is not cut short: cutting could name another file.
    size_t length = std::strlen(name);
    const char *base = base_name(name, length);
    size_t base_length = length - static_cast<size_t>(base - name);
    if (base_length > VW_BLOCK_NAME_MAX)
        return VW_BAD_BLOCKFILE;

    BlockOpenName request;
    request.block_file = file;
    std::memcpy(request.name, base, base_length + 1);
    if (file->open(&opened, 9, &request, 1) == 0)
        return opened;
    return VW_BAD_BLOCKFILE;
}

int32_t VwBlockClose(BlockFile *file) {
    file->close(file);
    return 0;
}

int32_t VwBlockRead(BlockFile *file, void *dest, uint16_t count, uint16_t *bytes_read) {
    uint32_t got = 0;
    int32_t status = file->read(file, dest, count, &got);
    *bytes_read = static_cast<uint16_t>(got);
    return status == 0 ? 0 : VW_FAILURE;
}

int32_t VwBlockSeek(BlockFile *file, int32_t offset, uint16_t whence) {
    return file->seek(file, int32_t{whence}, offset) == 0 ? 0 : VW_FAILURE;
}

uint32_t VwBlockTell(BlockFile *file) {
    uint32_t position = 0;
    if (file->tell(file, &position) != 0)
        return 0xFFFFFFFFu;
    return position;
}

}  // extern "C"
