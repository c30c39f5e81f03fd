#!/usr/bin/env bash
# The login page of a client that sends the cookie of an existing session, with 10000 sessions held and with
# three: wrk against kestrel-rude on loopback. The rate with 10000 sessions should be within 10 % of the rate
# with three. Several binaries (e.g. before and after a change) run one after the other, in the same run.
# Usage: bench/session-load.sh [seconds] [connections] [binary...]    (default binary: build/kestrel-rude)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
connections=${2:-50}
binaries=("${@:3}")
[ ${#binaries[@]} -gt 0 ] || binaries=(build/kestrel-rude)
source bench/bench-common.sh

# write_sessions FILE COUNT: COUNT sessions created now, none logged in; prints the ID of the middle one.
write_sessions() {
  python3 - "$1" "$2" <<'PY'
import datetime, sys, uuid
path, count = sys.argv[1], int(sys.argv[2])
now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")
client = "{BENCH-CLIENT-%d}" % count
lines = ["[Common]", "Count=%d" % count]
for i in range(count):
    sid = client if i == count // 2 else "{%s}" % str(uuid.uuid4()).upper()
    lines += ["[Session%d]" % i, "ID=" + sid, "CreatedAt=" + now]
with open(path, "w", newline="") as f:
    f.write("\r\n".join(lines) + "\r\n")
print(client)
PY
}

start_navsim tools/navsim/demo.json basic
results=()
run=0
for binary in "${binaries[@]}"; do
  run=$((run + 1))
  for count in 3 10000; do
    name="run$run-$count"
    mkdir -p "$work/$name/temp"
    id=$(write_sessions "$work/$name/temp/Sessions-DEMO.ini" "$count")
    start_kestrel "$binary" "$name"
    # The cookie must name a held session: the answer keeps it.
    curl -s -o /dev/null -D "$work/$name/headers" -H "Cookie: session=$id" "http://127.0.0.1:$port/DEMO/"
    grep -qi "^set-cookie: session=$id;" "$work/$name/headers" || { echo "session $id not found by $binary"; exit 1; }
    wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Cookie: session=$id" "http://127.0.0.1:$port/DEMO/" >"$work/$name/wrk"
    stop_kestrel
    rate=$(awk '/Requests\/sec/ {print $2}' "$work/$name/wrk")
    p50=$(awk '$1 == "50%" {print $2}' "$work/$name/wrk")
    p99=$(awk '$1 == "99%" {print $2}' "$work/$name/wrk")
    errors=$(grep -E "Non-2xx|Socket errors" "$work/$name/wrk" | tr -s ' ' | paste -sd';' || true)
    results+=("$(printf '%-40s %6s sessions  %10s req/s  p50 %8s  p99 %8s  %s' "$binary" "$count" "$rate" "$p50" "$p99" "$errors")")
    eval "rate_$count=$rate"
  done
  results+=("$(printf '%-40s 10000/3 sessions: %s' "$binary" "$(awk -v a="$rate_10000" -v b="$rate_3" 'BEGIN {printf "%.2f", a / b}')")")
done
echo "== login page with an existing session ($connections connections, ${seconds}s each, keep-alive as the service answers)"
printf '%s\n' "${results[@]}"
