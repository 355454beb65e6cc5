#!/usr/bin/env bash
# Stops the simulated servers and the etcd of a demo install: stop-demo.sh DEMO_DIR
demo=$1
for pidfile in "$demo/sim/server.pid" "$demo/sim/second.pid" "$demo/etcd.pid"; do
    if [ -f "$pidfile" ]; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    fi
done
exit 0
