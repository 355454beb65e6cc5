#!/usr/bin/env bash
# Prepares a demo install: make-demo.sh BUILD_DIR DEMO_DIR [--etcd | --instances]
# DEMO_DIR is recreated: the console and the simulated server linked in from BUILD_DIR, the demo
# watchdog and audit-log programs, a Traditional Chinese catalogue, and a conf/app.conf with a
# full set of keys on free ports, and a certificate and key for HTTPS. With --etcd the console
# finds the simulated server through a throwaway etcd (started here and by the demo watchdog
# with the server, stopped with it; pid in DEMO_DIR/etcd.pid); otherwise it connects directly.
# --instances is --etcd with two more instances registered at once: "second", a simulated
# server that answers (weight 2, running until stop-demo.sh), and "third", one that registered
# and then died, leaving its key behind (nothing answers at its address).
# Stop what runs with stop-demo.sh DEMO_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
demo=$(cd "$2" && pwd)
use_etcd=0
more=0
[ "${3:-}" = "--etcd" ] && use_etcd=1
[ "${3:-}" = "--instances" ] && use_etcd=1 && more=1

# A server or etcd left from an earlier run goes first.
"$here/stop-demo.sh" "$demo"
rm -rf "$demo"
mkdir -p "$demo/conf" "$demo/sim" "$demo/Lang"

# Free ports: not listened on by TCP or UDP right now, and not handed out twice. free_port
# puts the port into $free; it runs in this shell, not in a subshell of $(...), so that "used"
# remembers every port handed out.
used=" "
free_port() {
    local p
    while :; do
        # Below the range the system hands out for outgoing connections, which may take a
        # port at any moment.
        p=$((20000 + RANDOM % 12000))
        case "$used" in *" $p "*) continue ;; esac
        if [ -z "$(ss -Htuln "sport = :$p" 2>/dev/null)" ]; then
            used="$used$p "
            free=$p
            return
        fi
    done
}
declare -A port
for k in Http HTTPS TSDB TSHttp Trap Nsq Grafana GrafanaHttps SFlow IPFIX Syslog SyslogRpc \
         Lrpc EtcdClient EtcdPeer Cwmp1 Cwmp2 Cwmp3 Cwmp4 Proxy; do
    free_port
    port[$k]=$free
done

ln -s "$build/OrvantaMan" "$demo/OrvantaMan"
ln -s "$build/lrpcserver" "$demo/OrvantaSimServer"
install -m 755 "$here/WatchOrvanta" "$here/SystemLog" "$demo/"
cp "$here/lang_TW.txt" "$demo/Lang/lang_TW.txt"
touch "$demo/NetFolw"

discover=1
server_args=""
if [ "$use_etcd" -eq 1 ]; then
    discover=0
    server_args="--etcd-port ${port[EtcdClient]} --id demo --weight 1"
    # The etcd belongs to the server, as on a real install: the watchdog starts it with the
    # server and stops it with the server (the setup's commit binds the etcd ports).
    cat > "$demo/sim/etcd.sh" <<ETCD
#!/bin/sh
setsid etcd --name demo --data-dir "$demo/etcd" \\
    --listen-client-urls "http://127.0.0.1:${port[EtcdClient]}" \\
    --advertise-client-urls "http://127.0.0.1:${port[EtcdClient]}" \\
    --listen-peer-urls "http://127.0.0.1:${port[EtcdPeer]}" \\
    --initial-advertise-peer-urls "http://127.0.0.1:${port[EtcdPeer]}" \\
    --initial-cluster "demo=http://127.0.0.1:${port[EtcdPeer]}" \\
    > "$demo/etcd.log" 2>&1 < /dev/null &
echo \$! > "$demo/etcd.pid"
for _ in \$(seq 100); do
    curl -fs "http://127.0.0.1:${port[EtcdClient]}/health" >/dev/null 2>&1 && break
    sleep 0.1
done
ETCD
    chmod 755 "$demo/sim/etcd.sh"
    "$demo/sim/etcd.sh"
fi

