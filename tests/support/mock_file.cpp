#include "mock_file.h"

#include <algorithm>
#include <cstring>

namespace vw::test {

MockFile::MockFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    head_.block.close = &do_close;
    head_.block.read = &do_read;
    head_.block.unused2 = nullptr;
    head_.block.seek = &do_seek;
    head_.block.tell = &do_tell;
    head_.block.unused5 = nullptr;
    head_.block.open = &do_open;
    head_.self = this;
}

namespace {
thread_local MockFile *opener = nullptr;
}

void MockFile::serve_opens() { opener = this; }

MockFile::~MockFile() {
    for (MockFile *file : opened)
        delete file;
}

size_t MockFile::count(FileCall::Kind kind) const {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [kind](const FileCall &c) { return c.kind == kind; }));
}

bool MockFile::fails(FileCall::Kind kind) {
    ++calls_;
    if (fail_at_call != 0 && calls_ == fail_at_call)
        return true;
    return std::find(failing.begin(), failing.end(), kind) != failing.end();
}

static MockFile *owner(BlockFile *file) { return MockFile::of(file); }

int32_t MockFile::do_close(BlockFile *file) {
    MockFile *self = owner(file);
    self->log.push_back({FileCall::close});
    ++self->closed;
    return self->fails(FileCall::close) ? -1 : 0;
}

int32_t MockFile::do_read(BlockFile *file, void *dest, uint32_t count, uint32_t *bytes_read) {
    MockFile *self = owner(file);
    self->log.push_back({FileCall::read, count});
    if (self->fails(FileCall::read))
        return -1;
    uint32_t want = count;
    if (self->short_read != 0)
        want = std::min(want, self->short_read);
    uint32_t have = self->position < self->data.size()
                        ? static_cast<uint32_t>(self->data.size() - self->position)
                        : 0;
    uint32_t n = std::min(want, have);
    if (n != 0)
        std::memcpy(dest, self->data.data() + self->position, n);
    self->position += n;
    *bytes_read = n;
    return 0;
}

int32_t MockFile::do_seek(BlockFile *file, int32_t whence, int32_t offset) {
    MockFile *self = owner(file);
    self->log.push_back({FileCall::seek, whence, offset});
    if (self->fails(FileCall::seek))
        return -1;
    int64_t base = whence == 1 ? self->position : whence == 2 ? int64_t(self->data.size()) : 0;
    int64_t target = base + offset;
    if (whence == 0)
        target = static_cast<uint32_t>(offset);
    if (target < 0)
        return -1;
    self->position = static_cast<uint32_t>(target);
    return 0;
}

int32_t MockFile::do_tell(BlockFile *file, uint32_t *position) {
    MockFile *self = owner(file);
    self->log.push_back({FileCall::tell});
    if (self->fails(FileCall::tell))
        return -1;
    *position = self->position;
    return 0;
}

int32_t MockFile::do_open(BlockFile **new_file, int32_t code, const void *name, int32_t mode) {
    (void)mode;
    MockFile *self = nullptr;
    std::string text;
    if (code == 9) {
        const auto *request = static_cast<const BlockOpenName *>(name);
        self = owner(request->block_file);
        text = request->name;
    } else {
        self = opener;
        text = static_cast<const char *>(name);
        if (self == nullptr)
            return -1;
    }
    self->log.push_back({FileCall::open, code, 0, text});
    if (self->fails(FileCall::open))
        return -1;
    const auto &accepted = code == 9 ? self->accept_names_code9 : self->accept_names_code1;
    if (std::find(accepted.begin(), accepted.end(), text) == accepted.end())
        return -1;
    auto *file = new MockFile(self->opened_data);
    self->opened.push_back(file);
    *new_file = file->block();
    return 0;
}

}  // namespace vw::test
