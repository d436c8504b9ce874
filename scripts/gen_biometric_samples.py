#!/usr/bin/env python3
"""Test images and a tagged face data group for the chip biometric tests.

Writes into tests/data/chip/biometrics:
- portrait.ppm: a 24 x 16 colour gradient made here;
- portrait.jpg and portrait_djpeg.ppm: the gradient through cjpeg and back
  through djpeg (libjpeg-turbo);
- portrait.jp2 and portrait_opj.ppm: the gradient through opj_compress and
  back through opj_decompress (OpenJPEG);
- dg2_39794_5.bin: a face group (tag 0x75) whose template holds a tagged face
  image data block (0x7F2E, [APPLICATION 5], generation 3, year 2019) with
  portrait.jp2 as its image; the block is decoded back with pyasn1 and its
  tag numbers checked before the file is written;
- dg3_39794_4.bin: a finger group (0x63) with a tagged finger image data
  block ([APPLICATION 4]) holding sample.wsq as a right thumb at 500 ppi;
- dg4_39794_6.bin: an iris group (0x76) with a tagged iris image data block
  ([APPLICATION 6]) holding portrait.jp2 as a right eye;
- sample.wsq with its README and LICENSE, copied from the shared samples.
Seeds of the biometric group fuzz target go to fuzz/corpus/biometric_group_fuzzer
(its kind byte, then the record after its identifier and version, or the
tagged block's representation list).
Every tagged block is decoded back with pyasn1 and its element numbers
checked before its file is written.
"""
import os
import shutil
import subprocess
import sys

from pyasn1.codec.ber import decoder
from pyasn1.type import namedtype, tag, univ

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "chip", "biometrics")
SAMPLES = "/work/shared/samples/wsq"


