#include "counting_alloc.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VW_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VW_SANITIZER_ALLOCATOR 1
#endif
#endif

extern "C" {
#if defined(VW_SANITIZER_ALLOCATOR)
void *__interceptor_malloc(size_t size);
void *__interceptor_calloc(size_t count, size_t size);
#define VW_NEXT_MALLOC __interceptor_malloc
#define VW_NEXT_CALLOC __interceptor_calloc
#else
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
#define VW_NEXT_MALLOC __libc_malloc
#define VW_NEXT_CALLOC __libc_calloc
#endif
}

namespace {

// Plain data with no constructor: the allocator is called before static
// initialisation and before the sanitizers are set up, so its code is left
// uninstrumented too.
bool armed = false;
int allocations = 0;
int fail_at = 0;

#define VW_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))

VW_UNINSTRUMENTED bool next_fails() {
    if (!armed)
        return false;
    return ++allocations == fail_at;
}

}  // namespace

namespace vw::test {

void arm_allocations(int failing) {
    allocations = 0;
    fail_at = failing;
    armed = true;
}

int disarm_allocations() {
    armed = false;
    return allocations;
}

int allocations_so_far() { return allocations; }

}  // namespace vw::test

extern "C" VW_UNINSTRUMENTED void *malloc(size_t size) noexcept {
    return next_fails() ? nullptr : VW_NEXT_MALLOC(size);
}

extern "C" VW_UNINSTRUMENTED void *calloc(size_t count, size_t size) noexcept {
    return next_fails() ? nullptr : VW_NEXT_CALLOC(count, size);
}
