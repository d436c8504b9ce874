#!/usr/bin/env bash
# Installs what is needed, builds the libraries and the host program,
# installs them (scripts/install.sh: the installation folder, its archive key
# and settings) and runs the main job on a page: by default the drawn sample
# page, else the page file given.
#
#   bash scripts/run-sample.sh [PAGE]
#
# The installation folder is the install step's default
# (${XDG_DATA_HOME:-~/.local/share}/Tavrin/installation), or $TAVRIN_PREFIX.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" >&2
data_home="${XDG_DATA_HOME:-}"
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
PREFIX="${TAVRIN_PREFIX:-$data_home/Tavrin/installation}"
bash scripts/install.sh --build "$BUILD_DIR" "$PREFIX" >&2
SAMPLE="${1:-samples/page.bmp}"
if [ "$SAMPLE" = samples/page.bmp ] && [ ! -f "$SAMPLE" ]; then
  # The sample page is drawn, not shipped: a specimen passport page.
  PYTHON=/usr/bin/python3
  [ -x "$PYTHON" ] || PYTHON=python3
  "$PYTHON" scripts/gen_sample_page.py "$SAMPLE"
fi
exec "$PREFIX/tavrin-host" "$SAMPLE"
