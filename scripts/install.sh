#!/usr/bin/env bash
# Installs the built SDK as a deployment has it:
#
#   scripts/install.sh [--system] [--build DIR] [PREFIX]
#   scripts/install.sh --remove [--system] [PREFIX]
#
# PREFIX is the installation folder; by default
# ${XDG_DATA_HOME:-~/.local/share}/Tavrin/installation, with --system
# /opt/tavrin. The step:
#   1. cmake --install DIR (default build, or $BUILD_DIR) puts the libraries,
#      the host program, the data and configuration files into PREFIX and
#      the C header into PREFIX/include (files already up to date are left);
#   2. scripts/setup_installation.py packs the enciphered archives
#      (data/archives.txt) into PREFIX with the installation's key, made
#      afresh on the first run and kept afterwards, and writes "ArchiveKey",
#      "ArchiveIv" and "Path" into the user's settings hive (--system: the
#      machine hive), a file readable by its owner only.
# Run again, it keeps the key, repacks an archive whose entries changed and
# changes nothing else. --remove deletes what the step installed and the
# three settings. The build folder must hold a build (cmake --build).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
SYSTEM=()
REMOVE=0
PREFIX=""
while [ $# -gt 0 ]; do
  case "$1" in
    --system) SYSTEM=(--system) ;;
    --remove) REMOVE=1 ;;
    --build) BUILD="$2"; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    *) PREFIX="$1" ;;
  esac
  shift
done
if [ -z "$PREFIX" ]; then
  if [ ${#SYSTEM[@]} -gt 0 ]; then
    PREFIX=/opt/tavrin
  else
    data_home="${XDG_DATA_HOME:-}"
    case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
    PREFIX="$data_home/Tavrin/installation"
  fi
fi
mkdir -p "$PREFIX"
PREFIX="$(cd "$PREFIX" && pwd)"
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
LIST="$PREFIX/.tavrin-installed"

if [ "$REMOVE" -eq 1 ]; then
  "$PYTHON" "$ROOT/scripts/setup_installation.py" "$PREFIX" --remove "${SYSTEM[@]}"
  if [ -f "$LIST" ]; then
    while IFS= read -r file || [ -n "$file" ]; do
      case "$file" in "$PREFIX"/*) rm -f -- "$file" ;; esac
    done < "$LIST"
    # The folders the installed files lay in (auth/, ...), deepest first,
    # once they are empty.
    while IFS= read -r dir; do
      while [ "$dir" != "$PREFIX" ] && [ "${dir#"$PREFIX"/}" != "$dir" ]; do
        rmdir -- "$dir" 2>/dev/null || break
        dir="${dir%/*}"
      done
    done < <(sed -n 's|/[^/]*$||p' "$LIST" | sort -ru)
    rm -f -- "$LIST"
  fi
  rmdir -- "$PREFIX/include" "$PREFIX" 2>/dev/null || true
  echo "removed the installation in $PREFIX"
  exit 0
fi

if [ ! -f "$BUILD/CMakeCache.txt" ] || [ ! -f "$BUILD/bin/libLumtar40.so" ]; then
  echo "install.sh: no build in $BUILD; build first (cmake -S . -B build -G Ninja && cmake --build build)" >&2
  exit 1
fi
log="$(cmake --install "$BUILD" --prefix "$PREFIX")"
printf '%s\n' "$log" | grep -v -- '-- Up-to-date:' || true
# The list of installed files, for --remove: this run's own (the build
# folder's install_manifest.txt is shared by every installation made from it).
files="$(printf '%s\n' "$log" | sed -n 's/^-- \(Installing\|Up-to-date\): //p')"
if [ "$files" != "$(cat "$LIST" 2>/dev/null)" ]; then
  printf '%s\n' "$files" > "$LIST"
fi
"$PYTHON" "$ROOT/scripts/setup_installation.py" "$PREFIX" "${SYSTEM[@]}"
echo "installed in $PREFIX; the host program: $PREFIX/tavrin-host PAGE..."
