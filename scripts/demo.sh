#!/usr/bin/env bash
# Builds the console and runs it on a self-contained demo install in build/demo, recreated on
# each run: its own conf/app.conf on free ports, a simulated server behind a demo watchdog, and
# a demo audit log. Options:
#   --etcd       find the simulated server through a throwaway etcd (discovery mode)
#   --instances  as --etcd, with a second instance that answers and a third whose key stayed
#                after it died, for the Instances window (key i) and -status
#   --no-build   use the binaries already built
# Everything else is passed to the console (for example -l TW or -setup).
set -euo pipefail
cd "$(dirname "$0")/.."

etcd_arg=""
build=1
args=()
for a in "$@"; do
    case "$a" in
        --etcd) etcd_arg=--etcd ;;
        --instances) etcd_arg=--instances ;;
        --no-build) build=0 ;;
        *) args+=("$a") ;;
    esac
done

if [ "$build" -eq 1 ]; then
    bash scripts/setup.sh
    bash scripts/build.sh normal >/dev/null
fi

demo="$(pwd)/build/demo"
bash tools/demo/make-demo.sh build "$demo" $etcd_arg
trap 'bash tools/demo/stop-demo.sh "$demo"' EXIT

status=0
if [ "$(id -u)" -eq 0 ]; then
    "$demo/OrvantaMan" "${args[@]}" || status=$?
else
    # The console insists on root; a user namespace gives it that without sudo.
    unshare --map-root-user "$demo/OrvantaMan" "${args[@]}" || status=$?
fi
echo "Audit entries of this run ($demo/audit.log):"
cat "$demo/audit.log" 2>/dev/null || echo "(none)"
exit "$status"
