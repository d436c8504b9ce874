#!/usr/bin/env python3
"""The far end of a serial line, played by python3-serial: opens the master
side of a new pseudo-terminal with serial.Serial, prints the name of its
slave side (the port the library is told to open) on one line, then reads
what arrives until the frame's end byte or the time-out and prints it as hex
on a second line.

    serial_frame_reader.py [END_BYTE_HEX] [TIMEOUT_SECONDS]   (1D and 10 by default)
"""
import ctypes
import ctypes.util
import sys
import time

import serial


def main():
    end = bytes.fromhex(sys.argv[1]) if len(sys.argv) > 1 else b"\x1d"
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    # A fresh pseudo-terminal: opening the multiplexer gives its master side.
    port = serial.Serial("/dev/ptmx", baudrate=9600, timeout=0.1)
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.ptsname.restype = ctypes.c_char_p
    fd = port.fileno()
    if libc.grantpt(fd) != 0 or libc.unlockpt(fd) != 0:
        print("", flush=True)
        return 1
    print(libc.ptsname(fd).decode(), flush=True)
    received = bytearray()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not received.endswith(end):
        received += port.read(256)
    print(received.hex(), flush=True)
    port.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
