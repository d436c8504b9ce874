# Sourced by the host tests that talk to a chip on vsmartcard's virtual
# reader behind pcscd. pcscd and the virtual reader's port are one per
# machine: one such test at a time, whichever build tree it comes from.
#   pcscd_session_begin [TOOL ...]  takes the machine's lock, checks for
#       pcscd, the vpcd driver and the named tools, and starts pcscd when
#       none runs (as root); skips (77) with a message when it cannot.
#   pcscd_session_end  stops the pcscd that pcscd_session_begin started.

skip() { echo "SKIPPED: $*"; exit 77; }

pcscd_pid=""

pcscd_session_begin() {
  exec 9>"${TMPDIR:-/tmp}/tavrin-pcscd.lock"
  flock -w 100 9 || skip "another test holds pcscd and the virtual reader"
  command -v pcscd >/dev/null 2>&1 || [ -x /usr/sbin/pcscd ] || skip "pcscd is not installed"
  [ -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] || skip "vsmartcard-vpcd is not installed"
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
  if ! pgrep -x pcscd >/dev/null 2>&1; then
    [ "$(id -u)" -eq 0 ] || skip "no pcscd runs and starting one needs root"
    /usr/sbin/pcscd --foreground >/dev/null 2>&1 &
    pcscd_pid=$!
    for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.1; done
  fi
  [ -S /run/pcscd/pcscd.comm ] || skip "pcscd did not start"
}

pcscd_session_end() {
  if [ -n "$pcscd_pid" ]; then kill "$pcscd_pid" 2>/dev/null; fi
  pcscd_pid=""
}
