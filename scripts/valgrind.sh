#!/usr/bin/env bash
# Runs the unit, host and end-to-end tests and the kdra demo under valgrind's
# memcheck, in a plain build of its own (build/valgrind). Any invalid access,
# use of uninitialised memory or definite/indirect leak fails the run.
#   scripts/valgrind.sh            everything
#   scripts/valgrind.sh unit host  only those (unit, host, e2e, demo)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=build/valgrind
parts=("$@")
[ "${#parts[@]}" -gt 0 ] || parts=(unit host e2e demo)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DKDRA_SANITIZE= >/dev/null
targets=(kdra)
for p in "${parts[@]}"; do
  case "$p" in
    unit) targets+=(kdra_unit_tests) ;;
    host) targets+=(kdra_host_tests) ;;
    e2e) targets+=(kdra_e2e_tests) ;;
    demo) targets+=(kdra_cli) ;;
    *) echo "valgrind.sh: unknown part '$p' (unit, host, e2e, demo)" >&2; exit 64 ;;
  esac
done
cmake --build "$build" --target "${targets[@]}"

memcheck=(valgrind --tool=memcheck --quiet --error-exitcode=99
          --leak-check=full --show-leak-kinds=definite,indirect
          --errors-for-leak-kinds=definite,indirect --track-origins=yes)

find_one() { find "$build" -type f -name "$1" -perm -u+x | head -n 1; }

for p in "${parts[@]}"; do
  echo "== valgrind: $p"
  case "$p" in
    unit) "${memcheck[@]}" "$(find_one kdra_unit_tests)" --gtest_brief=1 ;;
    host) "${memcheck[@]}" "$(find_one kdra_host_tests)" --gtest_brief=1 ;;
    e2e) "${memcheck[@]}" "$(find_one kdra_e2e_tests)" --gtest_brief=1 ;;
    demo) "${memcheck[@]}" "$(find_one kdra)" demo >/dev/null ;;
  esac
done
echo "== valgrind: no errors, no leaks"