def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        length = bytes([n])
    elif n < 0x100:
        length = bytes([0x81, n])
    else:
        length = bytes([0x82, n >> 8, n & 0xFF])
    return tag.to_bytes((tag.bit_length() + 7) // 8 or 1, "big") + length + value


def prim(n, value):
    return tlv(0x80 | n, value)


def cons(n, *children):
    return tlv(0xA0 | n, b"".join(children))


def integer(n, v):
    return prim(n, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def coded(n, code):
    return cons(n, cons(1, prim(0, bytes([code]))))


def ctx(n, constructed):
    fmt = tag.tagFormatConstructed if constructed else tag.tagFormatSimple
    return tag.Tag(tag.tagClassContext, fmt, n)


def seq(*fields, implicit=None):
    """A SEQUENCE type of (name, number, type) fields, each [number] IMPLICIT."""
    class S(univ.Sequence):
        componentType = namedtype.NamedTypes(*[
            namedtype.OptionalNamedType(name, t.subtype(implicitTag=ctx(n, isinstance(t, (univ.Sequence, univ.SequenceOf)))))
            for name, n, t in fields])
    if implicit is not None:
        S.tagSet = univ.Sequence.tagSet.tagImplicitly(implicit)
    return S()


def coded_schema():
    return seq(("coded", 1, seq(("code", 0, univ.OctetString()))))


def face_block_schema():
    image_info = seq(("format", 0, seq(("code", 0, univ.OctetString()))), ("kind", 1, coded_schema()),
                     ("size", 7, seq(("width", 0, univ.Integer()), ("height", 1, univ.Integer()))))
    two_d = seq(("data", 0, univ.OctetString()), ("info", 1, image_info))
    representation = seq(("id", 0, univ.Integer()), ("image", 1, seq(("kind", 0, seq(("twoD", 0, two_d))))),
                         ("metadata", 8, seq(("gender", 0, coded_schema()))))

    class Representations(univ.SequenceOf):
        componentType = representation

    version = seq(("generation", 0, univ.Integer()), ("year", 1, univ.Integer()))
    return seq(("version", 0, version), ("representations", 1, Representations()),
               implicit=tag.Tag(tag.tagClassApplication, tag.tagFormatConstructed, 5))


def code0_schema():
    return seq(("code", 0, univ.OctetString()))


def finger_block_schema():
    rate = seq(("samples", 0, univ.Integer()), ("unit", 1, univ.Integer()))
    representation = seq(("position", 0, code0_schema()), ("impression", 1, code0_schema()), ("format", 2, code0_schema()),
                         ("data", 3, univ.OctetString()), ("rate", 7, rate))

    class Representations(univ.SequenceOf):
        componentType = representation

    version = seq(("generation", 0, univ.Integer()), ("year", 1, univ.Integer()))
    return seq(("version", 0, version), ("representations", 1, Representations()),
               implicit=tag.Tag(tag.tagClassApplication, tag.tagFormatConstructed, 4))


def iris_block_schema():
    date = seq(("year", 0, univ.Integer()), ("month", 1, univ.Integer()), ("day", 2, univ.Integer()))
    representation = seq(("eye", 0, univ.Integer()), ("kind", 1, code0_schema()), ("depth", 2, univ.Integer()),
                         ("format", 3, code0_schema()), ("horizontal", 4, univ.Integer()),
                         ("vertical", 5, univ.Integer()), ("compression", 6, univ.Integer()), ("date", 7, date),
                         ("data", 8, univ.OctetString()))

    class Representations(univ.SequenceOf):
        componentType = representation

    version = seq(("generation", 0, univ.Integer()), ("year", 1, univ.Integer()))
    return seq(("version", 0, version), ("representations", 1, Representations()),
               implicit=tag.Tag(tag.tagClassApplication, tag.tagFormatConstructed, 6))


def group_file(group_tag, format_type, biometric_type, subtype, block):
    header = tlv(0xA1, tlv(0x80, b"\x01\x01") + tlv(0x81, bytes([biometric_type])) + tlv(0x82, bytes([subtype])) +
                 tlv(0x87, b"\x01\x01") + tlv(0x88, format_type.to_bytes(2, "big")))
    template = tlv(0x7F60, header + tlv(0x7F2E, tlv(0xA1, block)))
    return tlv(group_tag, tlv(0x7F61, tlv(0x02, b"\x01") + template))


def code0(n, code):
    return cons(n, prim(0, bytes([code])))


def write_finger_and_iris(jp2):
    wsq = open(os.path.join(SAMPLES, "sample.wsq"), "rb").read()
    representation = tlv(0x30, b"".join([code0(0, 1), code0(1, 0), code0(2, 1), prim(3, wsq),
                                        cons(7, integer(0, 500), integer(1, 0))]))
    block = tlv(0x64, cons(0, integer(0, 3), integer(1, 2019)) + cons(1, representation))
    decoded, rest = decoder.decode(block, asn1Spec=finger_block_schema())
    assert rest == b""
    rep = decoded["representations"][0]
    assert bytes(rep["position"]["code"]) == b"\x01" and bytes(rep["format"]["code"]) == b"\x01"
    assert bytes(rep["data"]) == wsq
    assert int(rep["rate"]["samples"]) == 500 and int(rep["rate"]["unit"]) == 0
    with open(os.path.join(OUT, "dg3_39794_4.bin"), "wb") as f:
        f.write(group_file(0x63, 0x0028, 8, 1, block))

    representation = tlv(0x30, b"".join([integer(0, 1), code0(1, 3), integer(2, 8), code0(3, 3), integer(4, 0),
                                        integer(5, 0), integer(6, 1),
                                        cons(7, integer(0, 2024), integer(1, 5), integer(2, 6)), prim(8, jp2)]))
    block = tlv(0x66, cons(0, integer(0, 3), integer(1, 2019)) + cons(1, representation))
    decoded, rest = decoder.decode(block, asn1Spec=iris_block_schema())
    assert rest == b""
    rep = decoded["representations"][0]
    assert int(rep["eye"]) == 1 and int(rep["depth"]) == 8 and bytes(rep["format"]["code"]) == b"\x03"
    assert int(rep["date"]["year"]) == 2024 and bytes(rep["data"]) == jp2
    with open(os.path.join(OUT, "dg4_39794_6.bin"), "wb") as f:
        f.write(group_file(0x76, 0x002C, 16, 1, block))
    return None, representation


def write_fuzz_seeds(face_rep, finger_rep, iris_rep, jpeg):
    out = os.path.join(ROOT, "fuzz", "corpus", "biometric_group_fuzzer")
    os.makedirs(out, exist_ok=True)
    be = lambda v, n: v.to_bytes(n, "big")
    entry = be(20 + 8 + 12 + len(jpeg), 4) + be(1, 2) + bytes([1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + \
        bytes([1, 0x21]) + be(10, 2) + be(20, 2) + be(0, 2) + bytes([1, 0]) + be(24, 2) + be(16, 2) + \
        bytes([1, 2, 0, 0, 0, 0]) + jpeg
    fac = be(14 + len(entry), 4) + be(1, 2) + entry
    view = bytes(20)
    finger = be(0, 2) + be(32 + 14 + len(view), 4) + be(1, 2) + be(31, 2) + bytes([1, 1]) + be(500, 2) * 4 + \
        bytes([8, 0]) + be(0, 2) + be(14 + len(view), 4) + bytes([1, 1, 0, 80, 0]) + be(4, 2) + be(5, 2) + b"\0" + view
    minutiae = be(24 + 12, 4) + be(0x42, 2) + be(400, 2) + be(500, 2) + be(197, 2) * 2 + bytes([1, 0]) + \
        bytes([3, 0x21, 70, 1, 0x45, 0x10, 0x00, 0x20, 0x80, 0x3C]) + be(0, 2)
    image = bytes(range(6))
    eye = bytes([1]) + be(1, 2) + be(1, 2) + bytes([90]) + be(10, 2) + be(2, 2) + be(len(image), 4) + image
    iris = be(45 + len(eye), 4) + be(0x0102, 2) + bytes([1]) + be(45, 2) + be(5, 2) + be(200, 2) + be(2, 2) + \
        be(3, 2) + be(2, 2) + bytes([8, 0]) + bytes(range(16)) + eye
    seeds = {
        "fac_010": bytes([0]) + fac,
        "fir_010": bytes([1]) + finger,
        "fmr_020": bytes([2]) + minutiae,
        "iir_010": bytes([3]) + iris,
        "face_block": bytes([0x80]) + cons(1, face_rep),
        "finger_block": bytes([0x81]) + cons(1, finger_rep),
        "iris_block": bytes([0x83]) + cons(1, iris_rep),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    w, h = 24, 16
    pixels = bytearray()
    for y in range(h):
        for x in range(w):
            pixels += bytes([(x * 10) & 0xFF, (y * 15) & 0xFF, ((x + y) * 6) & 0xFF])
    ppm = os.path.join(OUT, "portrait.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(pixels))
    jpg = os.path.join(OUT, "portrait.jpg")
    with open(jpg, "wb") as f:
        subprocess.run(["cjpeg", "-quality", "90", ppm], stdout=f, check=True)
    with open(os.path.join(OUT, "portrait_djpeg.ppm"), "wb") as f:
        subprocess.run(["djpeg", "-pnm", jpg], stdout=f, check=True)
    jp2 = os.path.join(OUT, "portrait.jp2")
    subprocess.run(["opj_compress", "-n", "2", "-i", ppm, "-o", jp2], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["opj_decompress", "-i", jp2, "-o", os.path.join(OUT, "portrait_opj.ppm")], check=True,
                   stdout=subprocess.DEVNULL)

    image = open(jp2, "rb").read()
    image_info = b"".join([cons(0, prim(0, bytes([3]))), coded(1, 0), cons(7, integer(0, w), integer(1, h))])
    representation = tlv(0x30, b"".join([
        integer(0, 1),
        cons(1, cons(0, cons(0, prim(0, image), cons(1, image_info)))),
        cons(8, coded(0, 2)),
    ]))
    block = tlv(0x65, cons(0, integer(0, 3), integer(1, 2019)) + cons(1, representation))

    # The builder's block read back through a pyasn1 description of the
    # elements it writes; every tag number must land where it is expected.
    decoded, rest = decoder.decode(block, asn1Spec=face_block_schema())
    assert rest == b""
    assert int(decoded["version"]["generation"]) == 3 and int(decoded["version"]["year"]) == 2019
    rep = decoded["representations"][0]
    assert int(rep["id"]) == 1
    ir = rep["image"]["kind"]["twoD"]
    assert bytes(ir["data"]) == image
    info = ir["info"]
    assert bytes(info["format"]["code"]) == bytes([3])
    assert bytes(info["kind"]["coded"]["code"]) == bytes([0])
    assert int(info["size"]["width"]) == w and int(info["size"]["height"]) == h
    assert bytes(rep["metadata"]["gender"]["coded"]["code"]) == bytes([2])

    header = tlv(0xA1, tlv(0x80, b"\x01\x01") + tlv(0x81, b"\x02") + tlv(0x87, b"\x01\x01") + tlv(0x88, b"\x00\x2A"))
    template = tlv(0x7F60, header + tlv(0x7F2E, tlv(0xA1, block)))
    group = tlv(0x75, tlv(0x7F61, tlv(0x02, b"\x01") + template))
    with open(os.path.join(OUT, "dg2_39794_5.bin"), "wb") as f:
        f.write(group)

    finger_rep, iris_rep = write_finger_and_iris(image)
    small_finger = tlv(0x30, b"".join([code0(0, 1), code0(1, 0), code0(2, 1), prim(3, bytes(range(16))),
                                       cons(7, integer(0, 500), integer(1, 0))]))
    write_fuzz_seeds(representation, small_finger, iris_rep, open(jpg, "rb").read())

    for name in ("sample.wsq", "LICENSE"):
        shutil.copyfile(os.path.join(SAMPLES, name), os.path.join(OUT, name if name != "LICENSE" else "LICENSE.wsq"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
