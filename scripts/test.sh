#!/usr/bin/env bash
# Installs what is needed, runs every fuzz target briefly, builds the normal and the sanitizer
# trees and runs every test in both. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

status=0
# A few seconds of every fuzz target, replaying its committed corpus (seeds and past findings).
echo "=== fuzz smoke run"
if ! bash scripts/fuzz.sh 5; then
    status=1
fi
for kind in normal asan; do
    dir=build; [ "$kind" = asan ] && dir=build-asan
    echo "=== $kind build ($dir)"
    if ! bash scripts/build.sh "$kind"; then
        echo "=== $kind build FAILED"
        status=1
        continue
    fi
    echo "=== $kind tests"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600; then
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "=== all tests passed" || echo "=== some tests FAILED"
exit "$status"
