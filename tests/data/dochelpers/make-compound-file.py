#!/usr/bin/env python3
"""Writes a compound file (Compound File Binary Format) from files on disk.

    make-compound-file.py [--sector-shift 9|12] OUTPUT NAME=FILE...

NAME may hold "/" to place the stream inside storages ("dir/sub/name").
Streams below 4096 bytes go to the mini stream (64-byte mini sectors), the
others to whole sectors. Version 3 files use 512-byte sectors, version 4 files
4096-byte sectors. The directory siblings form a plain binary search tree
(shorter names first, then by upper-cased name), which is all a reader needs.
Written by the public format description; it serves as a second writer beside
libgsf for the reader's tests.
"""
import struct
import sys

FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
CUTOFF = 4096
MINI = 64


def name_key(name):
    return (len(name), name.upper())


class Entry:
    def __init__(self, name, kind, data=b""):
        self.name, self.kind, self.data = name, kind, data
        self.children = []
        self.left = self.right = self.child = FREE
        self.start, self.size, self.index = END, 0, 0


def build_tree(streams):
    root = Entry("Root Entry", 5)
    for path, data in streams:
        parts = path.strip("/").split("/")
        node = root
        for part in parts[:-1]:
            found = [c for c in node.children if c.name == part and c.kind == 1]
            if found:
                node = found[0]
            else:
                storage = Entry(part, 1)
                node.children.append(storage)
                node = storage
        node.children.append(Entry(parts[-1], 2, data))
    return root


def flatten(root):
    entries, queue = [], [root]
    while queue:
        e = queue.pop(0)
        e.index = len(entries)
        entries.append(e)
        queue.extend(e.children)
    for e in entries:
        ordered = sorted(e.children, key=lambda c: name_key(c.name))
        if ordered:
            e.child = ordered[0].index
            for a, b in zip(ordered, ordered[1:]):
                a.right = b.index
    return entries


def write(output, streams, shift):
    size = 1 << shift
    per_fat = size // 4
    entries = flatten(build_tree(streams))

    mini_stream, mini_fat = b"", []
    big = []
    for e in entries:
        if e.kind != 2:
            continue
        e.size = len(e.data)
        if len(e.data) < CUTOFF:
            if not e.data:
                continue
            first = len(mini_stream) // MINI
            count = (len(e.data) + MINI - 1) // MINI
            mini_fat += [first + i + 1 for i in range(count - 1)] + [END]
            e.start = first
            mini_stream += e.data + b"\0" * (count * MINI - len(e.data))
        else:
            big.append(e)

    def sectors_for(n):
        return (n + size - 1) // size

    dir_bytes = len(entries) * 128
    mini_fat_bytes = len(mini_fat) * 4
    payload = sectors_for(dir_bytes) + sectors_for(mini_fat_bytes) + sectors_for(len(mini_stream))
    payload += sum(sectors_for(len(e.data)) for e in big)
    fat_count = 1
    while fat_count * per_fat < payload + fat_count:
        fat_count += 1
    if fat_count > 109:
        raise SystemExit("too large for a header-only DIFAT")

    fat = [FATSECT] * fat_count
    body = b""

    def place(data):
        nonlocal body
        n = sectors_for(len(data))
        if n == 0:
            return END
        first = len(fat)
        fat.extend(first + i + 1 for i in range(n - 1))
        fat.append(END)
        body += data + b"\0" * (n * size - len(data))
        return first

    # Big streams are placed first so that their start sectors are known for
    # the directory written after them.
    for e in big:
        e.start = place(e.data)
    mini_fat_start = place(b"".join(struct.pack("<I", v) for v in mini_fat))
    mini_stream_start = place(mini_stream)
    entries[0].start = mini_stream_start if mini_stream else END
    entries[0].size = len(mini_stream)

    directory = b""
    for e in entries:
        name = e.name.encode("utf-16-le") + b"\0\0"
        directory += (name.ljust(64, b"\0") + struct.pack("<HBB", len(name), e.kind, 1) +
                      struct.pack("<III", e.left, e.right, e.child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 +
                      struct.pack("<III", e.start, e.size, 0))
    dir_start = place(directory)

    fat += [FREE] * (fat_count * per_fat - len(fat))
    fat_bytes = b"".join(struct.pack("<I", v) for v in fat)

    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3 if shift == 9 else 4, 0xFFFE, shift, 6)
    struct.pack_into("<IIIIIIII", header, 40, 0, fat_count, dir_start, 0, CUTOFF,
                     mini_fat_start if mini_fat else END, sectors_for(mini_fat_bytes), END)
    struct.pack_into("<I", header, 72, 0)
    difat = list(range(fat_count)) + [FREE] * (109 - fat_count)
    struct.pack_into("<109I", header, 76, *difat)
    if shift == 12:
        header += b"\0" * (size - 512)

    with open(output, "wb") as f:
        f.write(bytes(header) + fat_bytes + body)


def main(argv):
    shift = 9
    if len(argv) > 1 and argv[0] == "--sector-shift":
        shift = int(argv[1])
        argv = argv[2:]
    if shift not in (9, 12) or len(argv) < 2:
        raise SystemExit(__doc__)
    streams = []
    for item in argv[1:]:
        name, path = item.split("=", 1)
        with open(path, "rb") as f:
            streams.append((name, f.read()))
    write(argv[0], streams, shift)


if __name__ == "__main__":
    main(sys.argv[1:])
