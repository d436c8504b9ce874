#!/usr/bin/python3
"""A driving-licence holder's device on vsmartcard's virtual reader: the
Type 4 Tag of nfc_tag_card.py serving a static Handover Select of its own
(the DeviceEngagement record and an NFC carrier record), and the mdoc
application (A0 00 00 02 48 04 00) that answers a SessionEstablishment sent
in ENVELOPE commands with its SessionData, fetched by GET RESPONSE.

The holder runs live: every selection of the NDEF application makes a new
ephemeral device key and engagement; every SessionEstablishment gives new
session keys over the NFC transcript [DeviceEngagementBytes, EReaderKeyBytes,
[Handover Select, null]] and a device MAC over it. The issuer (a test IACA
and document signer made at start with python3-cryptography, valid from the
day before) signs the mobile security object once; a response discloses the
requested elements only.

  mdl_holder_card.py PORT FOLDER APDU_LOG [CMD_MAX RESP_MAX]

Writes FOLDER/iaca.der (the issuing authority a reader must trust) and
FOLDER/card.json (the carrier's lengths). Before each response it reads
FOLDER/mode: "wrong-mac" flips one bit of the device MAC.
"""
import datetime
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "mdl", "holder"))
from nfc_tag_card import Type4TagOS, VirtualICC  # noqa: E402

import cbor2  # noqa: E402
from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402
from cryptography.x509.oid import NameOID  # noqa: E402

import holder  # noqa: E402

MDOC_AID = bytes.fromhex("A0000002480400")
CURVE = "P-256"


def ndef_record(tnf, record_type, payload, record_id=b"", first=False, last=False):
    """One NDEF record; the short form when the payload fits a byte."""
    short = len(payload) < 256
    header = tnf | (0x80 if first else 0) | (0x40 if last else 0) | (0x10 if short else 0) | (0x08 if record_id else 0)
    out = bytes([header, len(record_type)])
    out += bytes([len(payload)]) if short else len(payload).to_bytes(4, "big")
    if record_id:
        out += bytes([len(record_id)])
    return out + record_type + record_id + payload


def handover_select(engagement, cmd_max, resp_max):
    """Hs with one alternative carrier (NFC, the engagement as auxiliary
    data), the NFC carrier record and the DeviceEngagement record."""
    carrier = b"\x01"  # version 1
    for kind, value in ((0x01, cmd_max), (0x02, resp_max)):
        data = value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big")
        carrier += bytes([1 + len(data), kind]) + data
    ac = bytes([0x01, 3]) + b"nfc" + bytes([1, 4]) + b"mdoc"
    hs = b"\x15" + ndef_record(0x01, b"ac", ac, first=True, last=True)
    return (ndef_record(0x01, b"Hs", hs, first=True) +
            ndef_record(0x04, b"iso.org:18013:nfc", carrier, b"nfc") +
            ndef_record(0x04, b"iso.org:18013:deviceengagement", engagement, b"mdoc", last=True))


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "UT"), x509.NameAttribute(NameOID.COMMON_NAME, text)])


