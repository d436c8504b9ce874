#!/usr/bin/env python3
"""Harvest the three PDF417 codeword cluster tables (clusters 0, 3 and 6,
929 bar-space patterns each) from symbols drawn by `zint --dump`.

Each symbol carries random bytes from 0x80 upwards in byte compaction at
error-correction level 8.  Every codeword of the symbol (row indicators,
data, padding and check words) is predicted here with our own byte
compaction and GF(929) Reed-Solomon encoder, and the 17-bit pattern found
at its place is recorded for the row's cluster (row r -> cluster r mod 3).
The harvest fails when one pattern meets two values or when a cluster does
not end with 929 patterns that all satisfy the cluster formula.

Usage: harvest_pdf417_clusters.py OUTPUT.inc
"""
import random
import subprocess
import sys

PRIME = 929


def generator(ecc_count):
    """Coefficients a[0..k-1] of prod (x - 3^i), i = 1..k (leading 1 dropped)."""
    poly = [1]  # highest power first
    root = 1
    for _ in range(ecc_count):
        root = root * 3 % PRIME
        nxt = poly + [0]
        for i, c in enumerate(poly):
            nxt[i + 1] = (nxt[i + 1] - c * root) % PRIME
        poly = nxt
    return list(reversed(poly[1:]))  # a[0] is the constant term


def ecc_words(data, ecc_count):
    a = generator(ecc_count)
    c = [0] * ecc_count
    for d in data:
        t1 = (d + c[ecc_count - 1]) % PRIME
        for j in range(ecc_count - 1, 0, -1):
            c[j] = (c[j - 1] + PRIME - (t1 * a[j]) % PRIME) % PRIME
        c[0] = (PRIME - (t1 * a[0]) % PRIME) % PRIME
    return [(PRIME - x) % PRIME for x in reversed(c)]


def byte_compaction(data):
    words = [924 if len(data) % 6 == 0 else 901]
    full = len(data) // 6 * 6
    for i in range(0, full, 6):
        n = int.from_bytes(data[i:i + 6], 'big')
        group = []
        for _ in range(5):
            group.append(n % 900)
            n //= 900
        words += reversed(group)
    words += list(data[full:])
    return words


def dump_symbol(data, columns):
    out = subprocess.run(
        ['zint', '-b', '55', '--dump', '--secure=8', '--cols=%d' % columns,
         '--binary', '--esc', '-d', ''.join('\\x%02X' % b for b in data)],
        check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        hexdigits = line.replace(' ', '').strip()
        if hexdigits:
            rows.append(''.join(format(int(h, 16), '04b') for h in hexdigits))
    return rows


def cluster_of(pattern):
    runs = []
    prev, count = None, 0
    for bit in pattern:
        if bit == prev:
            count += 1
        else:
            if prev is not None:
                runs.append(count)
            prev, count = bit, 1
    runs.append(count)
    if len(runs) != 8 or pattern[0] != '1':
        return -1
    return (runs[0] - runs[2] + runs[4] - runs[6] + 9) % 9


def harvest_one(rng, tables):
    length = rng.randint(20, 300)
    data = bytes(rng.randint(0x80, 0xFF) for _ in range(length))
    rows = dump_symbol(data, rng.randint(6, 30))
    # Row width is 17 * (columns + 4) + 1 bits; the dump pads to whole nibbles.
    bits = len(rows[0])
    columns = None
    for c in range(1, 31):
        w = 17 * (c + 4) + 1
        if w <= bits < w + 4:
            columns = c
    if columns is None:
        raise SystemExit('cannot tell the column count of a %d-bit row' % bits)
    nrows = len(rows)
    ecc = 2 ** 9
    payload = byte_compaction(data)
    total = nrows * columns
    n_data = total - ecc
    words = [n_data] + payload
    if len(words) > n_data:
        raise SystemExit('prediction longer than the symbol')
    words += [900] * (n_data - len(words))
    words += ecc_words(words, ecc)
    level = 8
    for r, row in enumerate(rows):
        k, j = divmod(r, 3)
        left = [30 * k + (nrows - 1) // 3, 30 * k + level * 3 + (nrows - 1) % 3,
                30 * k + columns - 1][j]
        right = [30 * k + columns - 1, 30 * k + (nrows - 1) // 3,
                 30 * k + level * 3 + (nrows - 1) % 3][j]
        expected = [left] + words[r * columns:(r + 1) * columns] + [right]
        for i, value in enumerate(expected):
            pattern = row[17 * (i + 1):17 * (i + 2)]
            cluster = r % 3
            table = tables[cluster]
            if pattern in table and table[pattern] != value:
                raise SystemExit('pattern %s of cluster %d meets values %d and %d'
                                 % (pattern, cluster * 3, table[pattern], value))
            table[pattern] = value


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    rng = random.Random(929)
    tables = [{}, {}, {}]
    for _ in range(400):
        harvest_one(rng, tables)
        if all(len(t) >= PRIME for t in tables):
            break
    result = []
    for cluster, table in enumerate(tables):
        by_value = {}
        for pattern, value in table.items():
            if value in by_value:
                raise SystemExit('value %d of cluster %d has two patterns' % (value, cluster * 3))
            if cluster_of(pattern) != cluster * 3:
                raise SystemExit('pattern %s breaks the cluster formula' % pattern)
            by_value[value] = int(pattern, 2)
        if len(by_value) != PRIME or set(by_value) != set(range(PRIME)):
            raise SystemExit('cluster %d ends with %d patterns' % (cluster * 3, len(by_value)))
        result.append([by_value[v] for v in range(PRIME)])
    with open(sys.argv[1], 'w') as out:
        out.write('// Generated by scripts/harvest_pdf417_clusters.py from zint symbols; do not edit.\n')
        out.write('// Bar-space patterns of codeword clusters 0, 3 and 6 (module 1 in bit 16, 1 = bar).\n')
        for cluster, patterns in enumerate(result):
            out.write('{ // cluster %d\n' % (cluster * 3))
            for i in range(0, PRIME, 8):
                out.write('  ' + ', '.join('0x%05X' % p for p in patterns[i:i + 8]) + ',\n')
            out.write('},\n')


if __name__ == '__main__':
    main()
