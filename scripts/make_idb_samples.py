#!/usr/bin/env python3
"""Writes invented ICAO barcodes of the datastructure for barcode ("NDB1")
for the payload parser tests, all of the fictitious state "UTO":

- can-compressed.txt: unsigned, compressed, a CAN message (156782);
- td1-plain.txt: unsigned, not compressed, an identity card's MRZ (TD1);
- td3-signed.txt: signed, not compressed, a passport's MRZ (TD3) and a CAN,
  carrying its signer certificate;
- td3-signed-compressed.txt: the same signed and compressed, without the
  certificate;
- signer.der: the self-signed P-256 test certificate of the signed ones
  (its key comes from the seed and is not kept).

Text: "NDB1", a flag letter ('A' plus 1 when signed, plus 2 when
compressed), then Base32 without padding of the payload (zlib, level 9,
when compressed). Payload: the country in C40 (two bytes); when signed the
algorithm (1 ECDSA-SHA256), a five-byte certificate reference, a date mask
byte (0) and the signature date (three bytes, the number MMDDYYYY); then
the message zone (tag 0x61) of tag-length-value messages (0x07 TD1 MRZ,
0x08 TD3 MRZ, 0x09 CAN, all C40 with blanks for the filler), the signer
certificate (0x7E, DER) when carried, and the signature zone (0x7F, raw
r || s over the header and the message zone).

Usage: make_idb_samples.py [--seed N] [--out FOLDER] [--certificate FILE]
"""
import argparse
import base64
import datetime
import hashlib
import pathlib
import sys
import zlib

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.x509.oid import NameOID

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import icao_barcode_bytes  # noqa: E402
from icao_barcode_bytes import date, tlv  # noqa: E402

ROOT = HERE.parent
OUT = ROOT / "tests" / "data" / "codeconvertor" / "samples" / "ICAO_IDB"
CERTIFICATE = ROOT / "tests" / "data" / "codeconvertor" / "idb" / "signer.der"

TD1 = ("IDUTOX123456752<<<<<<<<<<<<<<<"
       "8803078F3108147UTO<<<<<<<<<<<4"
       "HOLLOWAY<<CORA<<<<<<<<<<<<<<<<")
TD3 = ("P<UTOHOLLOWAY<<CORA<<<<<<<<<<<<<<<<<<<<<<<<<"
       "X123456752UTO8803078F3108147<<<<<<<<<<<<<<04")


def c40(text):
    """C40 with the filler as a blank."""
    return icao_barcode_bytes.c40(text.replace("<", " "))


def text(payload, signed, compressed):
    flag = chr(ord("A") + (1 if signed else 0) + (2 if compressed else 0))
    body = zlib.compress(payload, 9) if compressed else payload
    return "NDB1" + flag + base64.b32encode(body).decode().rstrip("=")


def signer(seed):
    number = int.from_bytes(hashlib.sha256(b"idb-test-key-%d" % seed).digest(), "big")
    key = ec.derive_private_key(number % (2**255) + 1, ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "UT"),
                      x509.NameAttribute(NameOID.COMMON_NAME, "UTO barcode signer")])
    start = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc)
    certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
                   .public_key(key.public_key()).serial_number(0x1DB1)
                   .not_valid_before(start).not_valid_after(start + datetime.timedelta(days=3650))
                   .sign(key, hashes.SHA256()))
    return key, certificate.public_bytes(serialization.Encoding.DER)


def signed_payload(key, der, messages, carry):
    header = c40("UTO") + bytes([1]) + der[-5:] + bytes([0]) + date(3, 14, 2026)
    signed = header + tlv(0x61, messages)
    r, s = decode_dss_signature(key.sign(signed, ec.ECDSA(hashes.SHA256())))
    raw = r.to_bytes(32, "big") + s.to_bytes(32, "big")
    return signed + (tlv(0x7E, der) if carry else b"") + tlv(0x7F, raw)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=179)
    parser.add_argument("--out", type=pathlib.Path, default=OUT)
    parser.add_argument("--certificate", type=pathlib.Path, default=CERTIFICATE)
    args = parser.parse_args()
    key, der = signer(args.seed)
    can = tlv(0x09, c40("156782"))
    samples = {
        "can-compressed.txt": text(c40("UTO") + tlv(0x61, can), False, True),
        "td1-plain.txt": text(c40("UTO") + tlv(0x61, tlv(0x07, c40(TD1))), False, False),
        "td3-signed.txt": text(signed_payload(key, der, tlv(0x08, c40(TD3)) + can, True), True, False),
        "td3-signed-compressed.txt": text(signed_payload(key, der, tlv(0x08, c40(TD3)) + can, False), True, True),
    }
    args.out.mkdir(parents=True, exist_ok=True)
    for name, value in samples.items():
        (args.out / name).write_text(value, encoding="ascii")
    args.certificate.parent.mkdir(parents=True, exist_ok=True)
    args.certificate.write_bytes(der)


if __name__ == "__main__":
    main()
