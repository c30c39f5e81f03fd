# Shared by the load benchmarks: a scratch folder, the NAV simulator and the service on loopback, stopped on exit.
# Source it from a script that has cd'ed to the repository root. The service binary is $KESTREL (default
# build/kestrel-rude); the scripts speak only HTTP to it.

KESTREL=${KESTREL:-build/kestrel-rude}
NAVSIM=${NAVSIM:-build/tools/navsim/navsim}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing: run scripts/install-deps"; exit 1; }
[ -x "$NAVSIM" ] || { echo "build first: $NAVSIM is missing"; exit 1; }

work=$(mktemp -d)
pids=()
bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap bench_cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_navsim SCENARIO AUTH: sets navport.
start_navsim() {
  local out
  out=$(mktemp -p "$work" navsim.XXXXXX)
  "$NAVSIM" --data "$1" --port 0 --host 127.0.0.1 --auth "$2" --pdf-dir "$work/pdf" >"$out" 2>"$out.err" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
  navport=$(head -n1 "$out")
  [ -n "$navport" ] || { echo "navsim did not start"; cat "$out.err"; exit 1; }
}

# start_kestrel BINARY NAME [EXTRA_COMMON_LINES]: runs the service with one environment DEMO on the NAV simulator,
# data in $work/NAME; sets port and kestrel_pid. Sessions files placed in $work/NAME/temp beforehand are loaded.
start_kestrel() {
  local binary=$1 name=$2 extra=${3:-}
  port=$(free_port)
  mkdir -p "$work/$name/data" "$work/$name/temp"
  cat >"$work/$name/data/kestrel-rude.ini" <<INI
[Common]
Port=$port
Servername=127.0.0.1
EnvironmentCount=1
$extra
[Environment1]
Code=DEMO
NAVWebserviceURI=http://127.0.0.1:$navport/DynamicsNAV/WS/
NAVWebserviceName=Handheld
NAVDefaultCompanyName=CRONUS AG
INI
  # The service stops at the end of its input: a FIFO that this shell also holds open never ends.
  mkfifo "$work/$name/stdin"
  exec {kestrel_stdin}<>"$work/$name/stdin"
  KESTREL_DATA_DIR="$work/$name/data" KESTREL_TEMP_DIR="$work/$name/temp" \
    "$binary" run <"$work/$name/stdin" >"$work/$name/kestrel.out" 2>&1 &
  kestrel_pid=$!
  pids+=($kestrel_pid)
  for _ in $(seq 300); do
    curl -s -o /dev/null "http://127.0.0.1:$port/r/" 2>/dev/null && return 0
    kill -0 "$kestrel_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "kestrel-rude did not start:"; cat "$work/$name/kestrel.out"; exit 1
}

stop_kestrel() {
  kill "$kestrel_pid" 2>/dev/null || true
  wait "$kestrel_pid" 2>/dev/null || true
  exec {kestrel_stdin}>&-
}
