#!/usr/bin/env bash
# Installs what is needed, builds the libraries and the host program, and runs
# the main job on a sample page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
SAMPLE="${1:-samples/page.bmp}"
if [ "$SAMPLE" = samples/page.bmp ] && [ ! -f "$SAMPLE" ]; then
  # The sample page is drawn, not shipped: a specimen passport page.
  PYTHON=/usr/bin/python3
  [ -x "$PYTHON" ] || PYTHON=python3
  "$PYTHON" scripts/gen_sample_page.py "$SAMPLE"
fi
if [ -x "$BUILD_DIR/bin/tavrin-host" ]; then
  "$BUILD_DIR/bin/tavrin-host" "$SAMPLE"
else
  echo "The host program comes with the main library interface; the libraries are built in $BUILD_DIR/bin."
fi
