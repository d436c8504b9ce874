#!/usr/bin/env python3
"""Memory images of the simulated readers of the reader library's tests.

Each image holds the device parameters a reader keeps in its memory, in the
simulated readers' format: the 8-byte magic "KVSIM1\\n\\0", then one entry a
parameter: number (1 byte), length (2 bytes, little-endian), data. Values
follow the reader library's identity rules:

  reader-53.bin  device-type byte 53 (with camera chip 0x0265: code 0xD681110)
  reader-30.bin  device-type byte 30 (any camera chip: code 0xD578115)
  reader-23.bin  device-type byte 23 (no model: code 0)
  reader-36.bin  device-type byte 36 (with camera chip 0x1621: code 0xE858115,
                 a colour reader with white and ultraviolet lamps whose
                 calibration carries colour maps)

The GUID of each reader differs only in its first byte, so that every image
names a reader semaphore of its own. Run from the top of the tree; the output
is deterministic. With --check nothing is written: the exit status tells
whether the images in the tree are the ones this script makes.
"""
import os
import struct
import sys

OUT = os.path.join("tests", "data", "korvane")
MAGIC = b"KVSIM1\n\0"


def guid(first):
    # As the device stores it: 32-bit, 16-bit, 16-bit fields little-endian,
    # then 8 bytes. Bytes 8, 9 and 10 feed the serial number.
    return struct.pack("<IHH", 0x6A986B00 | first, 0x3AFB, 0x4C5C) + bytes([0x34, 0x12, 0xAB, 0xD8, 0x9C, 0x7D, 0x64, 0xCA])


def image(type_byte, first, abilities, lights, month=11):
    p = {}
    p[1] = guid(first) + struct.pack("<HHHH", 2024, month, 2, 14) + bytes(8)
    p[3] = struct.pack("<8H", 2025, 3, 1, 3, 10, 20, 30, 0)
    p[4] = bytes([type_byte])
    p[5] = struct.pack("<I", abilities)
    p[8] = bytes(range(0x40, 0x50))
    p[10] = struct.pack("<H", lights)
    p[18] = (b"LBL-%02d-%04X" % (type_byte, first)).ljust(64, b"\0")
    p[19] = bytes([0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, first])
    p[20] = struct.pack("<H", 2)
    p[24] = struct.pack("<I", 0x18EF)
    p[25] = struct.pack("<I", 0x00C0FFEE)
    p[35] = struct.pack("<i", 0)
    p[37] = struct.pack("<i", 1)
    p[38] = (b"SPM-%02d" % type_byte).ljust(32, b"\0")
    p[39] = struct.pack("<i", 0)
    out = bytearray(MAGIC)
    for number in sorted(p):
        data = p[number]
        out += struct.pack("<BH", number, len(data)) + data
    return bytes(out)


def main():
    check = "--check" in sys.argv[1:]
    if not check:
        os.makedirs(OUT, exist_ok=True)
    # Abilities: bit 25 (display), bit 20 and bit 24; lights: white (bit 0),
    # infrared (0x22), ultraviolet (0x04).
    models = {
        "reader-53.bin": image(53, 0x53, (1 << 25) | (1 << 20) | (1 << 24), 0x27),
        "reader-30.bin": image(30, 0x30, 1 << 21, 0x0F),
        "reader-23.bin": image(23, 0x23, 0, 0x01),
        "reader-36.bin": image(36, 0x36, 0, 0x05),
    }
    stale = []
    for name, data in models.items():
        path = os.path.join(OUT, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    stale.append(name)
            continue
        with open(path, "wb") as f:
            f.write(data)
    if stale:
        print("not made by this script: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