def certificates(now):
    """A self-signed IACA and a document signer it issues, valid from the
    day before."""
    iaca_key = ec.generate_private_key(ec.SECP256R1())
    ds_key = ec.generate_private_key(ec.SECP256R1())
    start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=365)
    iaca_ski = x509.SubjectKeyIdentifier.from_public_key(iaca_key.public_key())
    iaca = (x509.CertificateBuilder().subject_name(name("Test IACA card")).issuer_name(name("Test IACA card"))
            .public_key(iaca_key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
            .add_extension(iaca_ski, critical=False)
            .sign(iaca_key, hashes.SHA256()))
    ds = (x509.CertificateBuilder().subject_name(name("Test DS card")).issuer_name(name("Test IACA card"))
          .public_key(ds_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(start).not_valid_after(end)
          .add_extension(x509.KeyUsage(True, False, False, False, False, False, False, False, False), critical=True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(ds_key.public_key()), critical=False)
          .add_extension(x509.AuthorityKeyIdentifier.from_issuer_subject_key_identifier(iaca_ski), critical=False)
          .sign(iaca_key, hashes.SHA256()))
    der = serialization.Encoding.DER
    return iaca.public_bytes(der), ds.public_bytes(der), ds_key


def ber_length(n):
    if n < 0x80:
        return bytes([n])
    size = (n.bit_length() + 7) // 8
    return bytes([0x80 + size]) + n.to_bytes(size, "big")


def remaining_status(left):
    if left == 0:
        return b"\x90\x00"
    return bytes([0x61, left if left < 256 else 0])


class HolderCardOS(Type4TagOS):
    def __init__(self, folder, log, mle, cmd_max, resp_max):
        self.folder = folder
        self.cmd_max, self.resp_max = cmd_max, resp_max
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        iaca_der, ds_der, ds_key = certificates(now)
        self.static_device = ec.generate_private_key(ec.SECP256R1())
        self.issuer = holder.issuer_signed(holder.sample_elements(), ds_key, ds_der, "ES256",
                                           self.static_device.public_key(), CURVE, now - datetime.timedelta(minutes=1))
        with open(os.path.join(folder, "iaca.der"), "wb") as f:
            f.write(iaca_der)
        with open(os.path.join(folder, "card.json"), "w") as f:
            json.dump({"cmdMaxLength": cmd_max, "respMaxLength": resp_max}, f)
        self.mdoc = False
        self.envelope = b""
        self.pending = b""
        super().__init__(self.engage(), log, mle)

    def engage(self):
        """A new ephemeral device key and the Handover Select naming it."""
        self.e_device = ec.generate_private_key(ec.SECP256R1())
        key_bytes = cbor2.dumps(holder.cose_key(self.e_device.public_key(), CURVE))
        self.engagement = cbor2.dumps({0: "1.0", 1: [1, holder.wrap(key_bytes)]})
        self.hs = handover_select(self.engagement, self.cmd_max, self.resp_max)
        return self.hs

    def mode(self):
        try:
            with open(os.path.join(self.folder, "mode")) as f:
                return f.read().strip()
        except OSError:
            return ""

    def respond(self, establishment_bytes):
        """SessionData for a SessionEstablishment."""
        establishment = cbor2.loads(establishment_bytes)
        e_reader_key_bytes = establishment["eReaderKey"].value
        reader_public, _ = holder.public_from_cose(cbor2.loads(e_reader_key_bytes))
        transcript = holder.session_transcript(self.engagement, e_reader_key_bytes, [self.hs, None])
        transcript_bytes = cbor2.dumps(holder.wrap(cbor2.dumps(transcript)))
        sk_reader, sk_device = holder.session_keys(self.e_device, reader_public, transcript_bytes)
        try:
            request = cbor2.loads(holder.open_session_establishment(establishment_bytes, sk_reader))
        except Exception:  # noqa: BLE001 - any failure to open is a session encryption error
            return cbor2.dumps({"status": 10})
        wanted = set()
        for doc_request in request.get("docRequests", []):
            items = cbor2.loads(doc_request["itemsRequest"].value)
            if items.get("docType") == holder.DOC_TYPE:
                wanted.update(items.get("nameSpaces", {}).get(holder.NAME_SPACE, {}).keys())
        disclosed = [item for item in self.issuer["nameSpaces"][holder.NAME_SPACE]
                     if cbor2.loads(item.value)["elementIdentifier"] in wanted]
        device_name_spaces = holder.wrap(cbor2.dumps({}))
        protected, tag = holder.device_mac(transcript, holder.DOC_TYPE, device_name_spaces, self.static_device,
                                           reader_public)
        if self.mode() == "wrong-mac":
            tag = tag[:5] + bytes([tag[5] ^ 0x80]) + tag[6:]
        documents = []
        if disclosed:
            documents.append({
                "docType": holder.DOC_TYPE,
                "issuerSigned": {"nameSpaces": {holder.NAME_SPACE: disclosed}, "issuerAuth": self.issuer["issuerAuth"]},
                "deviceSigned": {"nameSpaces": device_name_spaces,
                                 "deviceAuth": {"deviceMac": [protected, {}, None, tag]}},
            })
        response = cbor2.dumps({"version": "1.0", "documents": documents, "status": 0})
        return holder.seal_session_data(response, sk_device)

    def send_pending(self, le):
        part, self.pending = self.pending[:le], self.pending[le:]
        return part + remaining_status(len(self.pending))

    def answer(self, msg):
        if len(msg) < 4:
            return b"\x67\x00"
        cla, ins, p1 = msg[0], msg[1], msg[2]
        if ins == 0xA4 and p1 == 0x04:
            lc = msg[4] if len(msg) > 4 else 0
            aid = msg[5:5 + lc]
            self.mdoc = aid == MDOC_AID
            self.envelope, self.pending = b"", b""
            if self.mdoc:
                self.application = False
                return b"\x90\x00"
            answer = super().answer(msg)
            if self.application:
                self.serve(self.engage())
            return answer
        if not self.mdoc:
            return super().answer(msg)
        if ins == 0xC3:
            # Short Lc only; a data field longer than the carrier allows is refused.
            if len(msg) < 5 or len(msg) < 5 + msg[4] or len(msg) > 5 + msg[4] + 1 or msg[4] > self.cmd_max:
                return b"\x67\x00"
            lc = msg[4]
            self.envelope += msg[5:5 + lc]
            if cla & 0x10:
                return b"\x90\x00"
            data, self.envelope = self.envelope, b""
            if len(data) < 4 or data[0] != 0x53 or data[1] != 0x82 or int.from_bytes(data[2:4], "big") != len(data) - 4:
                return b"\x6A\x80"
            session_data = self.respond(data[4:])
            self.pending = b"\x53" + ber_length(len(session_data)) + session_data
            le = (msg[5 + lc] or 256) if len(msg) == 6 + lc else 0
            return self.send_pending(le)
        if ins == 0xC0 and self.pending:
            if len(msg) == 5:
                le = msg[4] or 256
            elif len(msg) == 7 and msg[4] == 0:
                le = int.from_bytes(msg[5:7], "big") or 65536
            else:
                return b"\x67\x00"
            return self.send_pending(min(le, self.resp_max))
        return b"\x6D\x00"


def main():
    port = int(sys.argv[1])
    folder = sys.argv[2]
    log = open(sys.argv[3], "w")
    cmd_max = int(sys.argv[4]) if len(sys.argv) > 4 else 255
    resp_max = int(sys.argv[5]) if len(sys.argv) > 5 else 1024
    icc = VirtualICC(None, "iso7816", "127.0.0.1", port)
    icc.os = HolderCardOS(folder, log, 0xFF, cmd_max, resp_max)
    icc.run()


if __name__ == "__main__":
    main()
