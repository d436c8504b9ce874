#!/usr/bin/env bash
# tavrin-host reads the TD3 specimen page, then the software passport on
# vsmartcard's virtual reader behind pcscd with the page's MRZ, and writes
# the library's document-check report: well-formed, with the page's MRZ
# fields, the chip's MRZ data group and its electronic check. Skips (77)
# with a message when pcscd or the vpcd driver are missing.
#   host_chip_report_vpcd_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD PAGE
set -u
host="$1"; chip="$2"; sod="$3"; page="$4"

. "$(dirname "$0")/pcscd_session.sh"

chip_pid=""
out=$(mktemp); report=$(mktemp)
cleanup() {
  [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
  pcscd_session_end
  rm -f "$out" "$report"
  wait 2>/dev/null
}
trap cleanup EXIT

pcscd_session_begin xmllint

"$chip" 35963 "$sod" >/dev/null 2>&1 &
chip_pid=$!
sleep 1

"$host" --chip "$page" --csca "$(dirname "$sod")/csca.pem" --report "$report" > "$out"
status=$?
grep -q '"no PC/SC reader"' "$out" && skip "pcscd lists no reader"
[ "$status" -eq 0 ] || { cat "$out"; echo "tavrin-host answered $status"; exit 1; }
xmllint --noout "$report" || { echo "the report is not well-formed"; exit 1; }
doc() { xmllint --xpath "string(//*[local-name()='$1']/*[local-name()='$2']${3:+/*[local-name()='$3']})" "$report"; }
fail() { echo "$*"; cat "$report" | head -c 4000; exit 1; }
[ "$(doc OpticalDocument DocumentDetails DocumentNumber)" = "L898902C3" ] || fail "no MRZ document number of the page"
[ "$(doc ElectronicDocument DocumentDetails DocumentNumber)" = "L898902C3" ] || fail "no document number of the chip"
[ "$(doc ElectronicDocument DateOfExpiry)" = "2012-04-15" ] || fail "no date of expiry of the chip"
[ "$(doc ElectronicDocument YearOfBirth)" = "1974" ] || fail "no year of birth of the chip"
grep -q "<dce:ElectronicCheck" "$report" || fail "no electronic check"
echo "tavrin-host wrote the report of the page and the chip"
