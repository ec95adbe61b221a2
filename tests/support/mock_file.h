// An in-memory host file with a call log and fault injection, for tests.
// The BlockFile is the head of the object, as the filter expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voduv_oduz.h"

namespace vw::test {

struct FileCall {
    enum Kind { close, read, seek, tell, open };
    FileCall(Kind k, int64_t first = 0, int64_t second = 0, std::string text = {})
        : kind(k), a(first), b(second), name(std::move(text)) {}
    Kind kind;
    int64_t a;         // read: count; seek: whence; open: code
    int64_t b;         // seek: offset
    std::string name;  // open: the name, or the BlockOpenName's name for code 9
    bool operator==(const FileCall &) const = default;
};

class MockFile {
public:
    explicit MockFile(std::vector<uint8_t> data = {});
    MockFile(const MockFile &) = delete;
    MockFile &operator=(const MockFile &) = delete;

    BlockFile *block() { return &head_.block; }
    // The MockFile whose BlockFile this is.
    static MockFile *of(BlockFile *file) { return reinterpret_cast<Head *>(file)->self; }
    // open with code 1 does not say through which file it is called; the
    // file that last called serve_opens on this thread answers it.
    void serve_opens();

    std::vector<uint8_t> data;
    uint32_t position = 0;
    std::vector<FileCall> log;

    // Fault injection. A routine fails when the number of host calls made so
    // far (all kinds) reaches fail_at_call (counting from 1), or for every
    // call of a kind listed in failing.
    int64_t fail_at_call = 0;
    std::vector<FileCall::Kind> failing;
    // When nonzero, read places at most this many bytes.
    uint32_t short_read = 0;
    // Names that open accepts, per code; an accepted open makes a new
    // MockFile over opened_data, owned by this file.
    std::vector<std::string> accept_names_code1;
    std::vector<std::string> accept_names_code9;
    std::vector<uint8_t> opened_data;
    std::vector<MockFile *> opened;
    int closed = 0;

    size_t count(FileCall::Kind kind) const;
    ~MockFile();

private:
    bool fails(FileCall::Kind kind);
    static int32_t do_close(BlockFile *file);
    static int32_t do_read(BlockFile *file, void *dest, uint32_t count, uint32_t *bytes_read);
    static int32_t do_seek(BlockFile *file, int32_t whence, int32_t offset);
    static int32_t do_tell(BlockFile *file, uint32_t *position);
    static int32_t do_open(BlockFile **new_file, int32_t code, const void *name, int32_t mode);

    struct Head {
        BlockFile block;  // first, so that a BlockFile* is a Head*
        MockFile *self;
    };
    Head head_;
    int64_t calls_ = 0;
};

}  // namespace vw::test
