#!/usr/bin/env bash
# tavrin-host's one-request mode with --chip: the generated TD3 set goes to
# the processing manager in one request, then a second request lets the
# manager read the software passport on vsmartcard's virtual reader behind
# pcscd with the MRZ it holds. The chip's MRZ (DG1) equals the page's, the
# chip results are in the answer and the status has its chip half (access
# control and passive authentication passed, the data groups free of
# errors). Skips
# (77) with a message when pcscd or the vpcd driver are missing.
#   host_one_call_chip_vpcd_test.sh HOST_PROGRAM CHIP_PROGRAM EF_SOD SOURCE_DIR
set -u
host="$1"; chip="$2"; sod="$3"; source_dir="$4"

. "$(dirname "$0")/pcscd_session.sh"

chip_pid=""
work=$(mktemp -d)
cleanup() {
  [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
  pcscd_session_end
  rm -rf "$work"
  wait 2>/dev/null
}
trap cleanup EXIT

pcscd_session_begin

# An installation of its own, as a user makes it: the MRZ reader finds its
# archives through it.
export TAVRIN_REGISTRY_DIR="$work/registry"
bash "$source_dir/scripts/install.sh" --build "$(dirname "$(dirname "$host")")" "$work/installation" >/dev/null || exit 1
host="$work/installation/tavrin-host"
/usr/bin/python3 "$source_dir/scripts/gen_specimen_pages.py" --set whole "$work/pages" || exit 1

"$chip" 35963 "$sod" >/dev/null 2>&1 &
chip_pid=$!
sleep 1

"$host" --scenario FullProcess --chip --csca "$(dirname "$sod")/csca.pem" --params '{"processParam":{"detectByNN":false,"shiftExpiryDate":240}}' \
  "White=$work/pages/td3-white.png" "IR=$work/pages/td3-ir.png" "UV=$work/pages/td3-uv.png" \
  > "$work/report.json" 2> "$work/errors.txt"
status=$?
/usr/bin/python3 - "$work/report.json" "$status" "$work/errors.txt" <<'EOF'
import base64, json, sys
report_file, status, errors = sys.argv[1], int(sys.argv[2]), open(sys.argv[3]).read()

def fail(message):
    print(message)
    print(errors[-3000:])
    sys.exit(1)

try:
    report = json.load(open(report_file))
except ValueError:
    fail(f"no report (exit code {status})")
requests = [(r["command"], r["result"]) for r in report.get("requests", [])]
if [c for c, _ in requests] != [12100, 12104, 12108]:
    fail(f"requests sent: {requests}")
if any(r != 0 for _, r in requests):
    if "no PC/SC reader" in errors:
        print("SKIPPED: pcscd lists no reader")
        sys.exit(77)
    fail(f"a request failed: {requests}")
chip = report.get("chip", [])
types = sorted({c["result_type"] for c in chip})
print("chip results:", types)
missing = [t for t in (101, 102, 103, 104, 105) if t not in types]
if missing:
    fail(f"chip results missing: {missing}")
page_lines = [f["Buf_Text"] for f in report["mrz"][0]["DocVisualExtendedInfo"]["pArrayFields"] if f["FieldType"] == 51]
dumped = json.dumps(chip)
if not page_lines or page_lines[0].replace("^", "") not in dumped.replace("^", "").replace("\\n", ""):
    fail("the chip's MRZ is not the page's")
status_result = report["status"][0]["Status"]
print("status:", json.dumps(status_result))
# The chip half is judged: the chip was opened with the page's MRZ, and
# passive authentication gave its verdict.
if status_result["detailsRFID"]["BAC"] != 1 or status_result["rfid"] == 2:
    fail("the status has no chip half")
# The software passport is signed by the test CSCA the host trusts: its
# chain (C=UT) and the page's issuing state (UTO) name the same state, and
# passive authentication passes, so does the chip half.
if status_result["detailsRFID"]["PA"] != 1:
    fail(f"passive authentication gave {status_result['detailsRFID']['PA']}, not 1")
if status_result["rfid"] != 1:
    fail(f"the chip half of the status is {status_result['rfid']}, not 1")
# The software passport's data groups are well formed: none of them carries
# a reading or content error (0x80000000-0x8FFFFFFF), which would fail the
# passive authentication verdict whatever the hashes and signatures say.
def files(node):
    if isinstance(node, dict):
        if "Type" in node and "PA_Status" in node:
            yield node
        for value in node.values():
            yield from files(value)
    elif isinstance(node, list):
        for value in node:
            yield from files(value)
for group in files(chip):
    errors_of_group = [n for n in group.get("Notifications", []) if 0x80000000 <= n <= 0x8FFFFFFF]
    if errors_of_group:
        fail(f"data group {group['Type']} carries errors {[hex(n) for n in errors_of_group]}")
print("tavrin-host read the page and the chip in two requests")
EOF
