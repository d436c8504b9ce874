#!/usr/bin/env bash
# The driving-licence reader over NFC through the chip module, pcscd and
# vsmartcard's virtual reader (python3-virtualsmartcard cards), in two runs:
#  1. a Type 4 Tag serves the Handover Select of Annex D's session
#     transcript; the test program engages through command 15300 and this
#     script checks the commands the card saw: the NDEF application, the
#     capability container, the NDEF file and its length read first;
#  2. the holder's device (mdl_holder_card.py) is engaged and read end to
#     end (15300, then 15301 over NFC) by the program's holder tests.
# Skips (77) with a message when pcscd, the vpcd driver or the card's
# packages are missing. Everything stays on 127.0.0.1.
#   mdl_nfc_vpcd_test.sh TEST_PROGRAM VECTORS_JSON
set -u
program="$1"; vectors="$2"
here="$(cd "$(dirname "$0")" && pwd)"

skip() { echo "SKIPPED: $*"; exit 77; }
# pcscd and the virtual reader's port are one per machine.
exec 9>"${TMPDIR:-/tmp}/tavrin-pcscd.lock"
flock -w 100 9 || skip "another test holds pcscd and the virtual reader"
py=/usr/bin/python3
command -v pcscd >/dev/null 2>&1 || [ -x /usr/sbin/pcscd ] || skip "pcscd is not installed"
[ -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] || skip "vsmartcard-vpcd is not installed"
[ -d /usr/lib/python3/site-packages/virtualsmartcard ] || skip "python3-virtualsmartcard is not installed"
"$py" -c "import Cryptodome, cbor2, cryptography" 2>/dev/null ||
  skip "python3-pycryptodome, python3-cbor2 or python3-cryptography is not installed"
# The holder's portrait is drawn by ImageMagick.
command -v convert >/dev/null 2>&1 || skip "ImageMagick (convert) is not installed"

pcscd_pid=""; card_pid=""
work=$(mktemp -d)
cleanup() {
  [ -n "$card_pid" ] && kill "$card_pid" 2>/dev/null
  [ -n "$pcscd_pid" ] && kill "$pcscd_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! pgrep -x pcscd >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || skip "no pcscd runs and starting one needs root"
  /usr/sbin/pcscd --foreground >/dev/null 2>&1 9>&- &
  pcscd_pid=$!
  for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.1; done
fi
[ -S /run/pcscd/pcscd.comm ] || skip "pcscd did not start"

# The Handover Select: the first element of the transcript's handover.
"$py" - "$vectors" > "$work/hs.hex" <<'PY' || exit 1
import json, sys, cbor2
vectors = json.load(open(sys.argv[1]))
transcript = cbor2.loads(bytes.fromhex(vectors["ISO_18013_5_ANNEX_D_SESSION_TRANSCRIPT_BYTES"]))
transcript = cbor2.loads(transcript.value if hasattr(transcript, "value") else transcript)
print(transcript[2][0].hex())
PY

# Starts a card (its script and arguments) in the virtual reader. The
# reader is used once the card sits in it and pcscd has announced the
# reader's new state, as with a card laid on a reader.
start_card() {
  : >"$work/card.out"
  "$py" "$@" >"$work/card.out" 2>&1 9>&- &
  card_pid=$!
  for _ in $(seq 1 100); do grep -q "Connected to virtual PCD" "$work/card.out" 2>/dev/null && break; sleep 0.1; done
  grep -q "Connected to virtual PCD" "$work/card.out" || { cat "$work/card.out"; echo "FAILED: the card did not connect"; exit 1; }
  sleep 2
}
stop_card() {
  kill "$card_pid" 2>/dev/null
  wait "$card_pid" 2>/dev/null
  card_pid=""
}

start_card "$here/nfc_tag_card.py" 35963 "$work/hs.hex" "$work/apdus.log"
"$program" --gtest_filter='MdlNfcVpcd.*' || { cat "$work/card.out"; exit 1; }

# The Type 4 Tag order: application, CC, NDEF file, its length first.
expected="00a4040007d2760000850101 00a4000c02e103 00b000000f 00a4000c02e104 00b0000002"
seen=$(head -5 "$work/apdus.log" | tr '\n' ' ' | sed 's/ $//')
if [ "$seen" != "$expected" ]; then
  echo "FAILED: the card saw: $seen"
  echo "        expected:     $expected"
  exit 1
fi
stop_card

mkdir -p "$work/holder"
start_card "$here/mdl_holder_card.py" 35963 "$work/holder" "$work/holder/apdus.log"
MDL_HOLDER_CARD_DIR="$work/holder" "$program" --gtest_filter='MdlNfcHolder.*' || { cat "$work/card.out"; exit 1; }
stop_card
log="$work/holder/apdus.log"
echo "the holder card received $(grep -c '^00a4040c07a0000002480400$' "$log") retrievals:" \
  "$(grep -c '^[01]0c30000' "$log") ENVELOPE and $(grep -c '^00c00000' "$log") GET RESPONSE commands"
echo "engagement and retrieval over NFC through pcscd and the virtual reader passed"
