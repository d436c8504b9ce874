#!/usr/bin/python3
"""The host program's peak memory on pages of hostile barcodes against the
same host on a page without barcodes.

Each page is a grey PNG of twelve QR codes (four by three, drawn from zint's
module dump) or the same page left blank. Every code is an unsigned,
compressed ICAO barcode ("NDB1C" and Base32, about 165 characters) of the issuing
country UTO:
  twelve-long   one message of 65,510 bytes, so that each code inflates to
                65,520 bytes, just under the inflation bound;
  twelve-empty  32,757 empty messages each (65,520 bytes as well), so that
                the page floods the payload converter with fields.
The 2D reader keeps five codes of a page, so the report holds five of the
twelve ("codes"). `tavrin-host --barcodes PAGE` reads each page RUNS times;
the peak resident set of a run is the child's own (wait4). The table gives
the median run's peak, that peak above the blank page's, the median time and
how many codes and fields the report holds.

    host_barcode_memory.py HOST_PROGRAM [RUNS]
    e.g. bench/tools/host_barcode_memory.py build/bin/tavrin-host 3
"""
import base64
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

MODULE = 4   # pixels per module
QUIET = 4    # modules of quiet zone around each code
COLUMNS, ROWS = 4, 3


def tlv(tag, value):
    if len(value) < 0x80:
        head = bytes([tag, len(value)])
    else:
        head = bytes([tag, 0x82, len(value) >> 8, len(value) & 0xFF])
    return head + value


def icao_barcode(messages):
    """The text of an unsigned compressed ICAO barcode holding the messages."""
    packed = zlib.compress(b"\xD9\xC5" + tlv(0x61, messages), 9)
    return "NDB1C" + base64.b32encode(packed).decode().rstrip("=")


# The codes of a page differ (the reader reports a code once, however often
# a page shows it): code `i` fills its message with the byte i, or tags its
# empty messages 16 + i.
def one_long_message(i):
    return bytes([0x10, 0x82, 0xFF, 0xE6]) + bytes([i]) * 65510


def empty_messages(i):
    return bytes([0x10 + i, 0x00]) * 32757


def qr_modules(text):
    dump = subprocess.run(["zint", "-b", "58", "--dump", "-d", text],
                          check=True, capture_output=True, text=True).stdout
    rows = []
    for line in dump.splitlines():
        bits = "".join(format(int(c, 16), "04b") for c in line if c in "0123456789ABCDEFabcdef")
        if bits:
            rows.append(bits)
    width = len(rows)  # a QR code is square
    return [r[:width] for r in rows]


def write_png(path, pixels, width, height):
    raw = b"".join(b"\x00" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def draw_page(path, texts):
    """The codes of the texts, four by three, on a white page; a blank page
    of the same size for none."""
    side = max(len(qr_modules(t)) for t in texts or [icao_barcode(one_long_message(0))])
    cell = (side + 2 * QUIET) * MODULE
    width, height = COLUMNS * cell, ROWS * cell
    pixels = bytearray([250]) * (width * height)
    for i, text in enumerate(texts):
        r, c = divmod(i, COLUMNS)
        x0, y0 = c * cell + QUIET * MODULE, r * cell + QUIET * MODULE
        for my, row in enumerate(qr_modules(text)):
            for mx, bit in enumerate(row):
                if bit != "1":
                    continue
                for dy in range(MODULE):
                    start = (y0 + my * MODULE + dy) * width + x0 + mx * MODULE
                    pixels[start:start + MODULE] = b"\x14" * MODULE
    write_png(path, pixels, width, height)


def run_host(host, page, scratch):
    """Peak resident set (MB), seconds, codes read and fields of one run."""
    env = dict(os.environ, XDG_RUNTIME_DIR=scratch)
    with open(os.path.join(scratch, "out.json"), "wb") as out, open(os.path.join(scratch, "err.txt"), "wb") as err:
        start = time.monotonic()
        child = subprocess.Popen([host, "--barcodes", page], stdout=out, stderr=err, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    codes = fields = 0
    try:
        with open(os.path.join(scratch, "out.json")) as f:
            report = json.load(f)
        barcodes = report["pages"][0].get("barcodes", {})
        codes = sum(1 for c in barcodes.get("codes", []) if c.get("result", -1) == 0)
        fields = len(barcodes.get("fields", []))
    except (OSError, ValueError, KeyError, IndexError):
        pass
    return usage.ru_maxrss / 1024.0, seconds, codes, fields


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    host = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    codes = COLUMNS * ROWS
    pages = [("no-barcodes", []), ("twelve-long", [icao_barcode(one_long_message(i)) for i in range(codes)]),
             ("twelve-empty", [icao_barcode(empty_messages(i)) for i in range(codes)])]
    with tempfile.TemporaryDirectory() as scratch:
        print("%-13s %6s %5s %12s %12s %8s %6s %7s" % ("page", "png_kb", "chars", "peak_rss_mb", "above_mb",
                                                      "seconds", "codes", "fields"))
        baseline = None
        for name, texts in pages:
            page = os.path.join(scratch, name + ".png")
            draw_page(page, texts)
            results = sorted(run_host(host, page, scratch) for _ in range(runs))
            peak, seconds, codes, fields = results[len(results) // 2]
            if baseline is None:
                baseline = peak
            print("%-13s %6.1f %5d %12.1f %12.1f %8.2f %6d %7d" % (
                name, os.path.getsize(page) / 1024.0, max((len(t) for t in texts), default=0), peak, peak - baseline,
                statistics.median(r[1] for r in results), codes, fields))


if __name__ == "__main__":
    main()
