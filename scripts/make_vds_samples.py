#!/usr/bin/env python3
"""Writes invented visible digital seals (binary, version byte 3) for the
payload parser tests: a visa (feature definition 0x5D, category 1) and a
residence permit (0xFB, category 6) of the fictitious state "UTO", signed
with a P-256 key made for this run and thrown away (recognition samples:
the signature tests make their own key and certificate).

Header: 0xDC, version, issuing country (C40), signer "UTTS" and the length
of the certificate reference (C40), the reference (C40), issue and signature
dates (three bytes each, the number MMDDYYYY), feature definition, document
category; then the features as tag-length-value and the signature zone
(tag 0xFF, raw r || s).

Usage: make_vds_samples.py [--out FOLDER]
"""
import argparse
import pathlib
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from icao_barcode_bytes import c40, date, tlv  # noqa: E402

ROOT = HERE.parent
OUT = ROOT / "tests" / "data" / "codeconvertor" / "samples" / "ICAO_VDS"


def seal(key, features, definition, category):
    reference = "1A2B"
    header = bytes([0xDC, 3]) + c40("UTO") + c40("UTTS%02X" % len(reference)) + c40(reference)
    header += date(3, 14, 2026) + date(3, 14, 2026) + bytes([definition, category])
    message = header + b"".join(tlv(tag, value) for tag, value in features)
    r, s = decode_dss_signature(key.sign(message, ec.ECDSA(hashes.SHA256())))
    signature = r.to_bytes(32, "big") + s.to_bytes(32, "big")
    return message + bytes([0xFF, len(signature)]) + signature


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=pathlib.Path, default=OUT)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    key = ec.generate_private_key(ec.SECP256R1())
    visa_mrz = "VCUTOHOLLOWAY<<CORA<<<<<<<<<<<<<<<<<" + "X12345675UTO8803072F3108143<<<<<<<<<"
    (args.out / "visa.bin").write_bytes(seal(key, [
        (0x02, c40(visa_mrz)), (0x03, bytes([2])), (0x04, bytes([90, 0, 0])), (0x05, c40("X12345675")),
    ], 0x5D, 0x01))
    (args.out / "residence-permit.bin").write_bytes(seal(key, [
        (0x02, c40("ARUTOHOLLOWAY<<CORA<<<<<<<<<<<<<<<<<Y98765432UTO8803072F3108143")),
        (0x03, c40("X12345675")),
    ], 0xFB, 0x06))


if __name__ == "__main__":
    main()
