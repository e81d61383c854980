# SPDX-License-Identifier: MIT
# options.sh - sourced by scripts/test and tests/fuzz/run: the run-time options
# of a build made with CAPSHEET_SANITIZE. Any report fails: the first error
# ends the process with SIGABRT (which no test can take for an exit status it
# expects), leaks are checked at every exit, and the only suppressions are the
# files beside this one, which name the platform library each entry is for.
# The install tests run programs built from the installed libraries without
# the sanitizer flags; the runtime comes in with those libraries, not first.
# intercept_tls_get_addr=0: this runtime takes the 16 bytes before a dynamic
# TLS block that starts 16 bytes into a page (now and then one of Mesa's
# driver) for the block header of an old C library, and the leak check then
# scans a range made of allocator bookkeeping and crashes ("Tracer caught
# signal 11"). Fewer roots can only add leak reports, never hide one.
sanitizer_options_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:disable_coredump=1:check_initialization_order=1:intercept_tls_get_addr=0:verify_asan_link_order=0:suppressions=$sanitizer_options_dir/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$sanitizer_options_dir/lsan.supp:print_suppressions=0"
unset sanitizer_options_dir
