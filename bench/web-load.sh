#!/usr/bin/env bash
# Load benchmark of the HTTP front: wrk against a local kestrel-rude on loopback (static file, default page,
# login page of an environment backed by the NAV simulator). Bounded: a few seconds per address.
# Usage: bench/web-load.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-32}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps"; exit 1; }
[ -x build/kestrel-rude ] && [ -x build/tools/navsim/navsim ] || { echo "build first: scripts/test or scripts/demo"; exit 1; }

work=$(mktemp -d)
cleanup() { exec 3>&- 2>/dev/null || true; kill "$navsim" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

build/tools/navsim/navsim --data tools/navsim/demo.json --port 0 --host 127.0.0.1 --auth basic >"$work/navsim.out" &
navsim=$!
for _ in $(seq 50); do [ -s "$work/navsim.out" ] && break; sleep 0.1; done
navport=$(head -n1 "$work/navsim.out")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/data" "$work/temp"
cat >"$work/data/kestrel-rude.ini" <<INI
[Common]
Port=$port
Servername=127.0.0.1
EnvironmentCount=1
[Environment1]
Code=DEMO
NAVWebserviceURI=http://127.0.0.1:$navport/DynamicsNAV/WS/
NAVWebserviceName=Handheld
NAVDefaultCompanyName=CRONUS AG
AudioOnSpeech=1
INI
exec 3> >(KESTREL_DATA_DIR="$work/data" KESTREL_TEMP_DIR="$work/temp" build/kestrel-rude run >"$work/kestrel.out" 2>&1)
for _ in $(seq 100); do grep -q "listening" "$work/kestrel.out" 2>/dev/null && break; sleep 0.1; done

for path in /r/style.css / /DEMO/; do
  echo "== http://127.0.0.1:$port$path ($connections connections, ${seconds}s)"
  wrk -t2 -c"$connections" -d"${seconds}s" --latency "http://127.0.0.1:$port$path" | grep -E "Requests/sec|Latency|50%|99%|Non-2xx|errors"
done
