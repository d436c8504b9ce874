#!/usr/bin/env bash
# Compiler launcher of the precompiled-header targets under clang:
#   pch-sum.sh SOURCE_DIR COMPILER ARGS...
# runs the compile and, when it made a precompiled header, writes
# "<header>.sum" beside it, which the compiler cache hashes in place of the
# header (CCACHE_PCH_EXTSUM). Clang's header holds the folders it was made
# in, so hashing it would keep every clone folder from sharing the objects
# made with it; the sum holds only what the header's meaning depends on: the
# compile line with the source and build folders taken out, and the contents
# of every file the header read. The header itself is never taken from the
# cache (this launcher does not call it), so it always names this folder's
# files. The sum is written in the same build step as the header, so no
# object is compiled between the two.
set -euo pipefail
source_dir="$1"
shift
"$@"
out="" depfile="" previous=""
for arg in "$@"; do
  case "$previous" in
    -o) out="$arg" ;;
    -MF) depfile="$arg" ;;
  esac
  previous="$arg"
done
case "$out" in
  *.pch) ;;
  *) exit 0 ;;
esac
if [ -z "$depfile" ] || [ ! -f "$depfile" ]; then
  # Without the list of what it read, no sum: the cache hashes the header.
  rm -f "$out.sum"
  exit 0
fi
{
  printf '%s\n' "$@" | sed -e "s|$PWD|<build>|g" -e "s|$source_dir|<source>|g"
  # The depfile: "target: file file \" lines; the files' contents, in order.
  sed -e 's/\\$//' -e 's/^[^ ]*: //' "$depfile" | tr ' ' '\n' | sed '/^$/d' |
    while read -r file; do sha256sum < "$file"; done
} | sha256sum | cut -d' ' -f1 > "$out.sum.new"
mv "$out.sum.new" "$out.sum"
