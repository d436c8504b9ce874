#!/usr/bin/env bash
# tavrin-host reading a chip like an integrator: the software passport on
# vsmartcard's virtual reader behind pcscd, the MRZ given with --mrz, one
# scenario run, the data groups, access controls and passive-authentication
# results printed as JSON, the test CSCA as trust anchor. Skips (77) with a message when pcscd or the vpcd
# driver are missing. Everything stays on this machine (127.0.0.1).
#   host_chip_vpcd_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD
set -u
host="$1"; chip="$2"; sod="$3"

skip() { echo "SKIPPED: $*"; exit 77; }
# pcscd and the virtual reader's port are one per machine: one such test at a
# time, whichever build tree it comes from.
exec 9>"${TMPDIR:-/tmp}/tavrin-pcscd.lock"
flock -w 100 9 || skip "another test holds pcscd and the virtual reader"
command -v pcscd >/dev/null 2>&1 || [ -x /usr/sbin/pcscd ] || skip "pcscd is not installed"
[ -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] || skip "vsmartcard-vpcd is not installed"
command -v jq >/dev/null 2>&1 || skip "jq is not installed"

pcscd_pid=""; chip_pid=""
out=$(mktemp)
cleanup() {
  [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
  [ -n "$pcscd_pid" ] && kill "$pcscd_pid" 2>/dev/null
  rm -f "$out"
  wait 2>/dev/null
}
trap cleanup EXIT

if ! pgrep -x pcscd >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || skip "no pcscd runs and starting one needs root"
  /usr/sbin/pcscd --foreground >/dev/null 2>&1 &
  pcscd_pid=$!
  for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.1; done
fi
[ -S /run/pcscd/pcscd.comm ] || skip "pcscd did not start"

"$chip" 35963 "$sod" >/dev/null 2>&1 &
chip_pid=$!
sleep 1

mrz='P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10'
# The signer's chain ends at the test CSCA beside the EF.SOD.
"$host" --mrz "$mrz" --csca "$(dirname "$sod")/csca.pem" > "$out"
status=$?
if jq -e '.chip.error' "$out" >/dev/null 2>&1; then
  case "$(jq -r '.chip.error' "$out")" in
    "no PC/SC reader") skip "pcscd lists no reader" ;;
  esac
fi
[ "$status" -eq 0 ] || { cat "$out"; echo "tavrin-host answered $status"; exit 1; }
jq -e '.chip.result == 1' "$out" >/dev/null || { cat "$out"; exit 1; }
jq -e '[.chip.dataGroups[] | select(.type == "dftPassport_DG1" and (.paStatus | startswith("RFID_Error_NoError")))] | length == 1' "$out" >/dev/null || { cat "$out"; exit 1; }
jq -e '[.chip.accessControls[] | select(.type == "acptBAC" and (.status | startswith("RFID_Error_NoError")))] | length == 1' "$out" >/dev/null || { cat "$out"; exit 1; }
jq -e '.chip.securityObjects | length == 1' "$out" >/dev/null || { cat "$out"; exit 1; }
[ -n "${TAVRIN_SHOW:-}" ] && jq .chip "$out"
echo "tavrin-host read the chip over pcscd and vpcd"
