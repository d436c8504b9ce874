#!/usr/bin/env bash
# The chip interface through pcscd with vsmartcard's virtual reader: the
# reader names agree with python3-pyscard, and our software chip attaching to
# the virtual reader raises the chip arrival. Skips (77) with a message when
# pcscd, the vpcd driver or pyscard are missing. Everything stays on this
# machine (127.0.0.1).
#   chip_interface_vpcd_test.sh CHIP_PROGRAM TEST_PROGRAM EF_SOD
set -u
chip="$1"; test_program="$2"; sod="$3"

skip() { echo "SKIPPED: $*"; exit 77; }
# pcscd and the virtual reader's port are one per machine: one such test at a
# time, whichever build tree it comes from.
exec 9>"${TMPDIR:-/tmp}/tavrin-pcscd.lock"
flock -w 100 9 || skip "another test holds pcscd and the virtual reader"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
command -v pcscd >/dev/null 2>&1 || [ -x /usr/sbin/pcscd ] || skip "pcscd is not installed"
[ -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] || skip "vsmartcard-vpcd is not installed"
"$py" -c "import smartcard" 2>/dev/null || skip "python3-pyscard is not installed"

pcscd_pid=""
list=$(mktemp)
cleanup() {
  [ -n "$pcscd_pid" ] && kill "$pcscd_pid" 2>/dev/null
  rm -f "$list"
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

"$py" -c "
from smartcard.System import readers
for r in readers(): print(str(r))
" > "$list" || exit 1
grep -q "Virtual PCD" "$list" || skip "pcscd lists no virtual reader"

TAVRIN_EXPECTED_READERS="$list" TAVRIN_CHIP_PROGRAM="$chip" TAVRIN_CHIP_SOD="$sod" "$test_program" || exit 1
echo "chip interface over pcscd and vpcd passed"
