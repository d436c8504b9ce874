"""The simulated holder checked on the ISO/IEC 18013-5 Annex D values before
its fixtures are trusted: it opens SESSION_ESTABLISHMENT to DEVICE_REQUEST,
seals DEVICE_RESPONSE back to SESSION_DATA byte for byte and computes the
Annex D deviceMac; the checked-in fixtures open and verify with its own
functions."""

import base64
import json
import os
import sys
import unittest

import cbor2
from cryptography.hazmat.primitives.asymmetric import ec

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import holder  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "mdl")


def vectors():
    with open(os.path.join(DATA, "annex-d-vectors.json")) as f:
        raw = json.load(f)
    return {k.replace("ISO_18013_5_ANNEX_D_", ""): bytes.fromhex(v) for k, v in raw.items()}


class AnnexD(unittest.TestCase):
    def setUp(self):
        self.v = vectors()
        transcript_bytes = self.v["SESSION_TRANSCRIPT_BYTES"]
        self.transcript = cbor2.loads(cbor2.loads(transcript_bytes).value)
        establishment = cbor2.loads(self.v["SESSION_ESTABLISHMENT"])
        reader_key = cbor2.loads(establishment["eReaderKey"].value)
        self.reader_public, _ = holder.public_from_cose(reader_key)
        device = holder.private_from_scalar(self.v["EPHEMERAL_DEVICE_KEY_D"], "P-256")
        self.sk_reader, self.sk_device = holder.session_keys(device, self.reader_public, transcript_bytes)

    def test_session_keys(self):
        self.assertEqual(self.sk_reader.hex(), "58d277d8719e62a1561d248f403f477e9e6c37bf5d5fc5126f8f4c727c22dfc9")
        self.assertEqual(self.sk_device.hex(), "81d170e07fbdac93c1a676242c2576124a380d87bb73ed9ce4834de2272cf409")

    def test_opens_establishment_and_seals_response(self):
        request = holder.open_session_establishment(self.v["SESSION_ESTABLISHMENT"], self.sk_reader)
        self.assertEqual(request, self.v["DEVICE_REQUEST"])
        self.assertEqual(holder.seal_session_data(self.v["DEVICE_RESPONSE"], self.sk_device), self.v["SESSION_DATA"])

    def test_device_mac(self):
        response = cbor2.loads(self.v["DEVICE_RESPONSE"])
        document = response["documents"][0]
        mac = document["deviceSigned"]["deviceAuth"]["deviceMac"]
        static = holder.private_from_scalar(self.v["STATIC_DEVICE_KEY_D"], "P-256")
        protected, tag = holder.device_mac(self.transcript, document["docType"],
                                           document["deviceSigned"]["nameSpaces"], static, self.reader_public)
        self.assertEqual(protected, mac[0])
        self.assertEqual(tag, mac[3])


class Fixtures(unittest.TestCase):
    def test_fixtures_open_and_match(self):
        folder = os.path.join(DATA, "holder")
        names = [name for name, *_ in holder.FIXTURES]
        for name in names:
            with self.subTest(name=name):
                path = os.path.join(folder, name)
                with open(os.path.join(path, "manifest.json")) as f:
                    manifest = json.load(f)
                read = lambda file: open(os.path.join(path, file), "rb").read()
                engagement = read("engagement.cbor")
                text = open(os.path.join(path, "mdoc.txt")).read().strip()
                self.assertTrue(text.startswith("mdoc:"))
                padded = text[5:] + "=" * (-len(text[5:]) % 4)
                self.assertEqual(base64.urlsafe_b64decode(padded), engagement)
                e_device_key = cbor2.loads(cbor2.loads(engagement)[1][1].value)
                device_public, curve = holder.public_from_cose(e_device_key)
                self.assertEqual(curve, manifest["curve"])
                reader = holder.private_from_scalar(bytes.fromhex(manifest["readerKeyD"]), curve)
                e_reader_key_bytes = cbor2.dumps(holder.cose_key(reader.public_key(), curve))
                transcript = holder.session_transcript(engagement, e_reader_key_bytes)
                transcript_bytes = cbor2.dumps(holder.wrap(cbor2.dumps(transcript)))
                _, sk_device = holder.session_keys(reader, device_public, transcript_bytes)
                sealed = cbor2.loads(read("session_data.cbor"))["data"]
                from cryptography.hazmat.primitives.ciphers.aead import AESGCM
                plain = AESGCM(sk_device).decrypt(holder.DEVICE_IV, sealed, b"")
                self.assertEqual(plain, read("device_response.cbor"))


if __name__ == "__main__":
    unittest.main()
