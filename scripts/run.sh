#!/usr/bin/env bash
# Sets up the machine, builds the library and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKDRA_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
./build/release/minimal_host ./build/release/libkdra.so.1
