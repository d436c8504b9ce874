#!/usr/bin/env python3
"""Packs the enciphered archives of an installation ("mrz_formats.ra", ...)
from their entries in data/, as data/archives.txt lists them.

    pack_archives.py --out DIR/mrz_formats.ra   one archive, named by the file
    pack_archives.py --folder DIR               every archive into DIR

The key and the initialisation vector are the installation's archive settings
(the product category values "ArchiveKey" and "ArchiveIv"): 32 upper-case
hexadecimal digits each, handed to this script in the environment variables
TAVRIN_ARCHIVE_KEY and TAVRIN_ARCHIVE_IV. They are never printed; no key is
kept in the project. scripts/install.sh makes them and calls this packing.

With --folder an archive that already holds exactly its entries under the key
is left as it is; any other (missing, damaged, made with another key, from
older entries) is packed anew.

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
import tempfile
import zlib

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "data"
MANIFEST = DATA / "archives.txt"


def archives(manifest=MANIFEST):
    """{archive name: [entry names]} in the order of the manifest; an archive
    named on several lines holds the entries of all of them."""
    table = {}
    for line in pathlib.Path(manifest).read_text().splitlines():
        words = line.split()
        if words and not words[0].startswith("#"):
            table.setdefault(words[0], []).extend(words[1:])
    return table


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


def decode(blob, key, iv):
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(blob) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return zlib.decompress(unpadder.update(padded) + unpadder.finalize())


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


def unpack(archive, key, iv):
    """[(name, content)] of an archive; None when it does not open with the key."""
    try:
        (length,) = struct.unpack_from("<q", archive, 0)
        index = decode(archive[8:8 + length], key, iv)
        area = 8 + length
        entries, at = [], 0
        while at < len(index):
            (n,) = struct.unpack_from("<q", index, at)
            name = index[at + 8:at + 8 + n].decode()
            offset, size = struct.unpack_from("<qq", index, at + 8 + n)
            entries.append((name, decode(archive[area + offset:area + offset + size], key, iv)))
            at += 24 + n
        return entries
    except Exception:  # any malformed or foreign archive
        return None


def entries_of(names, data=DATA):
    """[(entry name, bytes)]: a word ENTRY=PATH names the entry ENTRY and
    reads it from PATH under the data folder; any other word is both."""
    entries = []
    for word in names:
        name, _, path = word.partition("=")
        entries.append((name, (pathlib.Path(data) / (path or name)).read_bytes()))
    return entries


def write_file(path, content, mode=0o644):
    """Replaces the file at once: a reader never sees half an archive."""
    path = pathlib.Path(path)
    fd, temp = tempfile.mkstemp(dir=path.parent, prefix="." + path.name + ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(content)
        os.chmod(temp, mode)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def pack_folder(folder, key, iv, data=DATA, manifest=MANIFEST):
    """Packs every archive of the manifest into the folder; returns
    {archive: "packed" | "unchanged"}."""
    done = {}
    for archive, names in archives(manifest).items():
        entries = entries_of(names, data)
        target = pathlib.Path(folder) / archive
        if target.is_file() and unpack(target.read_bytes(), key, iv) == entries:
            done[archive] = "unchanged"
            continue
        write_file(target, pack(entries, key, iv))
        done[archive] = "packed"
    return done


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--out", help="the archive to write; its file name names it in the manifest")
    group.add_argument("--folder", help="the folder that receives every archive")
    parser.add_argument("--data", default=str(DATA), help="the folder of the entries")
    args = parser.parse_args()
    key = setting("TAVRIN_ARCHIVE_KEY")
    iv = setting("TAVRIN_ARCHIVE_IV")
    table = archives()
    if args.folder:
        for archive, state in pack_folder(args.folder, key, iv, args.data).items():
            print(f"{archive}: {state}")
        return
    name = pathlib.Path(args.out).name
    if name not in table:
        sys.exit(f"{name} is not an archive of {MANIFEST} ({', '.join(table)})")
    write_file(args.out, pack(entries_of(table[name], args.data), key, iv))


if __name__ == "__main__":
    main()
