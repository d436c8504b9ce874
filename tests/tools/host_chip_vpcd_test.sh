#!/usr/bin/env bash
# tavrin-host reading a chip like an integrator: the software passport on
# vsmartcard's virtual reader behind pcscd, the MRZ given with --mrz, one
# scenario run, the data groups, access controls and passive-authentication
# results printed as JSON, the test CSCA as trust anchor. Skips (77) with a message when pcscd or the vpcd
# driver are missing. Everything stays on this machine (127.0.0.1).
#   host_chip_vpcd_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD
set -u
host="$1"; chip="$2"; sod="$3"

. "$(dirname "$0")/pcscd_session.sh"

chip_pid=""
out=$(mktemp)
cleanup() {
  [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
  pcscd_session_end
  rm -f "$out"
  wait 2>/dev/null
}
trap cleanup EXIT

pcscd_session_begin jq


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
