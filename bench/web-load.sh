#!/usr/bin/env bash
# Load benchmark of the HTTP front: wrk against a local kestrel-rude on loopback (static file, default page,
# login page of an environment backed by the NAV simulator). Bounded: a few seconds per address.
# Usage: bench/web-load.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-32}
source bench/bench-common.sh
start_navsim tools/navsim/demo.json basic
start_kestrel "$KESTREL" load

for path in /r/style.css / /DEMO/; do
  echo "== http://127.0.0.1:$port$path ($connections connections, ${seconds}s)"
  wrk -t2 -c"$connections" -d"${seconds}s" --latency "http://127.0.0.1:$port$path" | grep -E "Requests/sec|Latency|50%|99%|Non-2xx|errors"
done
