#!/usr/bin/env bash
# verify-unit.sh UNITFILE-TOOL PROGRAM: the units "install" and "installLog" write for PROGRAM pass
# systemd-analyze verify without a word.
set -euo pipefail
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is missing"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for arguments in "" "log"; do
  # shellcheck disable=SC2086
  "$1" "$2" $arguments >"$dir/kestrel-rude.service"
  output=$(systemd-analyze verify "$dir/kestrel-rude.service" 2>&1 || true)
  if [ -n "$output" ]; then
    echo "FAIL (arguments: '$arguments'):"; echo "$output"; cat "$dir/kestrel-rude.service"; exit 1
  fi
done
echo "units ok"
