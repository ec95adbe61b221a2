// Counts allocations and makes the n-th one fail, for the tests of memory
// exhaustion. A test binary that links counting_alloc.cpp replaces malloc
// and calloc for the whole process, the libraries included (their calls,
// and operator new's, bind to these definitions); the calls go on to the
// allocator that would have served them (the C library's, or a
// sanitizer's). Under valgrind, run such a binary with
// --soname-synonyms=somalloc=nouserintercepts, which keeps these
// definitions in place. Set and read on the test's one thread.
#pragma once

namespace vw::test {

// From now on, count allocations and make the `fail_at`-th (from 1) return
// null; 0 only counts.
void arm_allocations(int fail_at);
// Stops counting; returns the allocations counted since arm_allocations.
int disarm_allocations();
// The allocations counted since arm_allocations, while armed.
int allocations_so_far();

// Runs `body` armed to fail its `failing`-th allocation (0: none); returns
// the number of allocations made.
template <typename Body>
int with_allocations(int failing, Body body) {
    arm_allocations(failing);
    body();
    return disarm_allocations();
}

}  // namespace vw::test
