#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests; each step
# prints its time.
set -euo pipefail
cd "$(dirname "$0")/.."
step_start=$SECONDS
step_done() { echo "-- $1: $((SECONDS - step_start)) s"; step_start=$SECONDS; }

bash scripts/install-deps.sh
step_done "packages"
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
step_done "build"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
step_done "tests"
