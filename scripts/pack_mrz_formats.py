#!/usr/bin/env python3
"""Packs the MRZ format descriptions into the enciphered archive
"mrz_formats.ra" that the error corrector loads.

    pack_mrz_formats.py [--json data/mrz_formats.json] --out DIR/mrz_formats.ra

The key and the initialisation vector are the installation's archive settings
(the product category values "ArchiveKey" and "ArchiveIv"): 32 upper-case
hexadecimal digits each, handed to this script in the environment variables
TAVRIN_ARCHIVE_KEY and TAVRIN_ARCHIVE_IV. They are never printed; no key is
kept in the project.

Archive layout (integers little-endian signed 64-bit):
    [L][index blob of L bytes][entry blobs]
Each blob is a zlib stream enciphered with AES-128-CBC and PKCS#7 padding.
The decoded index holds, per entry, [n][name][offset in the data area][length].
Needs python3-cryptography.
"""
import argparse
import os
import pathlib
import re
import struct
import sys
import zlib

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROOT = pathlib.Path(__file__).resolve().parent.parent
ENTRY = "mrz_formats.json"


def setting(name):
    value = os.environ.get(name, "")
    if not re.fullmatch(r"[0-9A-F]{32}", value):
        sys.exit(f"{name} must hold 32 upper-case hexadecimal digits")
    return bytes.fromhex(value)


def encode(data, key, iv):
    padder = padding.PKCS7(128).padder()
    plain = padder.update(zlib.compress(data, 9)) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(plain) + encryptor.finalize()


def pack(entries, key, iv):
    data = b""
    index = b""
    for name, content in entries:
        blob = encode(content, key, iv)
        raw = name.encode()
        index += struct.pack("<q", len(raw)) + raw + struct.pack("<qq", len(data), len(blob))
        data += blob
    index_blob = encode(index, key, iv)
    return struct.pack("<q", len(index_blob)) + index_blob + data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--json", default=str(ROOT / "data" / ENTRY))
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    key = setting("TAVRIN_ARCHIVE_KEY")
    iv = setting("TAVRIN_ARCHIVE_IV")
    content = pathlib.Path(args.json).read_bytes()
    pathlib.Path(args.out).write_bytes(pack([(ENTRY, content)], key, iv))


if __name__ == "__main__":
    main()
