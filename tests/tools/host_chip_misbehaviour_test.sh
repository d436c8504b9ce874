#!/usr/bin/env bash
# tavrin-host against the software passport switched to misbehave, one
# switch a run, on vsmartcard's virtual reader behind pcscd: every run must
# end with a non-zero exit and the reason on stderr, within the time limit
# of one exchange (no hang) and without a crash. Skips (77) when pcscd or
# the vpcd driver are missing. Runs under the machine's PC/SC lock
# (flock /tmp/pcsc.lock ctest -L pcsc).
#   host_chip_misbehaviour_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD
set -u
host="$1"; chip="$2"; sod="$3"

. "$(dirname "$0")/pcscd_session.sh"

chip_pid=""
run=$(mktemp -d)
stop_chip() {
  if [ -n "$chip_pid" ]; then kill "$chip_pid" 2>/dev/null; wait "$chip_pid" 2>/dev/null; fi
  chip_pid=""
}
cleanup() {
  stop_chip
  pcscd_session_end
  wait 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

pcscd_session_begin

mrz='P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10'
limit_ms=1500
failed=0
# switch | what stderr must name
cases=(
  "--short-answers|(could not be read|no data group was read)"
  "--long-answers|(RFID_LAYER6_WRONG_LENGTH|no data group was read)"
  "--four-byte-lengths|DG1 failed passive authentication"
  "--stall-ms 60000|(RFID_Error_PCSC_Timeout|0x80020007)"
  "--fail-select|(could not be read|no data group was read)"
)
for entry in "${cases[@]}"; do
  switch="${entry%%|*}"; reason="${entry#*|}"
  # shellcheck disable=SC2086
  "$chip" 35963 "$sod" $switch >/dev/null 2>&1 &
  chip_pid=$!
  sleep 1
  # The PC/SC context an exchange given up on still holds is left to the
  # end of the process by design (releasing it would wait for the chip):
  # a sanitizer build is told so for the stalled chip.
  lsan=""
  case "$switch" in --stall-ms*) printf 'leak:SCardEstablishContext\n' >"$run/lsan.supp"; lsan="suppressions=$run/lsan.supp" ;; esac
  # pcscd may list the virtual reader a moment after it started.
  for attempt in 1 2 3 4 5; do
    start=$(date +%s%N)
    LSAN_OPTIONS="$lsan" timeout 60 "$host" --mrz "$mrz" --apdu-timeout "$limit_ms" >"$run/out.json" 2>"$run/err.txt"
    status=$?
    spent_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    grep -q '"no PC/SC reader"\|"no chip on the reader"' "$run/out.json" || break
    sleep 1
  done
  stop_chip
  if grep -q '"no PC/SC reader"' "$run/out.json"; then skip "pcscd lists no reader"; fi
  problem=""
  if [ "$status" -eq 0 ]; then problem="exit 0"
  elif [ "$status" -eq 124 ]; then problem="hung"
  elif [ "$status" -ge 128 ]; then problem="crashed ($status)"
  elif grep -q "Sanitizer" "$run/err.txt"; then problem="a sanitizer report"
  elif ! grep -Eq "tavrin-host: chip: .*$reason" "$run/err.txt"; then problem="stderr does not name '$reason'"
  fi
  if [ "$switch" = "--stall-ms 60000" ] && [ "$spent_ms" -gt 20000 ]; then problem="took $spent_ms ms"; fi
  if [ -n "$problem" ]; then
    echo "FAILED $switch: $problem"; cat "$run/err.txt"; failed=1
  else
    echo "ok $switch: exit $status in $spent_ms ms: $(head -1 "$run/err.txt")"
  fi
done
exit $failed
