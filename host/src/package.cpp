#include "vw_host/package.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace vw::host {

namespace {

// 2000-01-01 12:00:00 in DOS time and date.
constexpr uint16_t kDosTime = 12 << 11;
constexpr uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
// Made on Unix (3) by zip 2.0; entries read with 2.0 (deflate), the stored
// one with 1.0.
constexpr uint16_t kMadeBy = (3 << 8) | 20;
// -rw-rw-rw- in the Unix half of the external attributes.
constexpr uint32_t kUnixAttributes = 0100666u << 16;

void put16(std::string &out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string &out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();

}  // namespace

struct Package::Entry::Stream {
    z_stream z{};
};

Package::Entry::Entry(std::string name, bool stored) : name_(std::move(name)), stored_(stored) {
    crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
}

void Package::Entry::start_stream(size_t size) {
    // Raw deflate at the highest level: the XML of a document repeats
    // itself, and the package is small. An entry that is whole before its
    // first piece reaches zlib (it fits in the Output's buffer) gets a
    // window and tables of its own size: a small one then costs little
    // memory to set up. The choice depends on the entry alone, so that the
    // bytes stay the same.
    int window_bits = MAX_WBITS;
    int memory_level = 8;
    if (finishing_) {
        window_bits = 9;
        while (window_bits < MAX_WBITS && (size_t{1} << window_bits) < size)
            ++window_bits;
        memory_level = std::max(1, window_bits - 7);
    }
    stream_ = std::make_unique<Stream>();
    if (deflateInit2(&stream_->z, 9, Z_DEFLATED, -window_bits, memory_level, Z_DEFAULT_STRATEGY) != Z_OK) {
        stream_.reset();
        throw std::bad_alloc();
    }
}

Package::Entry::~Entry() {
    if (stream_)
        deflateEnd(&stream_->z);
}

void Package::Entry::drain(const char *data, size_t size) {
    if (!stored_ && !stream_)
        start_stream(size);
    size_ += size;
    // zlib takes its lengths as 32-bit numbers: feed the bytes in pieces.
    while (size > 0) {
        auto piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        const auto *bytes = reinterpret_cast<const Bytef *>(data);
        crc_ = static_cast<uint32_t>(crc32(crc_, bytes, piece));
        if (stored_) {
            compressed_.append(data, piece);
        } else {
            z_stream &z = stream_->z;
            z.next_in = const_cast<Bytef *>(bytes);
            z.avail_in = piece;
            while (z.avail_in > 0) {
                char out[16384];
                z.next_out = reinterpret_cast<Bytef *>(out);
                z.avail_out = sizeof out;
                deflate(&z, Z_NO_FLUSH);
                compressed_.append(out, sizeof out - z.avail_out);
            }
        }
        data += piece;
        size -= piece;
    }
}

void Package::Entry::finish() {
    if (finished_)
        return;
    finishing_ = true;
    flush();
    finished_ = true;
    if (stored_)
        return;
    if (!stream_)
        start_stream(0);
    z_stream &z = stream_->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    int status;
    do {
        char out[16384];
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = sizeof out;
        status = deflate(&z, Z_FINISH);
        compressed_.append(out, sizeof out - z.avail_out);
    } while (status == Z_OK);
    if (status != Z_STREAM_END)
        throw PackageError("cannot compress " + name_);
}

Package::Package() = default;
Package::~Package() = default;

Package::Entry &Package::add(std::string name) {
    entries_.push_back(std::make_unique<Entry>(std::move(name), false));
    return *entries_.back();
}

void Package::add_stored(std::string name, std::string_view data) {
    entries_.push_back(std::make_unique<Entry>(std::move(name), true));
    entries_.back()->put(data);
}

void Package::write(Output &out) {
    std::string directory;
    uint64_t offset = 0;
    for (const auto &entry : entries_) {
        entry->finish();
        if (entry->size_ >= kLimit || entry->compressed_.size() >= kLimit || offset >= kLimit)
            throw PackageError(entry->name_ + " is too large for the package");
        uint16_t method = entry->stored_ ? 0 : 8;
        uint16_t needed = entry->stored_ ? 10 : 20;
        uint16_t flags = entry->stored_ ? 0 : 2;  // deflated at the highest level
        std::string header;
        put32(header, 0x04034b50);
        put16(header, needed);
        put16(header, flags);
        put16(header, method);
        put16(header, kDosTime);
        put16(header, kDosDate);
        put32(header, entry->crc_);
        put32(header, static_cast<uint32_t>(entry->compressed_.size()));
        put32(header, static_cast<uint32_t>(entry->size_));
        put16(header, static_cast<uint32_t>(entry->name_.size()));
        put16(header, 0);  // extra field
        header += entry->name_;

        put32(directory, 0x02014b50);
        put16(directory, kMadeBy);
        put16(directory, needed);
        put16(directory, flags);
        put16(directory, method);
        put16(directory, kDosTime);
        put16(directory, kDosDate);
        put32(directory, entry->crc_);
        put32(directory, static_cast<uint32_t>(entry->compressed_.size()));
        put32(directory, static_cast<uint32_t>(entry->size_));
        put16(directory, static_cast<uint32_t>(entry->name_.size()));
        put16(directory, 0);  // extra field
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, kUnixAttributes);
        put32(directory, static_cast<uint32_t>(offset));
        directory += entry->name_;

        out.put(header);
        out.put(entry->compressed_);
        offset += header.size() + entry->compressed_.size();
        std::string().swap(entry->compressed_);
    }
    if (offset + directory.size() >= kLimit || entries_.size() > 0xFFFF)
        throw PackageError("the package is too large");
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);  // this disk
    put16(end, 0);  // the directory's disk
    put16(end, static_cast<uint32_t>(entries_.size()));
    put16(end, static_cast<uint32_t>(entries_.size()));
    put32(end, static_cast<uint32_t>(directory.size()));
    put32(end, static_cast<uint32_t>(offset));
    put16(end, 0);  // comment
    out.put(directory);
    out.put(end);
}

}  // namespace vw::host
