/* SPDX-License-Identifier: MIT */
// allocations.h - the heap allocations of the calling thread, counted.
//
// Binaries registered with capsheet_add_xtest(... COUNT_ALLOCATIONS) count
// every malloc, calloc and realloc of the process, the X library's, libxcb's
// and operator new's as well as the toolkit's, each in the thread that made
// it, so the GL driver's own threads never show in a test's figure:
//
//   const unsigned long before = harness::ThreadAllocations();
//   DoNextEvent();
//   EXPECT_EQ(harness::ThreadAllocations(), before);
//
// Without the sanitizers the binary defines malloc, calloc and realloc itself
// over the C library's; under AddressSanitizer, whose allocator must stay the
// only one, it counts through the sanitizer's allocation hook instead.
#ifndef CAPSHEET_TESTS_HARNESS_ALLOCATIONS_H
#define CAPSHEET_TESTS_HARNESS_ALLOCATIONS_H

namespace harness {

// Allocations made by this thread since it started.
unsigned long ThreadAllocations();

} // namespace harness

#endif // CAPSHEET_TESTS_HARNESS_ALLOCATIONS_H
