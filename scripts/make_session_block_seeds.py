#!/usr/bin/env python3
"""Writes seed blocks for the session block fuzzer: hand-made sessions in
the block format ("RFID 6.6" header, the 348-byte session record, then its
parts depth first). Pointer values only mark presence (the loader relinks
them), so every present pointer is written as 1."""
import os
import struct
import sys

P = 1  # a present pointer


def ptr(p):
    return struct.pack("<Q", p)


def binary(length, present, typ=0, status=1):
    return struct.pack("<III", typ, status, length) + ptr(P if present else 0)


def text(length, present, typ=0, status=1):
    return struct.pack("<II", typ, status) + b"\0" * 32 + struct.pack("<I", length) + ptr(P if present else 0)


def session(date_of_expiry=b"", root_files=None):
    rec = bytearray(348)
    struct.pack_into("<I", rec, 4, 0x00030006)  # SDKVersion
    struct.pack_into("<i", rec, 324, -1)  # CurrentApplication
    if date_of_expiry:
        rec[248:268] = binary(len(date_of_expiry), True)
    if root_files is not None:
        rec[308:316] = ptr(P)
    return rec


def data_file(file_type, file_id, parsed_size):
    rec = bytearray(112)
    rec[0:20] = binary(len(file_id), True)
    struct.pack_into("<I", rec, 20, file_type)
    if parsed_size:
        rec[52:60] = ptr(P)
    return rec


def ef_com():
    com = bytearray(112)
    com[0:4] = b"0107"
    com[4:10] = b"040000"
    com[10] = 3
    com[11:14] = bytes([0x61, 0x75, 0x6B])
    return com


def mrz(holder):
    rec = bytearray(488)
    rec[0] = 0x61
    rec[1] = 2
    rec[108:160] = text(len(holder), True)
    return rec


def main(folder):
    os.makedirs(folder, exist_ok=True)
    header = b"RFID 6.6"
    with open(os.path.join(folder, "empty_session"), "wb") as f:
        f.write(header + session())
    expiry = b"311231"
    holder = b"ERIKSSON<<ANNA<MARIA"
    body = bytearray(session(expiry, root_files=2))
    body += struct.pack("<I", 2) + ptr(P)  # RootFiles head
    body += ptr(P) + ptr(P)  # two entries
    body += data_file(23, b"\x01\x1e", 112) + b"\x01\x1e" + ef_com()
    body += data_file(1, b"\x01\x01", 488) + b"\x01\x01" + mrz(holder) + holder
    body += expiry
    with open(os.path.join(folder, "com_and_dg1"), "wb") as f:
        f.write(header + bytes(body))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/session_block_fuzzer")
