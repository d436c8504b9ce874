#!/usr/bin/env bash
# tavrin-host reading a chip it was not written with: the independent
# ePassport of ../shared/chip-peer (vsmartcard's vicc behind pcscd and vpcd,
# stock options but for the holder's name) read with --mrz. The MRZ given
# carries another name than the chip's, so the DG1 MRZ printed can only come
# from the chip. Checked: DG1's MRZ from the chip, active authentication
# passed, and with the peer's CSCA as trust anchor a clean exit (verdict
# "passed" when the report carries one); without it a non-zero exit with the
# reason on stderr (verdict "untrusted chain" when the report carries one).
# Skips (77) when the peer or jq are missing. Runs under the machine's PC/SC
# lock (flock /tmp/pcsc.lock ctest -L pcsc).
#   host_chip_peer_test.sh HOST_PROGRAM PEER_FOLDER
set -u
host="$1"; peer="$2"

skip() { echo "SKIPPED: $*"; exit 77; }
# pcscd and the virtual reader's port are one per machine: one such test at a
# time, whichever build tree it comes from.
exec 9>"${TMPDIR:-/tmp}/tavrin-pcscd.lock"
flock -w 100 9 || skip "another test holds pcscd and the virtual reader"
[ -x "$peer/start.sh" ] || skip "no chip peer at $peer"
command -v jq >/dev/null 2>&1 || skip "jq is not installed"
if pgrep -x pcscd >/dev/null 2>&1; then skip "a pcscd not started here is running"; fi

run=$(mktemp -d)
export CHIP_PEER_DIR="$run/peer" CHIP_PEER_PIDS="$run/peer.pids"
cleanup() {
  "$peer/stop.sh" >/dev/null 2>&1
  # The next PC/SC test looks for a running pcscd: let this one be gone.
  for _ in $(seq 1 50); do pgrep -x pcscd >/dev/null 2>&1 || break; sleep 0.1; done
  rm -rf "$run"
}
trap cleanup EXIT

"$peer/start.sh" --surname TAVRINSKA --given-names ILSE >"$run/start.log" 2>&1 || {
  cat "$run/start.log"; skip "the chip peer did not start"; }
line2=$(sed -n 2p "$CHIP_PEER_DIR/lds/mrz.txt")
mrz="P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<${line2}"
fail() { echo "FAILED: $*"; cat "$run/out.json" "$run/err.txt" 2>/dev/null; exit 1; }

# With the CSCA: every data group read, MRZ from the chip, AA and PA passed.
"$host" --mrz "$mrz" --csca "$CHIP_PEER_DIR/lds/csca.pem" --save-images "$run/images" >"$run/out.json" 2>"$run/err.txt"
status=$?
[ "$status" -eq 0 ] || fail "with --csca tavrin-host answered $status"
jq -e '.chip.dataGroups[] | select(.name == "DG1") | .mrz.lines[0] | startswith("P<UTOTAVRINSKA<<ILSE")' \
  "$run/out.json" >/dev/null || fail "DG1's MRZ is not the chip's"
jq -e '.chip.dataGroups[] | select(.name == "DG1") | .mrz.fields.surname == "TAVRINSKA"' "$run/out.json" >/dev/null \
  || fail "DG1's fields"
jq -e '[.chip.dataGroups[] | select(.listed == true)] | map(.name) | sort == ["DG1", "DG15", "DG2"]' \
  "$run/out.json" >/dev/null || fail "the data groups EF.COM lists"
jq -e '[.chip.dataGroups[] | select(.listed == true) | .readingStatus | startswith("RFID_Error_NoError")] | all' \
  "$run/out.json" >/dev/null || fail "a listed data group was not read"
jq -e '.chip.dataGroups[] | select(.name == "DG2") | .faceImages[0] | .format == "JPEG" and .width == 240 and .height == 320' \
  "$run/out.json" >/dev/null || fail "DG2's face image"
[ -s "$run/images/DG2-1.jpg" ] || fail "--save-images wrote no image"
jq -e '.chip.activeAuthentication == "passed"' "$run/out.json" >/dev/null || fail "active authentication"
jq -e '(.chip | has("verdict") | not) or .chip.verdict == "passed"' "$run/out.json" >/dev/null || fail "the verdict"
# (A module that could not start, such as the MRZ detector without an
# installation, says so on stderr too; that is no chip failure.)
grep -q "tavrin-host: chip: " "$run/err.txt" && fail "failures reported on stderr"

# Without a trust anchor: the chain cannot be trusted, the exit says so.
"$host" --mrz "$mrz" >"$run/out.json" 2>"$run/err.txt"
status=$?
[ "$status" -ne 0 ] || fail "without --csca tavrin-host answered 0"
grep -q "tavrin-host: chip: " "$run/err.txt" || fail "no reason on stderr"
grep -q "Sanitizer" "$run/err.txt" && fail "a sanitizer report"
grep -q "ERIKSSON" "$run/err.txt" && fail "the MRZ was echoed on stderr"
jq -e '(.chip | has("verdict") | not) or .chip.verdict == "untrusted chain"' "$run/out.json" >/dev/null \
  || fail "the verdict without a trust anchor"
jq -e '.chip.dataGroups[] | select(.name == "DG1") | .mrz.lines[0] | startswith("P<UTOTAVRINSKA")' \
  "$run/out.json" >/dev/null || fail "DG1 without a trust anchor"
echo "tavrin-host read the independent ePassport over pcscd and vpcd"
