#!/usr/bin/env bash
# Runs the custom-transport example against the loopback service double.
#   run_custom_transport.sh DOUBLE EXAMPLE
set -euo pipefail
double=$1 example=$2
tmp=$(mktemp -d)
"$double" --port 0 --port-file "$tmp/port" >"$tmp/double.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do
  [ -s "$tmp/port" ] && break
  sleep 0.1
done
port=$(head -n1 "$tmp/port")
root="http://127.0.0.1:$port/"
out=$("$example" "${root}api/" dbl-key-7Hq2Zp9w "$root")
echo "$out"
grep -q '^validate: 0 ' <<<"$out"
grep -q '^download torrent: 0 .*"upload.torrent"' <<<"$out"
grep -q '^download magnet: 0 .*Film.2020' <<<"$out"
