#!/bin/bash
# SPDX-License-Identifier: MIT
# lintian --pedantic, with its informational and experimental tags, on the
# .changes of the packages scripts/package made: the source package (.dsc)
# and every binary package, the -dbgsym packages included. The package
# carries no override; two tags that the project cannot answer are known
# here, each with its reason, and any other tag fails:
#   exit-in-shared-library  libcapsheet-tk1: tkQuit and the window
#                           manager's delete request end the process with
#                           exit(), as the toolkit's interface says
#   debian-watch-file-is-missing  the source: there is no upstream download
#                           place or signing key apart from this packaging
#
# check_lintian.sh <lintian> <directory of the .changes>
set -u
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

lintian=$1 dir=$2
changes=("$dir"/*.changes)
[ -f "${changes[0]}" ] || { fail "no .changes in $dir"; exit 1; }
status=0
output=$("$lintian" --pedantic -I -E --tag-display-limit 0 "${changes[0]}" 2>&1) || status=$?
output=$(grep -v 'running with root privileges' <<<"$output")
known='^(X: libcapsheet-tk1: exit-in-shared-library \[usr/lib/[^/]*/libcapsheet-tk\.so\.[0-9.]*\]|I: capsheet source: debian-watch-file-is-missing)$'
unknown=$(grep -Ev "$known" <<<"$output" || true)
[ -z "$output" ] || echo "$output"
if [ -n "$unknown" ] || [ "$status" -ne 0 ]; then
    fail "lintian (status $status) reports:"$'\n'"$unknown"
    exit 1
fi
echo "lintian --pedantic -I -E: $(grep -c '\.deb$' <<<"$(sed -n '/^Files:/,$p' "${changes[0]}")") binary packages and the source package, no tag but the two known"
