// The buffered reader: refill, position, seek, creation and release.
#include <cstdlib>

#include "input/byte_reader.h"
#include "voduv_oduz/record.h"

namespace {

// Once a run of end-of-file results takes count below this, the refill folds
// the excess into base and holds count here. The position base + length -
// count stays exactly as it was, count can never wrap round to a positive
// value and deliver stale bytes, and the unget_byte calls that may follow
// still find count below zero for as many as 16384 in a row.
constexpr int16_t kFoldBelow = -16384;

}  // namespace

extern "C" {

int32_t vxfilbuf(CharFile *reader) {
    BlockFile *file = reader->block_file;
    reader->base += reader->length;

    // Other users of the file, and seeks from the end, may have moved the
    // host; its position is never assumed. When tell fails there is nothing
    // to compare with, so the seek is made in any case.
    uint32_t host_position = 0;
    if (file->tell(file, &host_position) != 0 || host_position != reader->base)
        file->seek(file, 0, static_cast<int32_t>(reader->base));

    reader->length = 0;
    if (file->read(file, reader->buffer, VW_CHAR_BLOCK, &reader->length) != 0)
        reader->length = 0;
    if (reader->length > VW_CHAR_BLOCK)  // a host that claims more than it was asked for
        reader->length = VW_CHAR_BLOCK;

    if (reader->length == 0) {
        if (reader->count < kFoldBelow) {
            reader->base += static_cast<uint32_t>(int32_t{kFoldBelow} - int32_t{reader->count});
            reader->count = kFoldBelow;
        }
        return -1;
    }
    reader->count = static_cast<int16_t>(reader->length - 1);
    reader->cursor = reader->buffer + 1;
    return reader->buffer[0];
}

uint32_t VwCharTell(CharFile *reader) {
    return reader->base + reader->length - static_cast<uint32_t>(int32_t{reader->count});
}

int32_t VwCharSeek(CharFile *reader, int32_t offset, int16_t whence) {
    BlockFile *file = reader->block_file;
    uint32_t target;
    if (whence == 1) {
        target = VwCharTell(reader) + static_cast<uint32_t>(offset);
    } else if (whence == 2) {
        if (file->seek(file, 2, offset) != 0)
            return VW_FAILURE;
        uint32_t end_position = 0;
        if (file->tell(file, &end_position) != 0)
            return VW_FAILURE;
        target = end_position;
    } else {
        target = static_cast<uint32_t>(offset);
    }

    uint32_t into_block = target - reader->base;
    if (target >= reader->base && into_block < reader->length) {
        reader->count = static_cast<int16_t>(reader->length - into_block);
        reader->cursor = reader->buffer + into_block;
        return 0;
    }

    reader->length = 0;
    reader->count = 0;
    int32_t status = file->seek(file, 0, static_cast<int32_t>(target));
    reader->base = target;  // the next refill tries again to put the host here
    return status == 0 ? 0 : VW_FAILURE;
}

CharFile *VwBlockToChar(BlockFile *file) {
    auto *reader = static_cast<CharFile *>(std::malloc(sizeof(CharFile)));
    if (reader == nullptr)
        return nullptr;
    reader->count = 0;
    reader->length = 0;
    reader->base = 0;
    reader->cursor = reader->buffer;
    reader->block_file = file;
    return reader;
}

BlockFile *VwCharToBlock(CharFile *reader) {
    BlockFile *file = reader->block_file;
    std::free(reader);
    return file;
}

int32_t get_int(VevuProc *proc) {
    CharFile *reader = proc->char_file;
    int low = vw::get_byte(reader) & 0xFF;
    int high = vw::get_byte(reader) & 0xFF;
    return static_cast<int16_t>((high << 8) | low);
}

}  // extern "C"
