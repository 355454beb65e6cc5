#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh [normal|asan]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
case "$kind" in
    normal) dir=build; extra=() ;;
    asan) dir=build-asan; extra=(-DORV_SANITIZE=ON) ;;
    *) echo "usage: $0 [normal|asan]" >&2; exit 2 ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
