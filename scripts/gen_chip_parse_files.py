#!/usr/bin/env python3
"""Writes the security objects that the chip file parser tests read
(tests/data/chip/files): LDS security objects after ICAO 9303-10 built by
hand in DER, signed as CMS SignedData with `openssl cms -sign` by a test
document signer made here, and wrapped in the EF.SOD tag 0x77.
Usage: scripts/gen_chip_parse_files.py [OUT_DIR]"""
import hashlib
import os
import subprocess
import sys
import tempfile

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "data", "chip", "files")


def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        length = bytes([n])
    elif n < 0x100:
        length = bytes([0x81, n])
    else:
        length = bytes([0x82, n >> 8, n & 0xFF])
    tag_bytes = tag.to_bytes((tag.bit_length() + 7) // 8 or 1, "big")
    return tag_bytes + length + value


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    body = bytes([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(chunk)
    return tlv(0x06, body)


def integer(n):
    return tlv(0x02, n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big"))


def seq(*parts):
    return tlv(0x30, b"".join(parts))


TD3 = b"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10"
DG1 = tlv(0x61, tlv(0x5F1F, TD3))
SHA256 = "2.16.840.1.101.3.4.2.1"
MD5 = "1.2.840.113549.2.5"


DG2 = tlv(0x75, tlv(0x7F61, tlv(0x02, b"\x01")))


def lds_object(version=0, hash_oid=SHA256, numbers=(1, 2), version_info=None):
    groups = [DG1, DG2]
    hashes = b"".join(seq(integer(n), tlv(0x04, hashlib.sha256(groups[i % 2]).digest())) for i, n in enumerate(numbers))
    parts = [integer(version), seq(oid(hash_oid)), seq(hashes)]
    if version_info:
        parts.append(seq(tlv(0x13, version_info[0].encode()), tlv(0x13, version_info[1].encode())))
    return seq(*parts)


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "DG1_TD3.bin"), "wb") as f:
        f.write(DG1)
    with tempfile.TemporaryDirectory() as work:
        def run(*args):
            subprocess.run(args, check=True, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "ds.key")
        run("openssl", "req", "-new", "-x509", "-key", "ds.key", "-subj", "/C=UT/O=Synthetic/CN=Test Document Signer",
            "-days", "3650", "-sha256", "-out", "ds.pem")

        def sign(name, content, extra=(), content_type="2.23.136.1.1.1"):
            path = os.path.join(work, name + ".lds")
            with open(path, "wb") as f:
                f.write(content)
            run("openssl", "cms", "-sign", "-binary", "-nodetach", "-in", path, "-signer", "ds.pem", "-inkey", "ds.key",
                "-econtent_type", content_type, "-md", "sha256", "-outform", "DER", "-out", name + ".cms", *extra)
            with open(os.path.join(work, name + ".cms"), "rb") as f:
                return f.read()

        objects = {
            "SOD_good.bin": (lds_object(), ()),
            "SOD_lds_v1_0107.bin": (lds_object(version=1, version_info=("0107", "040000")), ()),
            "SOD_md5.bin": (lds_object(hash_oid=MD5), ()),
            "SOD_dg_numbers.bin": (lds_object(numbers=(1, 17)), ()),
            "SOD_no_certificates.bin": (lds_object(), ("-nocerts",)),
        }
        for name, (content, extra) in objects.items():
            with open(os.path.join(OUT, name), "wb") as f:
                f.write(tlv(0x77, sign(name, content, extra)))
        # EF.CardSecurity after BSI TR-03110-3: SecurityInfos with a PACEInfo
        # and a PrivilegedTerminalInfo holding its own PACEInfo.
        pace = seq(oid("0.4.0.127.0.7.2.2.4.2.2"), integer(2), integer(12))
        privileged = seq(oid("0.4.0.127.0.7.2.2.8"), tlv(0x31, pace))
        infos = tlv(0x31, pace + privileged)
        with open(os.path.join(OUT, "CardSecurity_pti.bin"), "wb") as f:
            f.write(sign("cardsecurity", infos, content_type="0.4.0.127.0.7.3.2.1"))
        # The same signed object with one hash byte of the content changed:
        # its messageDigest attribute no longer matches.
        good = tlv(0x77, sign("wrong", lds_object()))
        digest = hashlib.sha256(DG1).digest()
        at = good.index(digest)
        changed = bytearray(good)
        changed[at] ^= 0xFF
        with open(os.path.join(OUT, "SOD_wrong_digest.bin"), "wb") as f:
            f.write(bytes(changed))


if __name__ == "__main__":
    main()
