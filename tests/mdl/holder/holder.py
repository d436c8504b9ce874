#!/usr/bin/python3
"""A simulated driving-licence holder (the mdoc side of ISO/IEC 18013-5).

It makes a test IACA and document signer with `openssl`, an issuer-signed
mobile security object (COSE_Sign1 with x5chain, ES256/384/512), the device
engagement and its "mdoc:" text, the session keys, a DeviceResponse with a
deviceMac and the SessionData that carries it. The functions below are
validated on the Annex D values (test_holder.py) before the fixtures are
trusted.

Remake the fixtures of tests/data/mdl/holder/ with:
    /usr/bin/python3 tests/mdl/holder/holder.py tests/data/mdl/holder
"""

import base64
import datetime
import hashlib
import hmac
import io
import json
import os
import subprocess
import sys
import tempfile
import uuid

import cbor2
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, load_pem_private_key
from cryptography.x509.oid import NameOID

CURVES = {
    # name: (cryptography curve, COSE crv, openssl name, byte length)
    "P-256": (ec.SECP256R1, 1, "prime256v1", 32),
    "P-384": (ec.SECP384R1, 2, "secp384r1", 48),
    "P-521": (ec.SECP521R1, 3, "secp521r1", 66),
    "brainpoolP256r1": (ec.BrainpoolP256R1, 256, "brainpoolP256r1", 32),
}
ALGS = {"ES256": (-7, hashes.SHA256), "ES384": (-35, hashes.SHA384), "ES512": (-36, hashes.SHA512)}
READER_IV = bytes(11) + b"\x01"
DEVICE_IV = bytes(7) + b"\x01" + bytes(3) + b"\x01"
NAME_SPACE = "org.iso.18013.5.1"
DOC_TYPE = "org.iso.18013.5.1.mDL"


def wrap(encoded):
    return cbor2.CBORTag(24, encoded)


def cose_key(public_key, curve):
    _, crv, _, size = CURVES[curve]
    numbers = public_key.public_numbers()
    return {1: 2, -1: crv, -2: numbers.x.to_bytes(size, "big"), -3: numbers.y.to_bytes(size, "big")}


def public_from_cose(key):
    curve = next(name for name, value in CURVES.items() if value[1] == key[-1])
    numbers = ec.EllipticCurvePublicNumbers(int.from_bytes(key[-2], "big"), int.from_bytes(key[-3], "big"),
                                            CURVES[curve][0]())
    return numbers.public_key(), curve


def private_from_scalar(d, curve):
    return ec.derive_private_key(int.from_bytes(d, "big"), CURVES[curve][0]())


