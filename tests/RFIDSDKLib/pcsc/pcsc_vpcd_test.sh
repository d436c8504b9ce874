#!/usr/bin/env bash
# BAC, PACE, CA, RI and AA through pcscd with the software chip on
# vsmartcard's virtual reader. Skips (77) with a message when pcscd, the vpcd driver or pyscard
# are missing. Everything stays on this machine (127.0.0.1).
#   pcsc_vpcd_test.sh CHIP_PROGRAM READ_TEST SELECT_SCRIPT EF_SOD
set -u
chip="$1"; reader_test="$2"; select_script="$3"; sod="$4"

skip() { echo "SKIPPED: $*"; exit 77; }
# pcscd and the virtual reader's port are one per machine: one such test at a
# time, whichever build tree it comes from.
exec 9>"${TMPDIR:-/tmp}/tavrin-pcscd.lock"
flock -w 100 9 || skip "another test holds pcscd and the virtual reader"
# The Debian interpreter, where python3-pyscard installs its module.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
command -v pcscd >/dev/null 2>&1 || [ -x /usr/sbin/pcscd ] || skip "pcscd is not installed"
[ -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] || skip "vsmartcard-vpcd is not installed"
"$py" -c "import smartcard" 2>/dev/null || skip "python3-pyscard is not installed"

pcscd_pid=""
chip_pid=""
cleanup() {
  [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
  [ -n "$pcscd_pid" ] && kill "$pcscd_pid" 2>/dev/null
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

"$chip" 35963 "$sod" --every-pace-mapping &
chip_pid=$!
# The reader lists a card once the chip has answered the ATR request.
for _ in $(seq 1 100); do
  "$py" -c "
from smartcard.System import readers
import sys
r=[x for x in readers() if 'Virtual PCD' in str(x)]
c=r[0].createConnection() if r else None
c.connect() if c else sys.exit(1)
" 2>/dev/null && break
  sleep 0.1
done

"$py" "$select_script" || exit 1
"$reader_test" || exit 1
echo "BAC, PACE (generic, integrated and chip-authentication mapping), CA, RI and AA over pcscd and vpcd passed"
