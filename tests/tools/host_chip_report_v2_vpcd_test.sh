#!/usr/bin/env bash
# tavrin-host reads the TD3 specimen page, then the software passport on
# vsmartcard's virtual reader behind pcscd with the page's MRZ, and writes
# the library's schema-version-2 report (the result-type 92 query): well
# formed, with the page's MRZ fields, the chip's DG1, its data groups, the
# access control used and the MRZ compared with DG1. Skips (77) with a
# message when pcscd or the vpcd driver are missing.
#   host_chip_report_v2_vpcd_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD PAGE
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

"$host" --chip "$page" --csca "$(dirname "$sod")/csca.pem" --report-v2 "$report" > "$out"
status=$?
grep -q '"no PC/SC reader"' "$out" && skip "pcscd lists no reader"
[ "$status" -eq 0 ] || { cat "$out"; echo "tavrin-host answered $status"; exit 1; }
xmllint --noout "$report" || { echo "the report is not well-formed"; exit 1; }
# A value by a path of element names, namespaces aside.
x() {
  local path="" name
  for name in "$@"; do path="$path/*[local-name()='$name']"; done
  xmllint --xpath "string(/$path)" "$report"
}
attr() { xmllint --xpath "string(//*[local-name()='$1']/@$2)" "$report"; }
fail() { echo "$*"; head -c 4000 "$report"; exit 1; }
head -n 2 "$report" | tail -n 1 | grep -q '^<ct:CheckTransactions ' || fail "the root is not on its own line"
info=(CheckTransactions CheckTransaction DocumentChecks DocumentCheck DocumentInformation)
[ "$(x "${info[@]}" ExtendedDocumentInformation OpticalDocumentInformation DocumentNumber)" = "L898902C3" ] ||
  fail "no MRZ document number of the page"
[ "$(x "${info[@]}" ExtendedDocumentInformation OpticalDocumentInformation Surname)" = "ERIKSSON" ] ||
  fail "no MRZ surname of the page"
[ "$(x "${info[@]}" BasicDocumentInformation OpticalDocumentInformation IssuingState)" = "UTO" ] ||
  fail "no issuing state of the page"
[ "$(x "${info[@]}" ExtendedDocumentInformation ElectronicDocumentInformation DocumentNumber)" = "L898902C3" ] ||
  fail "no document number of the chip"
[ "$(x "${info[@]}" BasicDocumentInformation ElectronicDocumentInformation DateOfExpiry)" = "2012-04-15" ] ||
  fail "no date of expiry of the chip"
[ "$(x "${info[@]}" BasicDocumentInformation ElectronicDocumentInformation YearOfBirth)" = "1974" ] ||
  fail "no year of birth of the chip"
[ "$(xmllint --xpath "count(//*[local-name()='DataGroupIntegrityCheck']/*[local-name()='DG'])" "$report")" = "16" ] ||
  fail "not sixteen data-group elements"
[ "$(xmllint --xpath "string(//*[local-name()='DG'][@no='1'])" "$report")" = "identical" ] ||
  fail "DG1 is not identical with its hash"
[ "$(xmllint --xpath "string(//*[local-name()='DG'][@no='2'])" "$report")" = "identical" ] ||
  fail "DG2 is not identical with its hash"
[ "$(xmllint --xpath "string(//*[local-name()='ChipAccessCheck']/*[local-name()='BAC'])" "$report")" = "successful" ] ||
  fail "the access control used is not reported"
[ "$(attr ChipAccessCheck overallResult)" = "successful" ] || fail "the access check did not succeed"
# The MRZ against DG1 comes from the lexical analysis of the page.
grep -q "<dcc:CombinedCheckInformation" "$report" || fail "no combined check of the MRZ against DG1"
[ "$(attr MRZvsDG1Check overallResult)" = "successful" ] || fail "the MRZ differs from DG1"
[ "$(x CheckTransactions CheckTransaction ErrorCode)" != "" ] || fail "no transaction error code"
echo "tavrin-host wrote the schema-version-2 report of the page and the chip"
