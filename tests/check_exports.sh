#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list.
set -eu
lib=$1
expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort)
if [ "$actual" != "$(sort "$expected")" ]; then
  echo "exported symbols differ from $expected:" >&2
  printf '%s\n' "$actual" | diff "$expected" - >&2 || true
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exports, as expected"
