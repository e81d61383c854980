# SPDX-License-Identifier: MIT
# options.sh - sourced by tests/fuzz/run: the run-time options of a build made
# with CAPSHEET_SANITIZE, as the sanitize test preset gives them to the suite
# (CMakePresets.json, read by scripts/passes.cmake). Any report fails: the
# first error ends the process with SIGABRT (which no test can take for an
# exit status it expects), leaks are checked at every exit, and the only
# suppressions are the files beside this one, which name the platform library
# each entry is for. The install tests run programs built from the installed
# libraries without the sanitizer flags; the runtime comes in with those
# libraries, not first.
# intercept_tls_get_addr=0: this runtime takes the 16 bytes before a dynamic
# TLS block that starts 16 bytes into a page (now and then one of Mesa's
# driver) for the block header of an old C library, and the leak check then
# scans a range made of allocator bookkeeping and crashes ("Tracer caught
# signal 11"). Fewer roots can only add leak reports, never hide one.
while IFS=$'\t' read -r sanitizer_kind sanitizer_pass sanitizer_variable; do
    [ "$sanitizer_kind" = env ] && [ "$sanitizer_pass" = sanitize ] &&
        export "${sanitizer_variable?}"
done < <(cmake -P "$(dirname "${BASH_SOURCE[0]}")/../../scripts/passes.cmake")
unset sanitizer_kind sanitizer_pass sanitizer_variable
