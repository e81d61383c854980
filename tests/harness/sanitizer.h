/* SPDX-License-Identifier: MIT */
// sanitizer.h - whether the test binary is built with AddressSanitizer.
//
//   #include "harness/sanitizer.h"
//   #ifdef CAPSHEET_TEST_ASAN
//   ... what only holds, or only fails, under the sanitizer ...
//   #endif
//
// gcc says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#ifndef CAPSHEET_TESTS_HARNESS_SANITIZER_H
#define CAPSHEET_TESTS_HARNESS_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define CAPSHEET_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAPSHEET_TEST_ASAN 1
#endif
#endif

#endif // CAPSHEET_TESTS_HARNESS_SANITIZER_H
