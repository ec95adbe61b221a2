// Pieces shared by the fuzz targets: an in-memory host file that counts its
// work, an output recorder with a scripted break answer, and the work bound.
//
// Work bound. For a document of n input bytes whose page list holds p
// pages, a whole read (and, in the resume target, each pass from a restored
// place to the end) must stay within
//
//     output calls      <= kOutputPerByte * (p + 1) * n + kWorkConstant
//     host bytes read   <= kReadPerByte   * (p + 1) * n + kWorkConstant
//
// Why these numbers: every page is read at most once per pass, so at most n
// bytes of its text; a paragraph takes at least two bytes, and the most a
// one-paragraph call can send is the entry state (9 calls), a ruler with 50
// stops (55), the alignment, the stops again at its end (52) and the break:
// about 60 calls per byte of text in the worst case. A page costs at most
// two block reads of the file (its table entry from the fifty-first page on,
// then its text), each no longer than the file. The constant covers the open
// and the document end. Exceeding either bound means the reader does work
// that the input does not account for, which is a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "voduv_oduz.h"

namespace vw::fuzz {

constexpr uint64_t kOutputPerByte = 64;
constexpr uint64_t kReadPerByte = 8;
constexpr uint64_t kWorkConstant = 4096;

[[noreturn]] inline void finding(const char *what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char *what) {
    if (!ok)
        finding(what);
}

// Pages listed in page_order after a successful open.
inline unsigned listed_pages(const VevuProc *proc) {
    unsigned pages = 0;
    while (pages < VW_MAX_PAGES && proc->page_order[pages] != 0)
        ++pages;
    return pages;
}

// A well-behaved in-memory file: reads, seeks and tells as documented.
class MemFile {
public:
    MemFile(const uint8_t *data, size_t size) : data_(data), size_(size) {
        head_.block = {&do_close, &do_read, nullptr, &do_seek, &do_tell, nullptr, &do_open};
        head_.self = this;
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    BlockFile *block() { return &head_.block; }

    uint64_t calls = 0;
    uint64_t bytes_read = 0;
    uint64_t read_limit = UINT64_MAX;  // host bytes allowed before it is a finding

private:
    struct Head {
        BlockFile block;
        MemFile *self;
    };
    static MemFile *of(BlockFile *file) { return reinterpret_cast<Head *>(file)->self; }

    static int32_t do_close(BlockFile *) { return 0; }
    static int32_t do_open(BlockFile **, int32_t, const void *, int32_t) { return -1; }
    static int32_t do_tell(BlockFile *file, uint32_t *position) {
        MemFile *self = of(file);
        ++self->calls;
        *position = self->position_;
        return 0;
    }
    static int32_t do_seek(BlockFile *file, int32_t whence, int32_t offset) {
        MemFile *self = of(file);
        ++self->calls;
        int64_t target = whence == 1   ? int64_t{self->position_} + offset
                         : whence == 2 ? static_cast<int64_t>(self->size_) + offset
                                       : int64_t{static_cast<uint32_t>(offset)};
        if (target < 0 || target > UINT32_MAX)
            return -1;
        self->position_ = static_cast<uint32_t>(target);
        return 0;
    }
    static int32_t do_read(BlockFile *file, void *dest, uint32_t count, uint32_t *bytes_read) {
        MemFile *self = of(file);
        ++self->calls;
        size_t have = self->position_ < self->size_ ? self->size_ - self->position_ : 0;
        uint32_t n = static_cast<uint32_t>(have < count ? have : count);
        if (n != 0)
            std::memcpy(dest, self->data_ + self->position_, n);
        self->position_ += n;
        *bytes_read = n;
        self->bytes_read += n;
        check(self->bytes_read <= self->read_limit, "host bytes read beyond the work bound");
        return 0;
    }

    Head head_;
    const uint8_t *data_;
    size_t size_;
    uint32_t position_ = 0;
};

// One output call: routine id and up to three arguments (for SO_TAB_STOP:
// type, position).
struct Call {
    int16_t id;
    int32_t a, b, c;
    bool operator==(const Call &) const = default;
};

// Receives the output calls of one record. SO_BREAK answers 1 for the end
// of the document and, for paragraph ends, bit (paragraph number mod 8) of
// `pattern`; paragraphs are numbered from 0 across all calls.
class Recorder {
public:
    explicit Recorder(bool keep_calls) : keep_(keep_calls) {}

    void attach(VevuProc *proc);

    uint8_t pattern = 0;
    uint64_t paragraphs = 0;  // paragraph ends of kind 1 answered so far
    int last_break = 0;
    uint64_t count = 0;
    uint64_t limit = UINT64_MAX;  // output calls allowed before it is a finding
    std::vector<Call> calls;

    void add(int16_t id, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
        check(++count <= limit, "output calls beyond the work bound");
        if (keep_)
            calls.push_back({id, a, b, c});
    }
    int answer(int kind) {
        last_break = kind;
        if (kind != SO_BREAK_PARAGRAPH)
            return 1;
        return (pattern >> (paragraphs++ % 8)) & 1;
    }

private:
    bool keep_;
};

}  // namespace vw::fuzz
