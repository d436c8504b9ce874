#!/usr/bin/env bash
# Installs what is needed, builds the libraries and the host program,
# installs them into a private installation of this run (scripts/install.sh
# with a scratch settings registry: a fresh archive key, the enciphered
# archives such as "json.ra", the data files) and runs the main job: the
# host program locates each page's document, crops it, recognises its type
# and reads its MRZ, and prints per page the position (format, corners,
# angle, resolution), the chosen type when the type recognition answers,
# and the MRZ.
#
#   bash scripts/run-sample.sh [PAGE...]
#
# Without pages it generates three scenes with scripts/docnets/gen_doc_scenes.py
# (a TD3 passport page of type 1001 lying skewed on an A4 scan, a TD1 card of
# type 1004 photographed by a camera, an MRV-B visa of type 1007 on an A4
# scan; the truth of each beside it) and reads them twice: by the default road (the pages detector network) and by the classic
# detector ("detectByNN": false in --params). The installation and the
# scenes live in a scratch folder ($TAVRIN_SAMPLE_DIR, or a new temporary
# folder) that the run leaves for inspection; the user's own settings are
# not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" >&2
WORK="${TAVRIN_SAMPLE_DIR:-$(mktemp -d -t tavrin-sample.XXXXXX)}"
mkdir -p "$WORK"
export TAVRIN_REGISTRY_DIR="$WORK/registry"
PREFIX="$WORK/installation"
bash scripts/install.sh --build "$BUILD_DIR" "$PREFIX" >&2
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
if [ $# -gt 0 ]; then
  exec "$PREFIX/tavrin-host" "$@"
fi
PAGES="$WORK/pages"
rm -rf "$PAGES"
# Three scenes of types the shipped type database describes: a TD3 passport
# (1001) on an A4 scan, a TD1 identity card (1004) in a camera frame, an
# MRV-B visa (1007) on an A4 scan; each scene's truth (corners, format, type)
# lies beside it as NAME.json.
"$PYTHON" scripts/docnets/gen_doc_scenes.py "$PAGES" --count 3 --seed 86 --scale 1.0 \
  --kinds scan,frame,scan --specimens 1001,1004,1007 >/dev/null
SCENES=("$PAGES"/scene000_scan.jpg "$PAGES"/scene001_frame.jpg "$PAGES"/scene002_scan.jpg)
echo "tavrin-sample: scenes and installation in $WORK" >&2
echo "tavrin-sample: the default road (pages detector network)" >&2
"$PREFIX/tavrin-host" "${SCENES[@]}"
echo "tavrin-sample: the classic detector" >&2
"$PREFIX/tavrin-host" --params '{"processParam":{"scenario":"FullProcess","detectByNN":false}}' "${SCENES[@]}"
WHOLE="$WORK/whole"
rm -rf "$WHOLE"
"$PYTHON" scripts/gen_specimen_pages.py --set whole "$WHOLE"
echo "tavrin-sample: the whole TD3 page in one request (White, IR, UV)" >&2
exec "$PREFIX/tavrin-host" --scenario FullProcess --params '{"processParam":{"detectByNN":false}}' \
  "White=$WHOLE/td3-white.png" "IR=$WHOLE/td3-ir.png" "UV=$WHOLE/td3-uv.png"
