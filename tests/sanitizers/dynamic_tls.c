/* SPDX-License-Identifier: MIT */
/*
 * dynamic_tls.c - a module with thread-local storage of its own, loaded with
 * dlopen by harness_test in the sanitizer build: its block is then dynamic
 * TLS, allocated on the heap by each thread that first touches it, as a GL
 * driver's is.
 */
static __thread char block[24];

char *capsheet_dynamic_tls_block(void) {
    return block;
}
