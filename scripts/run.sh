#!/usr/bin/env bash
# Sets up the machine, builds the library, its transport and the kdra
# command, and runs the main job: the guided tour on the built-in fake
# transport.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKDRA_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
./build/release/cli/kdra demo
