#!/usr/bin/env bash
# Runs the custom-transport example against the loopback service double.
#   run_custom_transport.sh DOUBLE EXAMPLE
set -euo pipefail
if [ -z "${KDRA_DOUBLE_ROOT:-}" ]; then
  exec "$(dirname "$0")/../support/run_with_double.sh" "$1" "$0" "$@"
fi
example=$2
out=$("$example" "$KDRA_DOUBLE_ROOT" dbl-key-7Hq2Zp9w "${KDRA_DOUBLE_ROOT%api/}")
echo "$out"
grep -q '^validate: 0 ' <<<"$out"
grep -q '^download torrent: 0 .*"upload.torrent"' <<<"$out"
grep -q '^download magnet: 0 .*Film.2020' <<<"$out"
