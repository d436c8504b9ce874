#!/usr/bin/env bash
# The whole `tavrin-host --mrz` run against the independent ePassport of
# ../shared/chip-peer (BAC, DG1, DG2, DG15, EF.SOD, AA, PA with the peer's
# CSCA) set against its APDU phase (first to last APDU on the chip's side,
# from the peer's trace) and against the reference reader's session (the
# floor: bac_read.py's session time, same APDUs). Prints one line per run and
# the medians. Takes the machine's PC/SC lock itself.
#   host_chip_session_bench.sh HOST_PROGRAM [RUNS] [PEER_FOLDER]
set -u
host="$1"; runs="${2:-10}"
here="$(cd "$(dirname "$0")" && pwd)"
peer="${3:-$here/../../../shared/chip-peer}"
[ -x "$peer/start.sh" ] || peer="$here/../../../../shared/chip-peer"
[ -x "$peer/start.sh" ] || { echo "no chip peer"; exit 1; }
[ -z "${TAVRIN_PCSC_LOCKED:-}" ] && TAVRIN_PCSC_LOCKED=1 exec flock /tmp/pcsc.lock "$0" "$@"

run=$(mktemp -d)
export CHIP_PEER_DIR="$run/peer" CHIP_PEER_PIDS="$run/peer.pids"
trap '"$peer/stop.sh" >/dev/null 2>&1; rm -rf "$run"' EXIT
"$peer/start.sh" --trace "$run/trace.txt" >"$run/start.log" 2>&1 || { cat "$run/start.log"; exit 1; }
[ -s "$CHIP_PEER_DIR/lds/mrz.txt" ] || { cat "$run/start.log"; exit 1; }
mrz="$(tr -d '\n' < "$CHIP_PEER_DIR/lds/mrz.txt")"

/usr/bin/python3 "$peer/bac_read.py" --mrz-file "$CHIP_PEER_DIR/lds/mrz.txt" --csca "$CHIP_PEER_DIR/lds/csca.pem" \
  --iterations "$runs" --json "$run/floor.json" >/dev/null 2>&1
floor=$(/usr/bin/python3 -c '
import json, statistics, sys
d = json.load(open(sys.argv[1]))
print("%.1f" % statistics.median(r["session_ms"] for r in d["runs"]))' "$run/floor.json" 2>/dev/null || echo "?")

printf "%4s %10s %10s %6s %12s\n" run whole_ms apdu_ms apdus whole/apdu
: >"$run/rows"
for i in $(seq 1 "$runs"); do
  : >"$run/trace.txt"
  start=$(date +%s%N)
  "$host" --mrz "$mrz" --csca "$CHIP_PEER_DIR/lds/csca.pem" >/dev/null 2>"$run/err.txt" || { cat "$run/err.txt"; exit 1; }
  whole=$(( ($(date +%s%N) - start) / 1000 ))
  read -r apdus span < <(awk '/^[0-9]/ { t = $1 + 0; ms = $2 + 0; if (n == 0) first = t; last = t + ms / 1000; n++ }
                              END { printf "%d %d\n", n, (last - first) * 1000000 }' "$run/trace.txt")
  awk -v i="$i" -v w="$whole" -v s="$span" -v n="$apdus" \
    'BEGIN { printf "%4d %10.1f %10.1f %6d %12.2f\n", i, w / 1000, s / 1000, n, (s > 0 ? w / s : 0) }' | tee -a "$run/rows"
done
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", NR ? v[int((NR + 1) / 2)] : 0 }'; }
whole_med=$(awk '{ print $2 }' "$run/rows" | median)
apdu_med=$(awk '{ print $3 }' "$run/rows" | median)
apdus=$(awk 'NR == 1 { print $4 }' "$run/rows")
awk -v w="$whole_med" -v s="$apdu_med" -v n="$apdus" -v f="$floor" 'BEGIN {
  printf "median: whole run %.1f ms, APDU phase %.1f ms (%d APDUs), whole/APDU %.2f; reference reader session %s ms\n",
         w, s, n, (s > 0 ? w / s : 0), f }'
