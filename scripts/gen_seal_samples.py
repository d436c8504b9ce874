#!/usr/bin/env python3
"""Visible digital seals for tests and fuzz seeds.

Binary seals of header versions 2 and 3 laid out after ICAO Doc 9303 part 13
(C40 header, dates, a document feature, signature zone) and a VDS-NC JSON
seal, all signed with a throw-away P-256 test key made here with openssl.

    scripts/gen_seal_samples.py OUTDIR
writes vds_v2.bin, vds_v3.bin (corpus of vds_fuzzer, without the 0xDC magic
the fuzzer puts in front: *_body.bin), vds_nc.json and the signer's
certificate signer.der.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile

C40 = {' ': 3, **{str(d): d + 4 for d in range(10)}, **{chr(ord('A') + i): 14 + i for i in range(26)}}


def c40(text):
    out = bytearray()
    i = 0
    while i + 3 <= len(text):
        u = 1600 * C40[text[i]] + 40 * C40[text[i + 1]] + C40[text[i + 2]] + 1
        out += bytes([u >> 8, u & 0xFF])
        i += 3
    rest = text[i:]
    if len(rest) == 2:
        u = 1600 * C40[rest[0]] + 40 * C40[rest[1]] + 1
        out += bytes([u >> 8, u & 0xFF])
    elif len(rest) == 1:
        out += bytes([254, ord(rest) + 1])
    return bytes(out)


def date(mmddyyyy):
    n = int(mmddyyyy)
    return bytes([(n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF])


def tlv(tag, value):
    length = bytes([len(value)]) if len(value) < 0x80 else bytes([0x81, len(value)])
    return bytes([tag]) + length + value


def sign(key, data):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
        name = f.name
    try:
        der = subprocess.run(['openssl', 'dgst', '-sha256', '-sign', key, name], check=True,
                             capture_output=True).stdout
    finally:
        os.unlink(name)
    # DER ECDSA-Sig-Value to plain r || s (32 bytes each).
    pos = 2 if der[1] < 0x80 else 3
    values = []
    for _ in range(2):
        assert der[pos] == 0x02
        length = der[pos + 1]
        values.append(int.from_bytes(der[pos + 2:pos + 2 + length], 'big'))
        pos += 2 + length
    return b''.join(v.to_bytes(32, 'big') for v in values)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp()
    key = os.path.join(work, 'key.pem')
    subprocess.run(['openssl', 'ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', key], check=True)
    cert = os.path.join(work, 'cert.der')
    subprocess.run(['openssl', 'req', '-new', '-x509', '-key', key, '-subj', '/C=UT/CN=Test Seal Signer',
                    '-days', '3650', '-outform', 'DER', '-out', cert], check=True)
    with open(cert, 'rb') as src, open(os.path.join(out, 'signer.der'), 'wb') as dst:
        dst.write(src.read())
    feature = tlv(0x02, b'UTO-TEST-0001')
    for version, header in ((2, c40('UTSS12345')), (3, c40('UTSS05') + c40('ABCDE'))):
        body = bytes([version]) + c40('UTO') + header + date('08031999') + date('01152024') + bytes([0x5D, 0x01])
        body += feature
        signed = b'\xDC' + body
        seal = signed + tlv(0xFF, sign(key, signed))
        with open(os.path.join(out, f'vds_v{version}.bin'), 'wb') as f:
            f.write(seal)
        with open(os.path.join(out, f'vds_v{version}_body.bin'), 'wb') as f:
            f.write(seal[1:])
    data = {'hdr': {'t': 'icao.test', 'v': 1, 'is': 'UTO'}, 'msg': {'uvci': 'U32870', 'pid': {'n': 'Smith'}}}
    to_sign = json.dumps(data, sort_keys=True, separators=(',', ':')).encode()
    b64 = lambda b: base64.urlsafe_b64encode(b).decode().rstrip('=')
    seal = {'data': data, 'sig': {'alg': 'ES256', 'cer': b64(open(cert, 'rb').read()), 'sigvl': b64(sign(key, to_sign))}}
    with open(os.path.join(out, 'vds_nc.json'), 'w') as f:
        json.dump(seal, f, separators=(',', ':'))


if __name__ == '__main__':
    main()
