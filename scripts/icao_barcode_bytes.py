"""The byte pieces the ICAO barcode sample writers share: C40 text,
tag-length-value elements and the three-byte dates of the headers."""


def c40_value(c):
    if c in " <":
        return 3
    if c.isdigit():
        return 4 + ord(c) - ord("0")
    return 14 + ord(c) - ord("A")


def c40(text):
    """C40: three characters a pair; two left over are padded with a shift,
    one left over is a raw pair."""
    out = bytearray()
    full = len(text) - len(text) % 3
    for i in range(0, full, 3):
        a, b, c = (c40_value(x) for x in text[i:i + 3])
        n = 1600 * a + 40 * b + c + 1
        out += bytes([n >> 8, n & 0xFF])
    rest = text[full:]
    if len(rest) == 2:
        n = 1600 * c40_value(rest[0]) + 40 * c40_value(rest[1]) + 1
        out += bytes([n >> 8, n & 0xFF])
    elif len(rest) == 1:
        out += bytes([254, ord(rest) + 1])
    return bytes(out)


def tlv(tag, value):
    """A tag, the length in one octet below 0x80 or 0x81 / 0x82 and one or
    two octets, then the value."""
    n = len(value)
    if n < 0x80:
        length = bytes([n])
    elif n < 0x100:
        length = bytes([0x81, n])
    else:
        length = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + length + value


def date(month, day, year):
    """The date as the three bytes of the number MMDDYYYY."""
    return (month * 1000000 + day * 10000 + year).to_bytes(3, "big")
