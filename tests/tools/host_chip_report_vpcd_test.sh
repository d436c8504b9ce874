#!/usr/bin/env bash
# tavrin-host reads the TD3 specimen page, then the software passport on
# vsmartcard's virtual reader behind pcscd with the page's MRZ, and writes
# the library's document-check report: well-formed, with the page's MRZ
# fields, the chip's MRZ data group and its electronic check. Skips (77)
# with a message when pcscd or the vpcd driver are missing.
#   host_chip_report_vpcd_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD PAGE
set -u
host="$1"; chip="$2"; sod="$3"; page="$4"

skip() { echo "SKIPPED: $*"; exit 77; }
exec 9>"${TMPDIR:-/tmp}/tavrin-pcscd.lock"
flock -w 100 9 || skip "another test holds pcscd and the virtual reader"
command -v pcscd >/dev/null 2>&1 || [ -x /usr/sbin/pcscd ] || skip "pcscd is not installed"
[ -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] || skip "vsmartcard-vpcd is not installed"
command -v xmllint >/dev/null 2>&1 || skip "xmllint is not installed"

pcscd_pid=""; chip_pid=""
out=$(mktemp); report=$(mktemp)
cleanup() {
  [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
  [ -n "$pcscd_pid" ] && kill "$pcscd_pid" 2>/dev/null
  rm -f "$out" "$report"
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
