// SPDX-License-Identifier: MIT
// allocations.cpp - the allocation counter of allocations.h, linked only into
// binaries that ask for COUNT_ALLOCATIONS.
#include "allocations.h"

#include "sanitizer.h"

#include <cstddef>

namespace {
// Plain thread-local storage of the executable: reading it never allocates.
thread_local unsigned long allocations = 0;
} // namespace

namespace harness {

unsigned long ThreadAllocations() {
    return allocations;
}

} // namespace harness

#ifdef CAPSHEET_TEST_ASAN

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void *));

namespace {
void OnMalloc(const volatile void *, std::size_t) {
    ++allocations;
}
void OnFree(const volatile void *) {}
[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
} // namespace

#else

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);

void *malloc(std::size_t size) noexcept {
    ++allocations;
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
    ++allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size) noexcept {
    ++allocations;
    return __libc_realloc(block, size);
}
}

#endif
