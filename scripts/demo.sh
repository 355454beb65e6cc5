#!/usr/bin/env bash
# Builds the console and runs it on a self-contained demo install under build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh normal >/dev/null
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/conf"
ln -s ../OrvantaMan "$demo/OrvantaMan"
: > "$demo/conf/app.conf"
if [ "$(id -u)" -eq 0 ]; then
    exec "$demo/OrvantaMan" "$@"
else
    exec unshare --map-root-user "$demo/OrvantaMan" "$@"
fi
