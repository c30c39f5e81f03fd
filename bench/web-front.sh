#!/usr/bin/env bash
# Benchmark of the HTTP front on loopback, each figure beside a reference taken in the same run:
#  1. the login page with a reused session, 50 connections, keep-alive off, against nginx serving the same bytes;
#  2. 1000 slow connections (one head byte every 2 s) open while a normal client fetches the page;
#  3. the service's memory when idle and with the slow connections open.
# Usage: bench/web-front.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
command -v nginx >/dev/null || { echo "nginx is missing: run scripts/install-deps"; exit 1; }
ulimit -n 8192
source bench/bench-common.sh
rss() { awk '/^VmRSS/ {print int($2/1024) " MB"}' "/proc/$1/status"; }

start_navsim tools/navsim/demo.json basic
start_kestrel "$KESTREL" front
kestrel=$kestrel_pid
base="http://127.0.0.1:$port"

# A session first, then the page that session gets, saved for nginx.
cookie=$(curl -s -D - -o /dev/null "$base/DEMO/" | tr -d '\r' | sed -n 's/^Set-Cookie: \(session=[^;]*\).*/\1/p')
curl -s -H "Cookie: $cookie" -o "$work/login.html" "$base/DEMO/"
echo "== idle memory of the service: $(rss $kestrel) (goal < 30 MB)"

ngport=$(free_port)
mkdir -p "$work/nginx/www/DEMO"
cp "$work/login.html" "$work/nginx/www/DEMO/index.html"
cat >"$work/nginx/nginx.conf" <<CONF
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  server { listen 127.0.0.1:$ngport; root $work/nginx/www; default_type text/html; }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
sleep 0.5

load() {  # label url round
  echo "== $1, round $3: 50 connections, keep-alive off, ${seconds}s"
  wrk -t2 -c50 -d"${seconds}s" --latency -H "Connection: close" -H "Cookie: $cookie" "$2" \
    | grep -E "Requests/sec|^ +99%|^ +50%|Non-2xx|errors" | tee "$work/$1-$3.txt"
}
# Alternating rounds: this machine's speed drifts by a tenth and more within a minute, and a drift must not
# land on one side only. The ratio is that of the median rates.
for round in 1 2 3; do
  load nginx "http://127.0.0.1:$ngport/DEMO/" "$round"
  load service "$base/DEMO/" "$round"
done
python3 - "$work" <<'PY'
import sys, re, statistics
rate = lambda f: float(re.search(r"Requests/sec:\s*([\d.]+)", open(f).read()).group(1))
n = statistics.median(rate(f"{sys.argv[1]}/nginx-{r}.txt") for r in (1, 2, 3))
s = statistics.median(rate(f"{sys.argv[1]}/service-{r}.txt") for r in (1, 2, 3))
print(f"== service / nginx, median of 3 rounds: {s:.0f} / {n:.0f} = {s / n:.2f} x (goal >= 0.7 x, p99 < 20 ms)")
PY

echo "== 1000 slow connections (one head byte every 2 s), reopened when the service closes them"
python3 - "$port" >"$work/slow.out" 2>&1 <<'PY' &
import socket, sys, time
port, want, head = int(sys.argv[1]), 1000, b"GET /DEMO/ HTTP/1.1\r\nHost: x\r\n"
conns = []
def fresh():
    s = socket.socket(); s.setblocking(True); s.connect(("127.0.0.1", port)); s.setblocking(False); return [s, 0]
while True:
    while len(conns) < want: conns.append(fresh())
    for c in list(conns):
        try:
            c[0].send(head[c[1] % len(head):c[1] % len(head) + 1]); c[1] += 1
        except OSError:
            c[0].close(); conns.remove(c)
    time.sleep(2)
PY
slow=$!
pids+=($slow)
sleep 8; echo "   slow client: $(ls /proc/$slow/fd 2>/dev/null | wc -l) descriptors, $(ss -tn state established | grep -c ":$port ") established"
# Counted while the slow connections are held (the head deadline closes them after 10 s).
echo "   open descriptors of the service: $(ls /proc/$kestrel/fd | wc -l)"
echo "   service memory: $(rss $kestrel) (goal < 100 MB)"
times=()
for _ in $(seq 20); do
  times+=("$(curl -s -o /dev/null -H "Cookie: $cookie" -w '%{time_total}' "$base/DEMO/")")
  sleep 0.2
done
echo "   normal client, 20 pages: $(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "median %.1f ms, max %.1f ms", a[int(NR/2)+1]*1000, a[NR]*1000}') (goal < 100 ms)"
