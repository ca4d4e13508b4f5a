#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test three times over:
#   gcc      plain build (GCC), all tests
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer (Clang), all tests
#   tsan     ThreadSanitizer (Clang), the concurrency tests
# Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"


echo "== plain build (GCC)"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DKDRA_SANITIZE= -DKDRA_WERROR=ON >/dev/null
cmake --build build/gcc
ctest --test-dir build/gcc --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (Clang)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKDRA_SANITIZE=address -DKDRA_WERROR=ON >/dev/null
cmake --build build/asan
ctest --test-dir build/asan --output-on-failure

echo "== ThreadSanitizer (Clang), concurrency tests"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKDRA_SANITIZE=thread -DKDRA_WERROR=ON >/dev/null
cmake --build build/tsan
ctest --test-dir build/tsan --output-on-failure -L concurrency

echo "== all tests passed"
