#!/usr/bin/env bash
# Runs the guide's libkdra_curl host against the loopback service double.
#   run_curl_host.sh DOUBLE CURL_HOST
set -euo pipefail
double=$1 host=$2
tmp=$(mktemp -d)
"$double" --port 0 --port-file "$tmp/port" >"$tmp/double.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do
  [ -s "$tmp/port" ] && break
  sleep 0.1
done
port=$(head -n1 "$tmp/port")
out=$("$host" dbl-key-7Hq2Zp9w "http://127.0.0.1:$port/api/")
echo "$out"
grep -q '^validate: 0 {"RuntimeType":"Premiumize","ID":' <<<"$out"
grep -q '^transfers: 0 \[{"name":' <<<"$out"
