// Fuzz target: the buffered reader over a hostile host file.
//
// Input: two bytes (little-endian) give the file's length L, taken modulo
// what is left; the next L bytes are the file; the rest is a script that
// both the operations and the host's routines draw from, one byte at a time
// (an exhausted script reads as 0: ordinary behaviour, and no more
// operations).
//
// Operations: get_byte (the in-line one of the reader), a run of up to
// 40000 get_byte calls (long enough to pass every 16-bit count boundary at
// the end of the file), get_byte followed by
// unget_byte and get_byte again, get_int, VwCharSeek with whence 0, 1, 2 or
// another value, VwCharTell, and moving the host's position behind the
// reader's back. The host's routines, as the script says: read normally,
// place fewer bytes than asked (none at all included), fail after
// scribbling over the buffer and the count, or place every byte asked for
// and claim more; seek normally or fail (staying put or moving anywhere);
// tell normally or fail with garbage in the result. A host that reports
// success is always truthful.
//
// Checked after every operation:
// - a byte (0 to 255) that get_byte delivers is the file's byte at the
//   offset the host actually read it from, and, when the reader had put the
//   host where it should be, at VwCharTell - 1: the reported position;
// - the refill only reads away from its block's start right after a seek
//   that failed (the documented result of a failed seek);
// - -1 comes only from a refill that got no bytes, and moves the position
//   by exactly one; unget_byte takes the position back by one and the same
//   byte is delivered again without a host call;
// - VwCharSeek leaves VwCharTell at its target (or, when the host fails the
//   seek or tell of whence 2, leaves the reader as it was), touches no host
//   routine for a target inside the block held, and VwCharTell never calls
//   the host;
// - work: at most three host calls (the refill's tell, seek and read) for
//   each byte asked for, and three for each seek.
#include <cstring>

#include "fuzz_host.h"
#include "fuzz_stats.h"
#include "input/byte_reader.h"

using namespace vw::fuzz;

