#!/usr/bin/env python3
"""Independent answers for the encryption tests, from Debian's
python3-cryptography and python3-cbor2.

Reads a JSON list of requests from the file named on the command line and
writes a JSON list of answers to standard output. Byte strings are
lower-case hexadecimal.

  {"op": "ecdh", "curve": name, "private": scalar or raw key, "public": point or raw key} -> {"z"}
  {"op": "hkdf", "ikm", "salt", "info"} -> {"okm"} (32 bytes)
  {"op": "gcm", "key", "iv", "aad", "plain"} -> {"cipher", "tag"}
  {"op": "cose_key", "curve": name} -> {"point", "cbor", "json"}: a new key, its COSE_Key and JSON form
  {"op": "cose_point", "json": JSON form} -> {"point", "x_bytes", "size"}: the key the JSON form stands for
  {"op": "cose_json", "cbor": COSE_Key, bare or under tag 24} -> {"json"}: its JSON form
"""
import base64
import json
import sys

import cbor2
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, x25519, x448
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

CURVES = {
    "prime256v1": ec.SECP256R1,
    "secp384r1": ec.SECP384R1,
    "secp521r1": ec.SECP521R1,
    "secp256k1": ec.SECP256K1,
    "brainpoolP256r1": ec.BrainpoolP256R1,
    "brainpoolP384r1": ec.BrainpoolP384R1,
    "brainpoolP512r1": ec.BrainpoolP512R1,
}
COSE_CURVES = {"prime256v1": 1, "secp384r1": 2, "secp521r1": 3, "secp256k1": 8,
               "brainpoolP256r1": 256, "brainpoolP384r1": 258, "brainpoolP512r1": 259}

# brainpoolP320r1 (RFC 5639 section 3.5) has no class in python3-cryptography
# 38: its ECDH is computed here in affine coordinates.
P320_P = int("d35e472036bc4fb7e13c785ed201e065f98fcfa6f6f40def4f92b9ec7893ec28fcd412b1f1b32e27", 16)
P320_A = int("3ee30b568fbab0f883ccebd46d3f3bb8a2a73513f5eb79da66190eb085ffa9f492f375a97d860eb4", 16)


def p320_multiply(k, point):
    p, a = P320_P, P320_A

    def add(s, t):
        if s is None:
            return t
        if t is None:
            return s
        if s[0] == t[0] and (s[1] + t[1]) % p == 0:
            return None
        if s == t:
            m = (3 * s[0] * s[0] + a) * pow(2 * s[1], -1, p) % p
        else:
            m = (t[1] - s[1]) * pow(t[0] - s[0], -1, p) % p
        x = (m * m - s[0] - t[0]) % p
        return (x, (m * (s[0] - x) - s[1]) % p)

    result = None
    for bit in bin(k)[2:]:
        result = add(result, result)
        if bit == "1":
            result = add(result, point)
    return result


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def from_b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def ecdh(request):
    curve, private, public = request["curve"], bytes.fromhex(request["private"]), bytes.fromhex(request["public"])
    if curve == "X25519":
        own, peer = x25519.X25519PrivateKey.from_private_bytes(private), x25519.X25519PublicKey.from_public_bytes(public)
        return own.exchange(peer)
    if curve == "X448":
        own, peer = x448.X448PrivateKey.from_private_bytes(private), x448.X448PublicKey.from_public_bytes(public)
        return own.exchange(peer)
    if curve == "brainpoolP320r1":
        half = (len(public) - 1) // 2
        point = (int.from_bytes(public[1:1 + half], "big"), int.from_bytes(public[1 + half:], "big"))
        return p320_multiply(int.from_bytes(private, "big"), point)[0].to_bytes(40, "big")
    own = ec.derive_private_key(int.from_bytes(private, "big"), CURVES[curve]())
    peer = ec.EllipticCurvePublicKey.from_encoded_point(CURVES[curve](), public)
    return own.exchange(ec.ECDH(), peer)


def answer(request):
    op = request["op"]
    if op == "ecdh":
        return {"z": ecdh(request).hex()}
    if op == "hkdf":
        okm = HKDF(algorithm=hashes.SHA256(), length=32, salt=bytes.fromhex(request["salt"]) or None,
                   info=bytes.fromhex(request["info"])).derive(bytes.fromhex(request["ikm"]))
        return {"okm": okm.hex()}
    if op == "gcm":
        sealed = AESGCM(bytes.fromhex(request["key"])).encrypt(
            bytes.fromhex(request["iv"]), bytes.fromhex(request["plain"]), bytes.fromhex(request["aad"]))
        return {"cipher": sealed[:-16].hex(), "tag": sealed[-16:].hex()}
    if op == "cose_key":
        curve = CURVES[request["curve"]]()
        numbers = ec.generate_private_key(curve).public_key().public_numbers()
        size = (curve.key_size + 7) // 8
        x, y = numbers.x.to_bytes(size, "big"), numbers.y.to_bytes(size, "big")
        cose = cbor2.dumps({1: 2, -1: COSE_CURVES[request["curve"]], -2: x, -3: y})
        decoded = cbor2.loads(cose)
        form = {str(label): (b64url(value) if isinstance(value, bytes) else value) for label, value in decoded.items()}
        return {"point": (b"\x04" + x + y).hex(), "cbor": cose.hex(), "json": form}
    if op == "cose_point":
        form = request["json"]
        decoded = cbor2.loads(cbor2.dumps({int(label): (from_b64url(value) if isinstance(value, str) else value)
                                           for label, value in form.items()}))
        if decoded[1] != 2:
            raise ValueError("not an EC2 key")
        name = [n for n, c in COSE_CURVES.items() if c == decoded[-1]][0]
        key = ec.EllipticCurvePublicNumbers(int.from_bytes(decoded[-2], "big"), int.from_bytes(decoded[-3], "big"),
                                            CURVES[name]()).public_key()
        size = (CURVES[name]().key_size + 7) // 8
        return {"point": key.public_bytes(Encoding.X962, PublicFormat.UncompressedPoint).hex(),
                "x_bytes": len(decoded[-2]), "size": size}
    if op == "cose_json":
        decoded = cbor2.loads(bytes.fromhex(request["cbor"]))
        if isinstance(decoded, cbor2.CBORTag) and decoded.tag == 24:
            decoded = cbor2.loads(decoded.value)
        return {"json": {str(label): (b64url(value) if isinstance(value, bytes) else value)
                         for label, value in decoded.items()}}
    raise ValueError("unknown op " + op)


def main():
    with open(sys.argv[1]) as source:
        requests = json.load(source)
    json.dump([answer(r) for r in requests], sys.stdout)


if __name__ == "__main__":
    main()
