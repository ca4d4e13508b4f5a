#!/usr/bin/env bash
# Long fuzzing: builds the libFuzzer targets (Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, -DKDRA_FUZZ=ON) in build/fuzz and runs each one
# for the given time with its dictionary. New inputs collect in
# build/fuzz/work/<target>; at the end, those that reach code the committed
# seeds do not are merged into fuzz/corpus/<target> (review and commit them).
# Crashes are written to build/fuzz/artifacts/ and fail the run.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

seconds=${1:-60}
shift || true
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKDRA_SANITIZE=address -DKDRA_FUZZ=ON >/dev/null

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  mapfile -t targets < <(ninja -C "$build" -t targets all |
    sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sed 's/^fuzz_//' | sort -u)
fi
[ "${#targets[@]}" -gt 0 ] || { echo "fuzz.sh: no fuzz targets in $build" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$build/artifacts"
summary=()
status=0
for t in "${targets[@]}"; do
  bin=$(find "$build" -type f -name "fuzz_$t" -perm -u+x | head -n 1)
  seeds="fuzz/corpus/$t"
  work="$build/work/$t"
  dict="fuzz/$t.dict"
  [ -f "$dict" ] || dict="fuzz/json.dict"
  mkdir -p "$work" "$seeds"
  before=$(find "$seeds" -type f | wc -l)
  log="$build/work/$t.log"
  echo "== fuzz_$t: ${seconds}s, dictionary $dict"
  if ! "$bin" -dict="$dict" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" \
      >"$log" 2>&1; then
    echo "fuzz_$t FAILED; see $log and $build/artifacts/" >&2
    tail -n 30 "$log" >&2
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  # Only inputs that reach code the committed seeds do not (edges, not hit
  # counts) join them, so the corpora stay small.
  "$bin" -merge=1 -use_counters=0 -max_len=4096 "$seeds" "$work" >>"$log" 2>&1
  after=$(find "$seeds" -type f | wc -l)
  summary+=("$(printf '%-18s %12s runs  cov %-6s ft %-6s corpus %s -> %s' \
    "$t" "$runs" "$cov" "$ft" "$before" "$after")")
done

echo "== summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit "$status"
