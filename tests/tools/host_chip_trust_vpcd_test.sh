#!/usr/bin/env bash
# tavrin-host against chips that attack the reader's trust, each made by a
# switch of the software chip on vsmartcard's virtual reader behind pcscd:
# secure messaging dropped by a bare status word in the middle of a read, a
# clone without the chip-authentication key, an EF.SOD whose signature is
# broken beside a good EF.CardSecurity, EF.SOD missing, a DG1 whose hash
# differs, an EF.SOD signed by a document signer outside every trust store.
# A genuine chip (BAC and PACE, with and without chip authentication) still
# reads with the verdict "passed". Skips (77) with a message when pcscd or
# the vpcd driver are missing. Everything stays on this machine (127.0.0.1).
#   host_chip_trust_vpcd_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD CSCA_PEM
set -u
host="$1"; chip="$2"; sod="$3"; csca="$4"

. "$(dirname "$0")/pcscd_session.sh"

chip_pid=""
work=$(mktemp -d)
cleanup() {
  [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
  pcscd_session_end
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

pcscd_session_begin jq

# The trust store: the CSCA of the synthetic EF.SOD, and the CSCA of the
# test PKI the chip makes when it signs its own EF.SOD.
mkdir -p "$work/pkd"
cp "$csca" "$work/pkd/csca.pem"
mrz='P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10'
failures=0

# read NAME HOST_OPTIONS -- CHIP_ARGUMENTS: one reading, the report in
# $work/NAME.json.
read_chip() {
  local name="$1"; shift
  local host_options=()
  while [ "$1" != "--" ]; do host_options+=("$1"); shift; done
  shift
  local attempt
  for attempt in 1 2; do
    rm -f "$work/pkd/signed.pem"
    "$chip" 35963 "$@" >/dev/null 2>"$work/$name.chip" &
    chip_pid=$!
    # The host waits for the card itself (PC/SC status changes).
    "$host" --mrz "$mrz" --pkd "$work/pkd" "${host_options[@]}" > "$work/$name.json"
    echo $? > "$work/$name.rc"
    kill "$chip_pid" 2>/dev/null
    wait "$chip_pid" 2>/dev/null
    chip_pid=""
    # Let pcscd see the card go before the next chip comes (it polls the
    # virtual reader a few times a second).
    sleep 0.5
    # One more try when the chip was not there yet for the reader (no chip,
    # or the card not answering before anything was read).
    jq -e '.chip.error == "no chip on the reader" or .chip.result == 2147549185 or
           ((.chip.result == 2147614726 or .chip.result == 2147614722) and (.chip.dataGroups | length) == 0)' \
      "$work/$name.json" >/dev/null 2>&1 || break
  done
  if jq -e '.chip.error == "no PC/SC reader"' "$work/$name.json" >/dev/null 2>&1; then skip "pcscd lists no reader"; fi
}

# expect NAME DESCRIPTION JQ_FILTER
expect() {
  if ! jq -e "$3" "$work/$1.json" >/dev/null 2>&1; then
    echo "FAILED: $1: $2"
    jq .chip "$work/$1.json"
    failures=$((failures + 1))
  fi
}

group() { echo "[.chip.dataGroups[] | select(.type == \"$1\")][0]"; }
control() { echo "[.chip.accessControls[] | select(.type == \"$1\")][0].status"; }

# --- Genuine chips ---
read_chip bac -- "$sod"
expect bac "genuine BAC: verdict passed" '.chip.verdict == "passed" and .chip.result == 1'
expect bac "genuine BAC: DG1 passed" "$(group dftPassport_DG1).verdict == \"passed\""
expect bac "genuine BAC: signer trusted" '.chip.securityObjects[0].signers[0].verdict == "passed"'

read_chip pace --pace -- "$sod"
expect pace "genuine PACE: verdict passed" '.chip.verdict == "passed" and .chip.result == 1'
expect pace "genuine PACE: PACE passed" "$(control acptPACE) | startswith(\"RFID_Error_NoError\")"

read_chip bac_ca -- --sign-sod "$work/pkd/signed.pem" --ca-v1
expect bac_ca "genuine BAC with CA: verdict passed" '.chip.verdict == "passed" and .chip.result == 1'
expect bac_ca "genuine BAC with CA: CA passed" "$(control acptCA) | startswith(\"RFID_Error_NoError\")"
expect bac_ca "genuine BAC with CA: DG14 checked" "$(group dftPassport_DG14).verdict == \"passed\""

read_chip pace_ca --pace -- --sign-sod "$work/pkd/signed.pem" --ca-v1
expect pace_ca "genuine PACE with CA: verdict passed" '.chip.verdict == "passed" and .chip.result == 1'
expect pace_ca "genuine PACE with CA: CA passed" "$(control acptCA) | startswith(\"RFID_Error_NoError\")"

# --- (a) a bare status word in the middle of DG2, then plain answers ---
read_chip plain -- --sign-sod "$work/pkd/signed.pem" --attack-plain-status
expect plain "plain status: loss of secure messaging reported" '.chip.secureMessagingLost == true'
expect plain "plain status: verdict failed" '.chip.verdict == "failed"'
expect plain "plain status: DG2 refused" "$(group dftPassport_DG2) | (. == null or (.verdict == \"not read\" and .length == 0))"
expect plain "plain status: nothing after the loss read" \
  '[.chip.dataGroups[] | select(.type == "dftPassport_DG3" and .verdict != "not read")] | length == 0'
expect plain "plain status: DG1 before the loss kept" "$(group dftPassport_DG1).verdict == \"passed\""
[ "$(cat "$work/plain.rc")" -ne 0 ] || { echo "FAILED: plain status: exit code 0"; failures=$((failures + 1)); }

# --- (b) a chip without the chip-authentication private key ---
read_chip clone -- --sign-sod "$work/pkd/signed.pem" --attack-ca-without-key
expect clone "clone: CA failed" "$(control acptCA) | startswith(\"RFID_Error_NoError\") | not"
expect clone "clone: the reading fails" '.chip.result != 1'
expect clone "clone: nothing read after CA" \
  '[.chip.dataGroups[] | select((.type == "dftPassport_DG1" or .type == "dftPassport_DG2") and .verdict != "not read")] | length == 0'

# --- (d) EF.SOD missing ---
read_chip nosod -- --sign-sod "$work/pkd/signed.pem" --attack-no-sod
expect nosod "no EF.SOD: verdict not checked" '.chip.verdict == "not checked"'
expect nosod "no EF.SOD: DG1 not checked" "$(group dftPassport_DG1).verdict == \"not checked\""

# --- (e) DG1 whose hash differs ---
read_chip dg1 -- --sign-sod "$work/pkd/signed.pem" --attack-dg1-hash
expect dg1 "DG1 hash: verdict failed" '.chip.verdict == "failed"'
expect dg1 "DG1 hash: DG1 marked" "$(group dftPassport_DG1).verdict == \"failed\""
expect dg1 "DG1 hash: DG2 still passed" "$(group dftPassport_DG2).verdict == \"passed\""

# --- (f) EF.SOD signed by a document signer outside every trust store ---
read_chip untrusted -- --sign-sod "$work/pkd/signed.pem" --attack-untrusted-signer
expect untrusted "untrusted signer: verdict untrusted chain" '.chip.verdict == "untrusted chain"'
expect untrusted "untrusted signer: signer failed" '.chip.securityObjects[0].signers[0].verdict == "failed"'
expect untrusted "untrusted signer: the signature itself holds" \
  '.chip.securityObjects[0].signers[0].paStatus | startswith("RFID_Error_NoError")'

# --- (c) EF.SOD with a broken signature beside a good EF.CardSecurity ---
read_chip cardsec_genuine --pace -- --sign-sod "$work/pkd/signed.pem" --pace-cam-only
expect cardsec_genuine "PACE-CAM: PACE passed" "$(control acptPACE) | startswith(\"RFID_Error_NoError\")"
expect cardsec_genuine "PACE-CAM: EF.CardSecurity and EF.SOD checked" \
  '[.chip.securityObjects[] | select(.signers[0].verdict == "passed")] | length == 2'
expect cardsec_genuine "PACE-CAM: verdict passed" '.chip.verdict == "passed" and .chip.result == 1'
read_chip cardsec --pace -- --sign-sod "$work/pkd/signed.pem" --pace-cam-only --attack-bad-sod-signature
expect cardsec "bad EF.SOD signature: EF.CardSecurity still passed" \
  '[.chip.securityObjects[] | select(.signers[0].verdict == "passed")] | length == 1'
expect cardsec "bad EF.SOD signature: its signer failed" \
  '[.chip.securityObjects[] | select(.signers[0].verdict == "failed")] | length == 1'
expect cardsec "bad EF.SOD signature: verdict failed" '.chip.verdict == "failed"'

if [ -n "${TAVRIN_SHOW:-}" ]; then for f in "$work"/*.json; do echo "== $f"; jq -c '.chip | {verdict, result, secureMessagingLost}' "$f"; done; fi
[ "$failures" -eq 0 ] || { echo "$failures expectation(s) failed"; exit 1; }
echo "tavrin-host judged every chip as a trusted reader must"
