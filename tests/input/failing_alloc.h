// Makes one allocation fail on purpose. The test binary that links
// failing_alloc.cpp replaces malloc and calloc for the whole process,
// the library included; every other allocation goes to the C library.
#pragma once

#include <cstddef>

namespace vw::test {

// The next malloc or calloc of exactly `size` bytes returns null, once.
void fail_next_allocation_of(size_t size);
// True while the armed failure has not happened yet.
bool allocation_failure_pending();
// False when a tool (valgrind, a sanitizer) has replaced the allocator
// again, so that no failure can be forced.
bool allocation_failures_work();

}  // namespace vw::test