def hkdf(ikm, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(ikm)


def session_keys(private_key, peer_public, transcript_bytes):
    """SKReader and SKDevice of a session from either side's private key."""
    z = private_key.exchange(ec.ECDH(), peer_public)
    salt = hashlib.sha256(transcript_bytes).digest()
    return hkdf(z, salt, b"SKReader"), hkdf(z, salt, b"SKDevice")


def session_transcript(engagement, e_reader_key_bytes, handover=None):
    return [wrap(engagement), wrap(e_reader_key_bytes), handover]


def open_session_establishment(establishment, sk_reader, counter=1):
    message = cbor2.loads(establishment)
    iv = bytes(8) + counter.to_bytes(4, "big")
    return AESGCM(sk_reader).decrypt(iv, message["data"], b"")


def seal_session_data(device_response, sk_device, counter=1):
    iv = bytes(7) + b"\x01" + counter.to_bytes(4, "big")
    return cbor2.dumps({"data": AESGCM(sk_device).encrypt(iv, device_response, b"")})


def device_mac(transcript, doc_type, device_name_spaces_bytes, device_private, reader_public, alg=5):
    """The deviceMac tag: HMAC-SHA-256 under EMacKey over MAC_structure."""
    transcript_bytes = cbor2.dumps(wrap(cbor2.dumps(transcript)))
    z = device_private.exchange(ec.ECDH(), reader_public)
    key = hkdf(z, hashlib.sha256(transcript_bytes).digest(), b"EMacKey")
    authentication = ["DeviceAuthentication", transcript, doc_type, device_name_spaces_bytes]
    protected = cbor2.dumps({1: alg})
    structure = ["MAC0", protected, b"", cbor2.dumps(wrap(cbor2.dumps(authentication)))]
    return protected, hmac.new(key, cbor2.dumps(structure), hashlib.sha256).digest()


def raw_signature(der, size):
    r, s = decode_dss_signature(der)
    return r.to_bytes(size, "big") + s.to_bytes(size, "big")


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificates(folder, curve, name):
    """A self-signed IACA and a document signer it issues, both on the curve."""
    ossl = CURVES[curve][2]
    paths = {k: os.path.join(folder, k) for k in ("iaca.key", "iaca.pem", "ds.key", "ds.csr", "ds.pem", "ext.cnf")}
    with open(paths["ext.cnf"], "w") as f:
        f.write("[iaca]\nbasicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
                "subjectKeyIdentifier=hash\n"
                "[ds]\nkeyUsage=critical,digitalSignature\nsubjectKeyIdentifier=hash\n"
                "authorityKeyIdentifier=keyid:always\n")
    for key in ("iaca.key", "ds.key"):
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", f"ec_paramgen_curve:{ossl}", "-out", paths[key])
    digest = {32: "-sha256", 48: "-sha384", 66: "-sha512"}[CURVES[curve][3]]
    openssl("req", "-new", "-x509", "-key", paths["iaca.key"], "-out", paths["iaca.pem"], "-days", "3650", digest,
            "-subj", f"/C=UT/CN=Test IACA {name}", "-config", paths["ext.cnf"], "-extensions", "iaca")
    openssl("req", "-new", "-key", paths["ds.key"], "-out", paths["ds.csr"], "-subj", f"/C=UT/CN=Test DS {name}")
    openssl("x509", "-req", "-in", paths["ds.csr"], "-CA", paths["iaca.pem"], "-CAkey", paths["iaca.key"],
            "-CAcreateserial", "-out", paths["ds.pem"], "-days", "3650", digest, "-extfile", paths["ext.cnf"],
            "-extensions", "ds")
    der = {}
    for which in ("iaca", "ds"):
        out = subprocess.run(["openssl", "x509", "-in", paths[f"{which}.pem"], "-outform", "DER"], check=True,
                             capture_output=True).stdout
        der[which] = out
    with open(paths["ds.key"], "rb") as f:
        ds_key = load_pem_private_key(f.read(), None)
    return der["iaca"], der["ds"], ds_key


def forge_signer(iaca_der, curve, name):
    """An attacker's document signer: it names the IACA as its issuer (the
    IACA's subject and key identifier) but is signed with the attacker's own
    key, which is also the key it certifies and so signs the MSO."""
    iaca = x509.load_der_x509_certificate(iaca_der)
    attacker = ec.generate_private_key(CURVES[curve][0]())
    iaca_key_id = iaca.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
    digest = {32: hashes.SHA256, 48: hashes.SHA384, 66: hashes.SHA512}[CURVES[curve][3]]
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    usage = x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=False, crl_sign=False,
                          encipher_only=False, decipher_only=False)
    certificate = (
        x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "UT"),
                                 x509.NameAttribute(NameOID.COMMON_NAME, f"Test DS {name}")]))
        .issuer_name(iaca.subject)
        .public_key(attacker.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now)
        .not_valid_after(now + datetime.timedelta(days=3650))
        .add_extension(usage, critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(attacker.public_key()), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier(iaca_key_id, None, None), critical=False)
        .sign(attacker, digest())
    )
    return certificate.public_bytes(Encoding.DER), attacker


def portrait_jpeg():
    """A small grey JPEG portrait made with ImageMagick."""
    return subprocess.run(["convert", "-size", "48x64", "gradient:gray20-gray80", "jpeg:-"], check=True,
                          capture_output=True).stdout


def issuer_signed(elements, ds_key, ds_der, alg, device_public, device_curve, signed):
    """IssuerSigned: the items, their digests in the MSO and the COSE_Sign1."""
    items = []
    digests = {}
    for digest_id, (identifier, value) in enumerate(elements):
        item = cbor2.dumps({"digestID": digest_id, "random": os.urandom(16), "elementIdentifier": identifier,
                            "elementValue": value})
        items.append(wrap(item))
        digests[digest_id] = hashlib.sha256(cbor2.dumps(wrap(item))).digest()
    stamp = lambda t: cbor2.CBORTag(0, t.strftime("%Y-%m-%dT%H:%M:%SZ"))
    mso = {
        "version": "1.0",
        "digestAlgorithm": "SHA-256",
        "valueDigests": {NAME_SPACE: digests},
        "deviceKeyInfo": {"deviceKey": cose_key(device_public, device_curve)},
        "docType": DOC_TYPE,
        "validityInfo": {"signed": stamp(signed), "validFrom": stamp(signed),
                         "validUntil": stamp(signed + datetime.timedelta(days=365 * 5))},
    }
    payload = cbor2.dumps(wrap(cbor2.dumps(mso)))
    alg_id, digest = ALGS[alg]
    protected = cbor2.dumps({1: alg_id})
    structure = cbor2.dumps(["Signature1", protected, b"", payload])
    size = (ds_key.curve.key_size + 7) // 8
    signature = raw_signature(ds_key.sign(structure, ec.ECDSA(digest())), size)
    return {"nameSpaces": {NAME_SPACE: items}, "issuerAuth": [protected, {33: ds_der}, payload, signature]}


