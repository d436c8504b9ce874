#!/usr/bin/env python3
"""Writes the encoded payload samples of the country parser tests:

- samples/PAN_ID2022/encoded.txt: a Base45 text (RFC 9285) of an invented
  Panamanian identity-card record: a 20-byte header (its first four bytes make
  the text begin "S R89N"), then fields each led by its control character.
- samples/IND_PVC_ID/record.txt: the decimal number of a gzip member holding
  an invented identity record in the published secure-QR field order, fields
  separated by the byte 0xFF.

Everything is invented; the gzip member carries no name and a zero time so
the output is the same on every run.
"""
import gzip
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLES = ROOT / "tests" / "data" / "codeconvertor" / "samples"
ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"


def base45(data: bytes) -> str:
    out = []
    for i in range(0, len(data) - 1, 2):
        n = data[i] * 256 + data[i + 1]
        c, n = n % 45, n // 45
        d, e = n % 45, n // 45
        out += [ALPHABET[c], ALPHABET[d], ALPHABET[e]]
    if len(data) % 2:
        n = data[-1]
        out += [ALPHABET[n % 45], ALPHABET[n // 45]]
    return "".join(out)


def panama_record() -> bytes:
    header = bytes([0xDC, 0x03, 0xB7, 0x8C]) + b"HDR-2022-TEST-01"
    assert len(header) == 20
    fields = [
        (0x02, "PEREZ RIOS"), (0x03, "ANA MARIA"), (0x04, "12031990"), (0x05, "COLON"),
        (0x06, "PAN"), (0x07, "F"), (0x08, "X1"), (0x0A, "01022022"), (0x0B, "01022032"),
        (0x0C, "8-123-4567"), (0x0D, "PA0012345"),
    ]
    body = b"".join(bytes([tag]) + value.encode() for tag, value in fields) + b"@"
    return header + body


def secure_qr_record() -> bytes:
    pieces = [
        "V2", "3", "456720190215123456789", "Asha Kumari", "15-08-1987", "F", "W/O Ravi Kumar",
        "Pune", "Near Lake", "12", "Kothrud", "411038", "Kothrud", "Maharashtra", "MG Road", "Haveli",
        "Pune City", "PHOTO", "SIGNATURE",
    ]
    return b"\xff".join(p.encode() for p in pieces)


def main():
    (SAMPLES / "PAN_ID2022").mkdir(parents=True, exist_ok=True)
    (SAMPLES / "PAN_ID2022" / "encoded.txt").write_text(base45(panama_record()))
    member = gzip.compress(secure_qr_record(), compresslevel=9, mtime=0)
    (SAMPLES / "IND_PVC_ID").mkdir(parents=True, exist_ok=True)
    (SAMPLES / "IND_PVC_ID" / "record.txt").write_text(str(int.from_bytes(member, "big")))


if __name__ == "__main__":
    main()
