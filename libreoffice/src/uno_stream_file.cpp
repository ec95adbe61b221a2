#include "uno_stream_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace vw::office {

using css::uno::Reference;

UnoStreamFile::UnoStreamFile(Reference<css::io::XInputStream> stream,
                             Reference<css::io::XSeekable> seekable)
    : stream_(std::move(stream)), seekable_(std::move(seekable)) {}

int32_t UnoStreamFile::read(void *dest, uint32_t count, uint32_t *bytes_read) {
    *bytes_read = 0;
    try {
        if (!stream_at_position_) {
            // A stream cannot stand beyond its end, where a file reads
            // nothing.
            if (position_ >= static_cast<uint64_t>(std::max<sal_Int64>(seekable_->getLength(), 0)))
                return 0;
            seekable_->seek(static_cast<sal_Int64>(position_));
            stream_at_position_ = true;
        }
        auto *out = static_cast<unsigned char *>(dest);
        uint32_t done = 0;
        // A stream may deliver fewer bytes than asked before its end;
        // only a read that delivers nothing ends the file.
        while (done < count) {
            sal_Int32 want = static_cast<sal_Int32>(
                std::min<uint32_t>(count - done, std::numeric_limits<sal_Int32>::max()));
            sal_Int32 got = stream_->readBytes(buffer_, want);
            if (got <= 0)
                break;
            got = std::min(got, buffer_.getLength());
            std::memcpy(out + done, buffer_.getConstArray(), static_cast<size_t>(got));
            done += static_cast<uint32_t>(got);
        }
        position_ += done;
        *bytes_read = done;
        return 0;
    } catch (...) {
        stream_at_position_ = false;
        note_read_error(EIO);
        return -1;
    }
}

int32_t UnoStreamFile::seek(int32_t whence, int32_t offset) {
    int64_t base = 0;
    int64_t delta = offset;
    switch (whence) {
    case 0:
        delta = static_cast<uint32_t>(offset);
        break;
    case 1:
        base = static_cast<int64_t>(position_);
        break;
    case 2:
        try {
            base = seekable_->getLength();
        } catch (...) {
            return -1;
        }
        break;
    default:
        return -1;
    }
    int64_t target = base + delta;
    if (target < 0)
        return -1;
    if (static_cast<uint64_t>(target) != position_)
        stream_at_position_ = false;
    position_ = static_cast<uint64_t>(target);
    return 0;
}

int32_t UnoStreamFile::tell(uint32_t *position) {
    *position = static_cast<uint32_t>(position_);
    return 0;
}

}  // namespace vw::office