def sample_elements():
    date = lambda text: cbor2.CBORTag(1004, text)
    return [
        ("family_name", "Mustermann"),
        ("given_name", "Erika"),
        ("birth_date", date("1965-05-01")),
        ("issue_date", date("2024-03-15")),
        ("expiry_date", date("2034-03-14")),
        ("issuing_country", "UT"),
        ("document_number", "UT1234567"),
        ("portrait", portrait_jpeg()),
        ("driving_privileges", [
            {"vehicle_category_code": "A", "issue_date": date("2018-08-09"), "expiry_date": date("2028-09-01")},
            {"vehicle_category_code": "B", "issue_date": date("2017-02-23"),
             "codes": [{"code": "01", "sign": "<", "value": "3500"}, {"code": "78"}]},
        ]),
        ("sex", 2),
        ("age_over_18", True),
        ("age_over_65", False),
        ("height", 170),
    ]


def make_fixture(folder, name, device_curve, alg, issuer_curve, ble_server=False, forged_signer=False):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        iaca_der, ds_der, ds_key = make_certificates(work, issuer_curve, name)
    if forged_signer:
        ds_der, ds_key = forge_signer(iaca_der, issuer_curve, name)
    device_curve_class = CURVES[device_curve][0]
    e_device = ec.generate_private_key(device_curve_class())
    static_device = ec.generate_private_key(device_curve_class())
    e_reader = ec.generate_private_key(device_curve_class())
    e_device_key_bytes = cbor2.dumps(cose_key(e_device.public_key(), device_curve))
    service_uuid = os.urandom(16)
    # The device as peripheral server (reached by the reader as central
    # client) or as central client only.
    ble_options = {0: True, 1: False, 10: service_uuid} if ble_server else {0: False, 1: True, 11: service_uuid}
    engagement = cbor2.dumps({0: "1.0", 1: [1, wrap(e_device_key_bytes)], 2: [[2, 1, ble_options]]})
    e_reader_key_bytes = cbor2.dumps(cose_key(e_reader.public_key(), device_curve))
    transcript = session_transcript(engagement, e_reader_key_bytes)
    transcript_bytes = cbor2.dumps(wrap(cbor2.dumps(transcript)))
    _, sk_device = session_keys(e_device, e_reader.public_key(), transcript_bytes)

    signed = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) + datetime.timedelta(hours=1)
    issuer = issuer_signed(sample_elements(), ds_key, ds_der, alg, static_device.public_key(), device_curve, signed)
    device_name_spaces = wrap(cbor2.dumps({}))
    protected, tag = device_mac(transcript, DOC_TYPE, device_name_spaces, static_device, e_reader.public_key())
    response = cbor2.dumps({"version": "1.0", "documents": [{
        "docType": DOC_TYPE, "issuerSigned": issuer,
        "deviceSigned": {"nameSpaces": device_name_spaces, "deviceAuth": {"deviceMac": [protected, {}, None, tag]}},
    }], "status": 0})
    session_data = seal_session_data(response, sk_device)

    size = CURVES[device_curve][3]
    files = {
        "engagement.cbor": engagement,
        "session_data.cbor": session_data,
        "device_response.cbor": response,
        "iaca.der": iaca_der,
        "ds.der": ds_der,
    }
    for file, data in files.items():
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "mdoc.txt"), "w") as f:
        f.write("mdoc:" + base64.urlsafe_b64encode(engagement).decode().rstrip("=") + "\n")
    manifest = {
        "curve": device_curve,
        "serviceUUID": str(uuid.UUID(bytes=service_uuid)),
        "alg": alg,
        "readerKeyD": e_reader.private_numbers().private_value.to_bytes(size, "big").hex(),
        "signed": signed.strftime("%Y-%m-%dT%H:%M:%SZ"),
        "checkedAt": (signed + datetime.timedelta(days=1)).strftime("%Y-%m-%dT%H:%M:%SZ"),
    }
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")


FIXTURES = [
    ("p256-es256", "P-256", "ES256", "P-256"),
    ("p384-es384", "P-384", "ES384", "P-384"),
    ("p521-es512", "P-521", "ES512", "P-521"),
    ("brainpool-es256", "brainpoolP256r1", "ES256", "P-256"),
    ("p256-ble-server", "P-256", "ES256", "P-256", True),
    ("p256-forged-signer", "P-256", "ES256", "P-256", False, True),
]


def main(out):
    for fixture in FIXTURES:
        make_fixture(os.path.join(out, fixture[0]), *fixture)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/mdl/holder")