namespace {

constexpr uint64_t kCallsPerByte = 3;  // a refill: tell, seek, read
constexpr uint64_t kCallsPerSeek = 3;  // from the end: seek, tell, then the seek to the target
constexpr uint32_t kLongestRun = 40000;

class Script {
public:
    Script(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t next16() {
        uint16_t low = next();
        return static_cast<uint16_t>(low | next() << 8);
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

class HostileFile {
public:
    HostileFile(const uint8_t *data, uint32_t size, Script &script)
        : data_(data), size_(size), script_(script) {
        head_.block = {&do_close, &do_read, nullptr, &do_seek, &do_tell, nullptr, &do_open};
        head_.self = this;
    }
    BlockFile *block() { return &head_.block; }

    CharFile *reader = nullptr;
    uint32_t position = 0;
    uint64_t calls = 0;
    uint64_t reads = 0;
    uint64_t bytes_read = 0;
    bool last_failed = false;      // the last host call reported failure
    bool last_was_seek = false;
    // The last read into the reader's buffer: the offset it started at, the
    // bytes it really placed, and whether it failed.
    uint32_t block_origin = 0;
    uint32_t block_placed = 0;
    bool block_at_base = true;     // it started at the reader's base
    bool read_got_nothing = false;

    uint8_t byte_at(uint32_t offset) const {
        check(offset < size_, "a delivered byte lies beyond what the host placed");
        return data_[offset];
    }

private:
    struct Head {
        BlockFile block;
        HostileFile *self;
    };
    static HostileFile *of(BlockFile *file) { return reinterpret_cast<Head *>(file)->self; }

    int32_t finish(bool failed, bool seek) {
        last_failed = failed;
        last_was_seek = seek;
        return failed ? -1 : 0;
    }

    static int32_t do_close(BlockFile *) { return 0; }
    static int32_t do_open(BlockFile **, int32_t, const void *, int32_t) { return -1; }

    static int32_t do_tell(BlockFile *file, uint32_t *out) {
        HostileFile *self = of(file);
        ++self->calls;
        if (self->script_.next() % 8 >= 6) {
            *out = 0xDEADBEEFu ^ self->position;
            return self->finish(true, false);
        }
        *out = self->position;
        return self->finish(false, false);
    }

    static int32_t do_seek(BlockFile *file, int32_t whence, int32_t offset) {
        HostileFile *self = of(file);
        ++self->calls;
        uint8_t mode = self->script_.next() % 8;
        if (mode == 6)
            return self->finish(true, true);
        if (mode == 7) {
            self->position = self->script_.next16();
            return self->finish(true, true);
        }
        int64_t target = whence == 1   ? int64_t{self->position} + offset
                         : whence == 2 ? int64_t{self->size_} + offset
                                       : int64_t{static_cast<uint32_t>(offset)};
        if (target < 0 || target > UINT32_MAX)
            return self->finish(true, true);
        self->position = static_cast<uint32_t>(target);
        return self->finish(false, true);
    }

    static int32_t do_read(BlockFile *file, void *dest, uint32_t count, uint32_t *bytes_read) {
        HostileFile *self = of(file);
        ++self->calls;
        ++self->reads;
        CharFile *reader = self->reader;
        bool into_buffer = dest == reader->buffer;
        check(into_buffer && count == VW_CHAR_BLOCK, "the refill asked for other than one block");
        // The refill tells and, when the host is elsewhere, seeks to its base;
        // it reads from elsewhere only when that seek has just failed.
        bool at_base = self->position == reader->base;
        check(at_base || (self->last_was_seek && self->last_failed),
              "the refill reads away from its base although no seek failed");

        uint32_t have = self->position < self->size_ ? self->size_ - self->position : 0;
        uint32_t n = have < count ? have : count;
        uint32_t claimed = n;
        bool failed = false;
        switch (self->script_.next() % 8) {
        case 4: {  // short read, possibly of nothing
            uint32_t most = self->script_.next();
            n = n < most ? n : most;
            claimed = n;
            break;
        }
        case 5:  // failure after scribbling over everything
            std::memset(dest, 0xEE, count);
            *bytes_read = 0xFFFFFFFFu - self->script_.next();
            self->position += self->script_.next() % 16;
            failed = true;
            break;
        case 6:  // every byte asked for, and a claim of more
            if (n == count)
                claimed = count + 1 + self->script_.next();
            break;
        default: break;
        }
        if (!failed) {
            if (n != 0)
                std::memcpy(dest, self->data_ + self->position, n);
            self->block_origin = self->position;
            self->block_placed = n;
            self->block_at_base = at_base;
            self->position += n;
            self->bytes_read += n;
            *bytes_read = claimed;
        }
        self->read_got_nothing = failed || n == 0;
        return self->finish(failed, false);
    }

    Head head_;
    const uint8_t *data_;
    uint32_t size_;
    Script &script_;
};

struct Snapshot {
    int16_t count;
    uint32_t length, base;
    uint8_t *cursor;
    explicit Snapshot(const CharFile *r)
        : count(r->count), length(r->length), base(r->base), cursor(r->cursor) {}
    bool operator==(const Snapshot &) const = default;
};

// Checks a byte that get_byte has just delivered from the buffer.
void check_delivered(int value, const CharFile *reader, const HostileFile &file) {
    check(reader->count >= 0 && reader->cursor > reader->buffer &&
              reader->cursor <= reader->buffer + reader->length,
          "the cursor lies outside the block held");
    uint32_t index = static_cast<uint32_t>(reader->cursor - reader->buffer - 1);
    check(index < file.block_placed, "a delivered byte was never placed by the host");
    check(value == file.byte_at(file.block_origin + index),
          "a delivered byte is not the file's byte where the host read it");
    if (file.block_at_base)
        check(value == file.byte_at(VwCharTell(const_cast<CharFile *>(reader)) - 1),
              "a delivered byte is not the file's byte at the reported position");
}

int checked_get_byte(CharFile *reader, const HostileFile &file) {
    uint32_t before = VwCharTell(reader);
    uint64_t reads = file.reads;
    int value = vw::get_byte(reader);
    uint32_t after = VwCharTell(reader);
    bool refilled = file.reads != reads;
    if (value < 0) {
        check(value == -1, "get_byte gave a negative value other than -1");
        check(refilled && file.read_got_nothing, "-1 without a refill that got nothing");
        check(after == before + 1, "an end-of-file result moved the position by other than one");
    } else {
        check(value <= 255, "get_byte gave a value above 255");
        check_delivered(value, reader, file);
        if (!refilled)
            check(after == before + 1, "a byte from the block moved the position by other than one");
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    size_t rest = size - 2;
    uint32_t length = static_cast<uint32_t>((data[0] | data[1] << 8) % (rest + 1));
    Script script(data + 2 + length, rest - length);
    HostileFile file(data + 2, length, script);

    CharFile *reader = VwBlockToChar(file.block());
    check(reader != nullptr, "VwBlockToChar failed");
    file.reader = reader;
    VevuProc proc{};
    proc.char_file = reader;
    check(VwCharTell(reader) == 0, "a new reader is not at position 0");

    uint64_t call_bound = 0;  // grows with what each operation may cost
    while (script.more()) {
        uint8_t op = script.next() % 8;
        uint64_t calls_before = file.calls;
        switch (op) {
        case 0: case 1:
            call_bound += kCallsPerByte;
            checked_get_byte(reader, file);
            break;
        case 2: {
            uint32_t run = script.next16() % kLongestRun;
            call_bound += kCallsPerByte * run;
            for (uint32_t i = 0; i < run; ++i)
                checked_get_byte(reader, file);
            break;
        }
        case 3: {
            call_bound += 2 * kCallsPerByte;
            int value = checked_get_byte(reader, file);
            uint32_t after = VwCharTell(reader);
            vw::unget_byte(reader);
            check(VwCharTell(reader) == after - 1, "unget_byte moved the position by other than one");
            if (value >= 0) {
                uint64_t calls = file.calls;
                check(vw::get_byte(reader) == value, "the byte put back came out different");
                check(file.calls == calls, "the byte put back was fetched from the host again");
                check(VwCharTell(reader) == after, "the byte put back left another position");
            }
            break;
        }
        case 4: {
            call_bound += 2 * kCallsPerByte;
            uint32_t before = VwCharTell(reader);
            bool in_block = reader->count >= 2;
            uint32_t index = in_block ? static_cast<uint32_t>(reader->cursor - reader->buffer) : 0;
            int32_t value = get_int(&proc);
            check(value >= -32768 && value <= 32767, "get_int beyond 16 bits");
            if (in_block) {
                int expected = static_cast<int16_t>(file.byte_at(file.block_origin + index) |
                                                    file.byte_at(file.block_origin + index + 1) << 8);
                check(value == expected, "get_int is not the two bytes of the block");
                check(VwCharTell(reader) == before + 2, "get_int moved the position by other than two");
                check(file.calls == calls_before, "get_int called the host within the block");
            }
            break;
        }
        case 5: {
            call_bound += kCallsPerSeek;
            uint8_t kind = script.next();
            static constexpr int16_t kWhence[] = {0, 1, 2, -1, 7};
            int16_t whence = kWhence[kind % 5];
            int32_t offset;
            if (whence != 1 && whence != 2)
                offset = static_cast<int32_t>(script.next16() % (length + 64u));
            else
                offset = static_cast<int16_t>(script.next16());
            if (kind & 0x80)
                offset ^= static_cast<int32_t>(0x7FFF0000u);
            Snapshot before(reader);
            uint32_t position = VwCharTell(reader);
            int32_t result = VwCharSeek(reader, offset, whence);
            check(result == 0 || result == -1, "VwCharSeek returned other than 0 or -1");
            uint32_t target = whence == 1 ? position + static_cast<uint32_t>(offset)
                              : whence == 2 ? length + static_cast<uint32_t>(offset)
                                            : static_cast<uint32_t>(offset);
            if (whence == 2 && result == -1 && Snapshot(reader) == before)
                break;  // the host failed the seek or tell from the end
            check(VwCharTell(reader) == target, "VwCharSeek left the reader away from its target");
            bool inside = target >= before.base && target - before.base < before.length;
            if (inside) {
                check(result == 0, "a seek inside the block held failed");
                check(whence == 2 || file.calls == calls_before,
                      "a seek inside the block held called the host");
            } else {
                check(reader->length == 0 && reader->count == 0 && reader->base == target,
                      "a seek outside the block did not empty the buffer");
                check(file.last_was_seek && (result == -1) == file.last_failed,
                      "VwCharSeek's result is not that of the host's seek");
            }
            break;
        }
        case 6: {
            uint32_t a = VwCharTell(reader);
            check(VwCharTell(reader) == a && file.calls == calls_before, "VwCharTell called the host");
            break;
        }
        case 7:
            file.position = script.next16();  // another user of the file moved it
            break;
        }
        check(file.calls <= call_bound, "host calls beyond the work bound");
    }
    note_work("fuzz_input", 0, file.bytes_read, file.calls, size);
    check(VwCharToBlock(reader) == file.block(), "VwCharToBlock gave back another file");
    return 0;
}
