#!/usr/bin/env python3
"""Writes invented "PH1:" payloads of the signed Philippine identity QR code.

Each payload is "PH1:" followed by the Base45 text of a COSE_Sign1 structure
(tag 18; protected header {1: -8}, EdDSA; empty unprotected header) whose
payload is the claims map {1: "PH", 169: {"d", "i", "img", "sb"}} with an
invented person and a small grey JPEG as the portrait. The structure is
written once as it is (a recognition sample) and once gzip-compressed
(recognition does not inflate, so that one is no recognition sample).

The signing key is a new Ed25519 key made for this run (nothing is kept),
or the PEM private key given with --key. Also written: the hexadecimal
CBOR of the Sig_structure of the uncompressed sample, as cbor2 encodes it,
so that the tests can compare their own encoder with an independent one.

Usage: make_ph1_samples.py [--key private.pem] [--out FILE] [--gzip FILE] [--tobesigned FILE]
"""
import argparse
import gzip
import io
import pathlib
import sys

import cbor2
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
from gen_encoded_payload_samples import base45  # noqa: E402


def portrait() -> bytes:
    image = Image.new("L", (16, 20))
    image.putdata([(x * 13 + y * 7) % 256 for y in range(20) for x in range(16)])
    buffer = io.BytesIO()
    image.save(buffer, format="JPEG", quality=80)
    return buffer.getvalue()


def claims() -> bytes:
    identity = {
        "d": "2023-05-17",
        "i": "Invented Issuing Office",
        "img": portrait(),
        "sb": {
            "BF": "[1,1]",
            "DOB": "1988-02-29",
            "PCN": "0000-1111-2222-3333",
            "POB": "Quezon City",
            "fn": "Maria Clara",
            "ln": "Santos",
            "mn": "Reyes",
            "s": "Female",
            "sf": "",
        },
    }
    return cbor2.dumps({1: "PH", 169: identity})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key", help="PEM private Ed25519 key (default: a new one, not kept)")
    data = ROOT / "tests" / "data" / "codeconvertor"
    parser.add_argument("--out", default=str(data / "samples" / "PHL_DID2" / "ph1-plain.txt"))
    parser.add_argument("--gzip", default=str(data / "ph1-gzip.txt"))
    parser.add_argument("--tobesigned", default=str(data / "ph1-tobesigned.hex"))
    args = parser.parse_args()
    if args.key:
        key = serialization.load_pem_private_key(pathlib.Path(args.key).read_bytes(), password=None)
    else:
        key = Ed25519PrivateKey.generate()

    protected = cbor2.dumps({1: -8})
    payload = claims()
    to_be_signed = cbor2.dumps(["Signature1", protected, b"", payload])
    signature = key.sign(to_be_signed)
    sign1 = cbor2.dumps(cbor2.CBORTag(18, [protected, {}, payload, signature]))

    pathlib.Path(args.out).parent.mkdir(parents=True, exist_ok=True)
    pathlib.Path(args.out).write_text("PH1:" + base45(sign1), encoding="ascii")
    packed = gzip.compress(sign1, mtime=0)
    pathlib.Path(args.gzip).write_text("PH1:" + base45(packed), encoding="ascii")
    pathlib.Path(args.tobesigned).write_text(to_be_signed.hex().upper() + "\n", encoding="ascii")


if __name__ == "__main__":
    main()
