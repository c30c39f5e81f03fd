#!/usr/bin/env bash
# check-package.sh [DEB]: the Debian package (built by scripts/package when not given): its layout and dependencies, lintian without errors, its unit
# accepted by systemd-analyze, and the program started from the unpacked tree serving /r/style.css.
set -euo pipefail
deb=${1:-$("$(dirname "$0")/../../scripts/package")}
fail() { echo "FAIL: $*" >&2; exit 1; }

contents=$(dpkg-deb --contents "$deb")
for entry in \
  '^-rwxr-xr-x .* \./usr/lib/kestrel-rude/kestrel-rude$' \
  '^-rw-r--r-- .* \./usr/lib/kestrel-rude/kestrel-rude\.ini$' \
  '^-rw-r--r-- .* \./usr/lib/kestrel-rude/Resources/style\.css$' \
  '^lrwxrwxrwx .* \./usr/bin/kestrel-rude -> \.\./lib/kestrel-rude/kestrel-rude$' \
  '^-rw-r--r-- .* \./lib/systemd/system/kestrel-rude\.service$' \
  '^-rw-r--r-- .* \./usr/share/doc/kestrel-rude/copyright$'; do
  grep -Eq "$entry" <<<"$contents" || fail "no entry matching $entry in:"$'\n'"$contents"
done
depends=$(dpkg-deb --field "$deb" Depends)
for dependency in adduser libc6 libsystemd0 libcups2 libespeak-ng1; do
  grep -q "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
info=$(dpkg-deb --info "$deb")
for script in postinst prerm postrm; do grep -q " $script " <<<"$info" || fail "no $script"; done

lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
echo "$lint"
if grep -q '^E: ' <<<"$lint"; then fail "lintian reports errors"; fi

tree=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$tree"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$tree"

# The packaged unit, pointed at the unpacked program (systemd-analyze wants ExecStart= to exist).
mkdir "$tree/unit"
sed "s|=/usr/lib/kestrel-rude/|=$tree/usr/lib/kestrel-rude/|" "$tree/lib/systemd/system/kestrel-rude.service" \
  >"$tree/unit/kestrel-rude.service"
grep -q "^ExecStart=$tree/usr/lib/kestrel-rude/kestrel-rude$" "$tree/unit/kestrel-rude.service" || fail "ExecStart"
verify=$(systemd-analyze verify "$tree/unit/kestrel-rude.service" 2>&1 || true)
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"

# A free loopback port: nothing answers on it.
port=
for _ in $(seq 50); do
  candidate=$((30000 + RANDOM % 30000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || fail "no free port"
mkdir -p "$tree/data" "$tree/temp"
printf '[Common]\nPort=%s\n' "$port" >"$tree/data/kestrel-rude.ini"
mkfifo "$tree/input"
KESTREL_DATA_DIR="$tree/data" KESTREL_TEMP_DIR="$tree/temp" \
  "$tree/usr/bin/kestrel-rude" run <"$tree/input" >"$tree/output" 2>&1 &
pid=$!
exec 3>"$tree/input"
for _ in $(seq 100); do
  if curl -fsS -o "$tree/style.css" "http://127.0.0.1:$port/r/style.css" 2>/dev/null; then break; fi
  sleep 0.1
done
cmp -s "$tree/style.css" "$tree/usr/lib/kestrel-rude/Resources/style.css" \
  || fail "/r/style.css not served from the unpacked tree: $(cat "$tree/output")"
echo >&3
wait "$pid" || fail "the program ended with an error: $(cat "$tree/output")"
pid=
echo "package ok: $deb"
