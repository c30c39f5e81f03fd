#!/usr/bin/env bash
# A NAV step through the service against a fixed-answer NAV (the simulator with one screen that repeats),
# against the same step sent to the simulator directly: N devices, each logged in as its own NAV user, each
# waiting 20 ms after an answer before its next step. The service should add at most 1 ms to NAV's own p50
# and 5 ms to its p99. Several binaries (e.g. before and after a change) run one after the other.
# Usage: bench/nav-step-load.sh [seconds] [devices] [auth: basic|digest|ntlm] [binary...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
devices=${2:-50}
auth=${3:-basic}
binaries=("${@:4}")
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
: >"$work/nav-sessions"
init='<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><SessionInit xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><sessionID>{00000000-0000-0000-0000-000000000000}</sessionID></SessionInit></soap:Body></soap:Envelope>'
for _ in $(seq "$devices"); do
  id=$(curl -s -H 'Content-Type: text/xml; charset=utf-8' \
    -H 'SOAPAction: "urn:microsoft-dynamics-schemas/codeunit/Handheld:SessionInit"' --data-binary "$init" \
    "http://127.0.0.1:$navport/DynamicsNAV/WS/CRONUS%20AG/Codeunit/Handheld" |
    sed -n 's/.*<sessionID>\([^<]*\)<\/sessionID>.*/\1/p')
  echo "$id" >>"$work/nav-sessions"
done
nav=$(run_wrk nav "$work/nav-sessions" "http://127.0.0.1:$navport")

start_navsim "$work/step.json" "$auth"
results=("$(printf '%-40s %s' "NAV directly" "$nav")")
run=0
for binary in "${binaries[@]}"; do
  run=$((run + 1))
  start_kestrel "$binary" "step$run"
  : >"$work/cookies$run"
  for i in $(seq -f '%03g' "$devices"); do
    curl -s -o /dev/null -D "$work/login" --data "user=DEV$i&password=pw$i&login=" "http://127.0.0.1:$port/DEMO/"
    cookie=$(sed -n 's/^[Ss]et-[Cc]ookie: session=\([^;]*\);.*/\1/p' "$work/login")
    curl -s -o /dev/null -H "Cookie: session=$cookie" "http://127.0.0.1:$port/DEMO/STEP/"
    echo "$cookie" >>"$work/cookies$run"
  done
  before=$(curl -s "http://127.0.0.1:$navport/navsim/stats")
  service=$(run_wrk service "$work/cookies$run" "http://127.0.0.1:$port")
  after=$(curl -s "http://127.0.0.1:$navport/navsim/stats")
  stop_kestrel
  navRequests=$(python3 -c 'import json, sys; print(json.loads(sys.argv[2])["requests"] - json.loads(sys.argv[1])["requests"])' "$before" "$after")
  steps=$(awk '{print $2}' <<<"$service")
  results+=("$(printf '%-40s %s  NAV requests per step %s' "$binary" "$service" \
    "$(awk -v r="$navRequests" -v s="$steps" 'BEGIN {printf "%.3f", s ? r / s : 0}')")")
  results+=("$(printf '%-40s added p50 %s ms, p99 %s ms' "" \
    "$(awk -v a="$(awk '{print $6}' <<<"$service")" -v b="$(awk '{print $6}' <<<"$nav")" 'BEGIN {printf "%.3f", a - b}')" \
    "$(awk -v a="$(awk '{print $8}' <<<"$service")" -v b="$(awk '{print $8}' <<<"$nav")" 'BEGIN {printf "%.3f", a - b}')")")
done
echo "== NAV step, $devices devices paced 20 ms, ${seconds}s each, NAV authentication $auth"
printf '%s\n' "${results[@]}"
