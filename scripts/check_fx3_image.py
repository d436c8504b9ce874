#!/usr/bin/env python3
"""Checks an FX3 boot image: "CY", the control byte, image type 0xB0, then
sections of (length in 32-bit words, address, data words) up to the section
of length 0 with the entry address, then the checksum: the 32-bit sum of all
data words, little-endian. Also reports the product IDs that follow the
reader vendor ID 0x04B4 in the image.

Usage: check_fx3_image.py IMAGE [EXPECTED_PID]
Exit status 0 when the checksum agrees (and both product IDs equal
EXPECTED_PID when given), 1 otherwise.
"""
import struct
import sys


def check(image, expected_pid=None):
    if len(image) < 12 or image[0:2] != b"CY" or image[3] != 0xB0:
        return "not an FX3 boot image"
    at, total = 4, 0
    while True:
        if at + 8 > len(image):
            return "sections run past the image"
        words, _address = struct.unpack_from("<II", image, at)
        at += 8
        if words == 0:
            break
        if at + 4 * words > len(image):
            return "a section runs past the image"
        total += sum(struct.unpack_from("<%dI" % words, image, at))
        at += 4 * words
    if at + 4 != len(image):
        return "the checksum is not the image's last word"
    (stored,) = struct.unpack_from("<I", image, at)
    if stored != total & 0xFFFFFFFF:
        return "checksum %08X, the data words sum to %08X" % (stored, total & 0xFFFFFFFF)
    if expected_pid is not None:
        pids = [struct.unpack_from("<H", image, i + 2)[0] for i in range(len(image) - 4)
                if image[i:i + 2] == b"\xb4\x04"]
        if pids.count(expected_pid) < 2:
            return "product IDs %s, expected %04X twice" % (["%04X" % p for p in pids], expected_pid)
    return None


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 1
    with open(sys.argv[1], "rb") as f:
        image = f.read()
    problem = check(image, int(sys.argv[2], 0) if len(sys.argv) > 2 else None)
    if problem:
        print(problem, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
