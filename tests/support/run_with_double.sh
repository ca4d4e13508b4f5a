#!/usr/bin/env bash
# Runs a command while the loopback service double serves on a free port;
# the command finds the double's API root in KDRA_DOUBLE_ROOT.
#   run_with_double.sh DOUBLE COMMAND [ARGS]...
set -euo pipefail
double=$1
shift
tmp=$(mktemp -d)
"$double" --port 0 --port-file "$tmp/port" >"$tmp/double.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do
  [ -s "$tmp/port" ] && break
  sleep 0.1
done
[ -s "$tmp/port" ] || { cat "$tmp/double.log" >&2; exit 1; }
KDRA_DOUBLE_ROOT="http://127.0.0.1:$(head -n1 "$tmp/port")/api/"
export KDRA_DOUBLE_ROOT
"$@"