# Another simulated server registered as "ID" on a port of its own: its pid in sim/ID.pid.
start_instance() {
    # In a subshell of its own, so that it is no job of this shell's: its end is not reported.
    (setsid "$demo/OrvantaSimServer" --port 0 --port-file "$demo/sim/$1.port" \
        --pid-file "$demo/sim/$1.pid" --etcd-port "${port[EtcdClient]}" --id "$1" --weight "$2" \
        >> "$demo/sim/$1.log" 2>&1 < /dev/null &)
    for _ in $(seq 100); do
        [ -s "$demo/sim/$1.pid" ] && return 0
        sleep 0.1
    done
    echo "make-demo.sh: the instance $1 did not start; see $demo/sim/$1.log" >&2
    return 1
}
if [ "$more" -eq 1 ]; then
    start_instance second 2
    # Killed outright, the third cannot take its key back: a registration nothing answers.
    start_instance third 1
    kill -KILL "$(cat "$demo/sim/third.pid")"
    rm -f "$demo/sim/third.pid"
fi

cat > "$demo/demo.env" <<ENV
DEMO_LRPC_PORT=${port[Lrpc]}
DEMO_SERVER_ARGS="$server_args"
ENV

cat > "$demo/conf/app.conf" <<CONF
# Orvanta server configuration (demo install)
AppName = Orvanta
RunAsService = true
WindowsFilewallRules = false
OutboundIP = 0.0.0.0
EnableHTTP = true
HttpPort = ${port[Http]}
EnableHTTPS = false
HTTPSPort = ${port[HTTPS]}
HTTPSCertFile = "conf/server.crt"
HTTPSKeyFile = "conf/server.key"
TimeSeriesDBPort = ${port[TSDB]}
TimeSeriesHttpPort = ${port[TSHttp]}
EnableSMNPTrap = true
SMNPTrapPort = ${port[Trap]}
EnableNetworkFlow = true
LrpcPort = ${port[Lrpc]}
gRPCServiceDiscover = $discover
NsqServer = localhost:${port[Nsq]}
GrafanaServerPort = ${port[Grafana]}
GrafanaServerHttpsPort = ${port[GrafanaHttps]}
ZelmornFlowCollectorVerbose = false
ZelmornFlowCollectorLogType = rpc
SFlowEnabled = true
SFlowPort = ${port[SFlow]}
SFlowUDPSize =1500
SFlowWorkers =200
SFlowTopic = vflow.sflow
SFlowTypeFilter = counter&flow
SFlowSamplingRate = 400
SFlowCounterSamplingInterval = 30
IPFIXEnabled = false
IPFIXRPCEnabled = false
IPFIXPort = ${port[IPFIX]}
IPFIXUDPSize = 1500
IPFIXWorkers = 200
IPFIXTopic = vflow.ipfix
IPFIXTplCacheFile = vflow.templates
IPFIXActiveTimeout = 300
IPFIXInactiveTimeout = 15
IPFIXEncodeDataName = false
SyslogEnabled = true
SyslogPort = ${port[Syslog]}
SyslogrpcPort = ${port[SyslogRpc]}
SyslogWorkers = 5
SyslogRetentionDays = 30
SyslogDbType = 0
SyslogDbServerAddr = 
SyslogDbUsername = 
SyslogDbPassword = 
CwmpProxyRpcAddr = localhost:${port[Cwmp1]}
ProxyListenAddr = localhost:${port[Proxy]}
CwmpWorkerResponseAddr = localhost:${port[Cwmp2]}
CwmpWorkerTr069Addr = localhost:${port[Cwmp3]}
CwmpWorkerRpcAddr = localhost:${port[Cwmp4]}
CwmpWorkersNumber = 1
etcdClientPort = ${port[EtcdClient]}
etcdPeerPort = ${port[EtcdPeer]}

# ORM
ORMDriver = sqlite3
ORMDataSource = data/orvanta.db
CONF

# The HTTPS certificate and key that the setup's commit loads.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj /CN=orvanta-demo -keyout "$demo/conf/server.key" -out "$demo/conf/server.crt" \
    > /dev/null 2>&1
