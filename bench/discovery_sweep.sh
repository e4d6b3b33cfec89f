#!/usr/bin/env bash
# The camera search benchmark's network: run inside a network namespace of its own (only
# loopback, nothing leaves the machine, the WS-Discovery Probe included). Six simulated cameras
# on 127.0.6.x, all answering WS-Discovery, one of them only on port 2020 (which the sweep never
# tries); every other host of 127.0.6.0/24 first refuses (loopback's reset), then is silent (a
# firewall rule drops its connection attempts, so every 1 s connect time-out runs).
#   bench/discovery_sweep.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$1
runs=${2:-3}
ip link set lo up

pids=()
logs=$(mktemp -d)
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$logs"; }
trap cleanup EXIT

camera() {  # address port manufacturer [extra args]
  local address=$1 port=$2 manufacturer=$3; shift 3
  "$build/tools/camsim/onvif/camsim-onvif" --address "$address" --port "$port" --password 908172 \
    --manufacturer "$manufacturer" --discovery "$@" >"$logs/$address" 2>&1 &
  pids+=($!)
}
camera 127.0.6.10 8080 IPCAM
camera 127.0.6.20 8899 H264
camera 127.0.6.30 80 ONVIF_ICAMERA --extra-port 8080
camera 127.0.6.40 80 ONVIF-IPNC
camera 127.0.6.50 80 Acme
camera 127.0.6.60 2020 IPCAM
cameras="127.0.6.10, 127.0.6.20, 127.0.6.30, 127.0.6.40, 127.0.6.50, 127.0.6.60"
for log in "$logs"/*; do
  for _ in $(seq 100); do grep -q listening "$log" && break; sleep 0.1; done
  grep -q listening "$log" || { echo "a simulated camera did not start:"; cat "$log"; exit 1; }
done
lines=7  # one per camera, two for the one on 80 and 8080 (each found both ways, listed once)

bench() { (cd "$build/data" && "$build/bench/discovery_bench" 127.0.6. "$lines" "$runs"); }

echo "### other hosts refuse (connection reset at once)"
bench
echo
nft add table inet kavrel_bench
nft add chain inet kavrel_bench out '{ type filter hook output priority 0; }'
nft add rule inet kavrel_bench out ip daddr 127.0.6.0/24 ip daddr != "{ $cameras }" tcp flags syn drop
echo "### other hosts silent (their connection attempts dropped: each port waits out its 1 s)"
bench
