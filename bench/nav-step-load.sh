#!/usr/bin/env bash
# A NAV step through the service against a fixed-answer NAV (the simulator with one screen that repeats),
# against the same step sent to the simulator directly: N devices, each logged in as its own NAV user, each
# waiting 20 ms after an answer before its next step. The service should add at most 1 ms to NAV's own p50
# and 5 ms to its p99. Several binaries (e.g. before and after a change) each run on a simulator of their own.
# Each round measures NAV directly and then every binary; the summary takes the median over the rounds of the
# latency each binary adds to NAV's figures of the same round, since this machine's speed drifts within a minute.
# Usage: bench/nav-step-load.sh [seconds] [devices] [auth: basic|digest|ntlm] [rounds] [binary...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
devices=${2:-50}
auth=${3:-basic}
rounds=${4:-3}
binaries=("${@:5}")
[ ${#binaries[@]} -gt 0 ] || binaries=(build/kestrel-rude)
threads=2
source bench/bench-common.sh

python3 - "$work/step.json" "$devices" <<'PY'
import json, sys
path, count = sys.argv[1], int(sys.argv[2])
step = {"controls": [
    {"type": "Header", "name": "h", "caption": "Umlagerung"},
    {"type": "Label", "name": "platz", "caption": "Lagerplatz", "properties": {"Value": "A-01-02", "ShowValue": "1"}},
    {"type": "Input", "name": "artikel", "caption": "Artikel", "properties": {"Type": "Text"}},
    {"type": "Action", "name": "ok", "caption": "OK", "properties": {"Value": "1"}}],
    "next": [{"goto": "s"}]}
json.dump({"companies": ["CRONUS AG"],
           "users": [{"name": "DEV%03d" % i, "password": "pw%03d" % i} for i in range(1, count + 1)],
           "groups": {"": {"entries": [{"type": "Application", "code": "STEP", "description": "Schritt"}]}},
           "applications": {"STEP": {"start": "s", "steps": {"s": step}}}}, open(path, "w"))
PY

# run_wrk MODE FILE URL: prints "requests … errors … p50 … p99 …" (milliseconds).
run_wrk() {
  wrk -t"$threads" -c"$devices" -d"${seconds}s" -s bench/nav-step.lua "$3" -- "$1" "$2" "$threads" | tail -n1
}

# NAV's own figures: a second simulator without authentication, called directly over kept-alive connections.
start_navsim "$work/step.json" none
directport=$navport
: >"$work/nav-sessions"
init='<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><SessionInit xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><sessionID>{00000000-0000-0000-0000-000000000000}</sessionID></SessionInit></soap:Body></soap:Envelope>'
for _ in $(seq "$devices"); do
  id=$(curl -s -H 'Content-Type: text/xml; charset=utf-8' \
    -H 'SOAPAction: "urn:microsoft-dynamics-schemas/codeunit/Handheld:SessionInit"' --data-binary "$init" \
    "http://127.0.0.1:$directport/DynamicsNAV/WS/CRONUS%20AG/Codeunit/Handheld" |
    sed -n 's/.*<sessionID>\([^<]*\)<\/sessionID>.*/\1/p')
  echo "$id" >>"$work/nav-sessions"
done

# Every binary runs for the whole benchmark on a simulator of its own, each device logged in and on the step screen.
ports=()
navports=()
for run in "${!binaries[@]}"; do
  start_navsim "$work/step.json" "$auth"
  navports+=("$navport")
  start_kestrel "${binaries[$run]}" "step$run"
  ports+=("$port")
  : >"$work/cookies$run"
  for i in $(seq -f '%03g' "$devices"); do
    curl -s -o /dev/null -D "$work/login" --data "user=DEV$i&password=pw$i&login=" "http://127.0.0.1:$port/DEMO/"
    cookie=$(sed -n 's/^[Ss]et-[Cc]ookie: session=\([^;]*\);.*/\1/p' "$work/login")
    curl -s -o /dev/null -H "Cookie: session=$cookie" "http://127.0.0.1:$port/DEMO/STEP/"
    echo "$cookie" >>"$work/cookies$run"
  done
done

navRequests() { curl -s "http://127.0.0.1:$1/navsim/stats" | python3 -c 'import json, sys; print(json.load(sys.stdin)["requests"])'; }

echo "== NAV step, $devices devices paced 20 ms, ${seconds}s each, NAV authentication $auth, $rounds rounds"
: >"$work/added"
for round in $(seq "$rounds"); do
  nav=$(run_wrk nav "$work/nav-sessions" "http://127.0.0.1:$directport")
  printf 'round %s  %-32s %s\n' "$round" "NAV directly" "$nav"
  for run in "${!binaries[@]}"; do
    before=$(navRequests "${navports[$run]}")
    service=$(run_wrk service "$work/cookies$run" "http://127.0.0.1:${ports[$run]}")
    after=$(navRequests "${navports[$run]}")
    perStep=$(awk -v r=$((after - before)) -v s="$(awk '{print $2}' <<<"$service")" 'BEGIN {printf "%.3f", s ? r / s : 0}')
    added=$(awk -v s="$service" -v n="$nav" 'BEGIN {split(s, a, " "); split(n, b, " "); printf "%.3f %.3f", a[6] - b[6], a[8] - b[8]}')
    printf 'round %s  %-32s %s  NAV requests per step %s  added p50/p99 %s ms\n' "$round" "${binaries[$run]}" "$service" "$perStep" "$added"
    echo "$run $added" >>"$work/added"
  done
done
for run in "${!binaries[@]}"; do
  python3 - "$work/added" "$run" "${binaries[$run]}" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.split()[0] == sys.argv[2]]
p50 = sorted(float(r[1]) for r in rows)
p99 = sorted(float(r[2]) for r in rows)
print(f"{sys.argv[3]:<40} median added p50 {statistics.median(p50):.3f} ms (rounds {' '.join(f'{v:.2f}' for v in p50)}), "
      f"p99 {statistics.median(p99):.3f} ms (goal 1 and 5 ms)")
PY
done
