#!/usr/bin/env python3
"""Writes zint_rows.txt: one zint symbol row per line, for the 1D decoder tests.

Each line: name|zint symbology|code type|expected text (hex of its bytes)|row
where the row is the symbol's modules as '1' (bar) and '0' (space), from the
first bar to the last, as `zint --dump` prints them. Run from this folder:
    python3 make_zint_rows.py > zint_rows.txt
"""
import subprocess
import sys


def code11_check(data, max_weight):
    total, weight = 0, 1
    for ch in reversed(data):
        total += (10 if ch == '-' else int(ch)) * weight
        weight = 1 if weight == max_weight else weight + 1
    value = total % 11
    return '-' if value == 10 else str(value)


def gs1_check(digits):
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return str((10 - total % 10) % 10)


def upce_expand(eight):
    d = eight[1:7]
    last = d[5]
    if last in '012':
        body = d[0:2] + last + '0000' + d[2:5]
    elif last == '3':
        body = d[0:3] + '00000' + d[3:5]
    elif last == '4':
        body = d[0:4] + '00000' + d[4]
    else:
        body = d[0:5] + '0000' + last
    return eight[0] + body


def upce(seven):
    return seven + gs1_check(upce_expand(seven + '0'))


def iata_check(digits):
    # weights 3 at even positions counting from the left (digit count odd)
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(digits))
    return str((10 - total % 10) % 10)


# (name, zint symbology, extra options, data, code type, expected text)
CASES = []


def case(name, symbology, data, code_type, expected, options=()):
    CASES.append((name, symbology, list(options), data, code_type, expected))


for text in ['A1B2C3', 'TAVRIN-2026', '1234567890', 'Serial 0042x7', 'AB12345678CD']:
    case('code128', 20, text, 1, text)
for text in ['ABC12345', '12345678', 'TAV-2024-77', 'X9Y8Z7W6V5']:
    case('code39', 8, text, 2, text)
for text in ['ABC12345', 'CODE93TEST', '98765-4321']:
    case('code93', 25, text, 11, text)
for text in ['123-45', '12345678', '98-7654', '0123456789']:
    case('code11', 1, text, 18, text + code11_check(text, 10) + code11_check(text + code11_check(text, 10), 9))
for text in ['4006381333931', '9780201379624', '5901234123457']:
    case('ean13', 13, text, 13, text)
for seven in ['9638507', '4012345', '5512345']:
    case('ean8', 13, seven, 3, seven + gs1_check(seven))
for text in ['036000291452', '012345678905']:
    case('upca', 34, text, 10, text)
for seven in ['0123456', '0123450', '0654321', '0111112', '0543213', '1123456', '1987654']:
    full = upce(seven)
    case('upce', 37, full, 12, full)
for text in ['12345678', '0123456789', '987654']:
    case('itf', 3, text, 4, text)
for text in ['1234567890123']:
    case('itf14', 89, text, 4, text + gs1_check(text))
for text in ['12345', '9876543210', '31415926']:
    case('matrix2of5', 2, text, 7, text)
for text in ['12345', '987654', '20261217']:
    case('standard2of5', 7, text, 6, text)
for text in ['12345678', '3141592']:
    case('iata2of5', 4, text, 8, text)
case('iata2of5', 4, '123456789', 8, '123456789' + iata_check('123456789'), ['--vers=1'])
for data, expected in [('A12345B', '12345'), ('C0123456789D', '0123456789'), ('B40156D', '40156')]:
    case('codabar', 18, data, 9, expected)


def dump_row(symbology, options, data):
    out = subprocess.run(['zint', '-b', str(symbology), '--dump', *options, '-d', data],
                         check=True, capture_output=True, text=True).stdout.split('\n')[0]
    bits = ''.join(format(int(byte, 16), '04b' if len(byte) == 1 else '08b') for byte in out.split())
    return bits.rstrip('0')


for name, symbology, options, data, code_type, expected in CASES:
    row = dump_row(symbology, options, data)
    sys.stdout.write('|'.join([name, str(symbology), str(code_type), expected.encode().hex(), row]) + '\n')
