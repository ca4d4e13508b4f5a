#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list:
# a file with one name a line, or a C header whose KDRA_API (KDRA_CURL_API,
# KDRA_HOST_API) declarations name the exports.
set -eu
lib=$1
expected=$2
case $expected in
*.h) names=$(sed -n 's/^KDRA_[A-Z_]*API[^(]*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$expected") ;;
*) names=$(cat "$expected") ;;
esac
names=$(printf '%s\n' "$names" | sort)
actual=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort)
if [ -z "$names" ] || [ "$actual" != "$names" ]; then
  echo "exported symbols differ from $expected:" >&2
  want=$(mktemp)
  printf '%s\n' "$names" >"$want"
  printf '%s\n' "$actual" | diff "$want" - >&2 || true
  rm -f "$want"
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exports, as expected"
