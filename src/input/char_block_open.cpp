// Opening a further file through the file that a reader wraps.
#include "voduv_oduz/charfile.h"

extern "C" {

CharFile *VwCharBlockOpen(CharFile *reader, const char *name, uint16_t extra) {
    BlockFile *file = VwBlockOpen(reader->block_file, name, extra);
    if (file == VW_BAD_BLOCKFILE)
        return VW_BAD_CHARFILE;
    CharFile *opened = VwBlockToChar(file);
    if (opened == nullptr) {
        // Nobody else holds the new file: close it rather than leak it.
        VwBlockClose(file);
        return VW_BAD_CHARFILE;
    }
    return opened;
}

int32_t VwCharBlockClose(CharFile *reader) {
    VwBlockClose(VwCharToBlock(reader));
    return 0;
}

}  // extern "C"
