#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the fuzz targets (clang with its
# libFuzzer and sanitizer runtimes, llvm's symbolizer for their reports), the benchmarks and the
# demo need.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

PACKAGES=(
    g++ cmake ninja-build pkg-config
    libncurses-dev
    libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
    libre2-dev libssl-dev libmariadb-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev llvm-14
    etcd-server etcd-client mariadb-server
    tmux util-linux procps iproute2 openssl curl strace
    mc whiptail
    groff-base
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The package scripts must not start services on the build machine; tests start their own.
policy_added=0
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    policy_added=1
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
[ "$policy_added" -eq 0 ] || $SUDO rm -f /usr/sbin/policy-rc.d
