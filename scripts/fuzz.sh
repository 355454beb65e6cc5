#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer and UBSan) in build-fuzz/
# and runs each for the given number of seconds (default 5) on its committed corpus,
# fuzz/corpus/<target>: the seeds and every input that once found a fault, all replayed first.
# New inputs that reach new code are kept in build-fuzz/corpus/<target> for the next run; a
# failing input is written to build-fuzz/findings/<target>/. Exits non-zero when any target
# finds a crash, a leak, a timeout or a broken property.
#   scripts/fuzz.sh [seconds per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
[ $# -gt 0 ] && shift
dir=build-fuzz

if [ ! -f "$dir/build.ninja" ]; then
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    mkdir -p "$dir"
    if ! cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
        >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log"
        echo "fuzz targets: configure FAILED"
        exit 1
    fi
fi
cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1 || {
    cat "$dir/build.log"
    echo "fuzz targets: build FAILED"
    exit 1
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for d in fuzz/corpus/*/; do
        targets+=("$(basename "$d")")
    done
fi

# Shorter allocation stacks in reports make the runs a quarter faster.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=8}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
mkdir -p "$dir/logs"
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
    log="$dir/logs/$t.log"
    # The first directory takes the new inputs; the committed one is only read.
    if "$dir/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
        "$dir/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
        runs=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log")
        echo "fuzz $t: ${runs:-?} runs in ${seconds} s, nothing found"
    else
        tail -n 60 "$log"
        echo "fuzz $t: FAILED (log $log, input in $dir/findings/$t/)"
        status=1
    fi
done
exit "$status"
