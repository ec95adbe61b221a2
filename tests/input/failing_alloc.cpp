#include "failing_alloc.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

namespace {
// Plain data, set and read on the test's one thread; no constructor, so it
// is usable before any static initialisation.
size_t armed_size = 0;
bool armed = false;

bool take(size_t size) {
    if (!armed || size != armed_size)
        return false;
    armed = false;
    return true;
}
}  // namespace

namespace vw::test {
void fail_next_allocation_of(size_t size) {
    armed_size = size;
    armed = true;
}
bool allocation_failure_pending() { return armed; }

// Probed through the C library's own strdup: a tool that redirects the
// allocation calls of shared objects redirects these as well.
bool allocation_failures_work() {
    const std::string text(7776, 'x');
    fail_next_allocation_of(text.size() + 1);
    char *copy = strdup(text.c_str());
    const bool works = copy == nullptr;
    std::free(copy);
    armed = false;
    return works;
}
}  // namespace vw::test

extern "C" void *malloc(size_t size) { return take(size) ? nullptr : __libc_malloc(size); }

extern "C" void *calloc(size_t count, size_t size) {
    return take(count * size) ? nullptr : __libc_calloc(count, size);
}
