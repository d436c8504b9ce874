#!/usr/bin/python3
"""A local issuer web service for the licence reader's server retrieval, on a
free port of 127.0.0.1 over TLS.

Usage: mdl_web_service.py OUTDIR SERVER_CERT SERVER_KEY

Makes a test issuing authority (IACA) and document signers with
python3-cryptography, writes the authority to OUTDIR/trusted/iaca.pem and
another authority the reader does not trust to OUTDIR/other_iaca.pem, prints
"PORT <n>" and answers every POST with signed documents made with
python3-jwt. The request body's "token" chooses the answer:
  good       one ES256 token by a signer of the IACA, x5c [signer]
  es384      one ES384 token on P-384, x5c [signer]
  chain      x5c [signer, intermediate] under the IACA
  two        two good tokens
  empty      no documents
  untrusted  signed by a signer of the other authority
  hmac       HS256 ("x5c" given)
  none       alg "none"
  tampered   a good token whose payload was changed after signing
  wrongkey   signed by a key other than the x5c certificate's
  notjson    a body that is not JSON
  noversion  an answer without "version"
The payload of a document is {"docType", "request": the first docRequest}.
Serves until its standard input closes or 120 s have passed.
"""
import base64
import datetime
import http.server
import json
import os
import ssl
import sys
import threading

import jwt
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

NOW = datetime.datetime.utcnow()


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text), x509.NameAttribute(NameOID.COUNTRY_NAME, "UT")])


def certificate(subject, key, issuer, issuer_key, ca):
    builder = (x509.CertificateBuilder().subject_name(name(subject)).issuer_name(name(issuer))
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(NOW - datetime.timedelta(days=1)).not_valid_after(NOW + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    return builder.sign(issuer_key, hashes.SHA256())


def der64(cert):
    return base64.b64encode(cert.public_bytes(serialization.Encoding.DER)).decode()


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def make_authorities(out):
    iaca_key = ec.generate_private_key(ec.SECP256R1())
    iaca = certificate("Test IACA", iaca_key, "Test IACA", iaca_key, True)
    other_key = ec.generate_private_key(ec.SECP256R1())
    other = certificate("Other IACA", other_key, "Other IACA", other_key, True)
    os.makedirs(os.path.join(out, "trusted"), exist_ok=True)
    with open(os.path.join(out, "trusted", "iaca.pem"), "wb") as f:
        f.write(pem(iaca))
    with open(os.path.join(out, "other_iaca.pem"), "wb") as f:
        f.write(pem(other))
    signers = {}
    key = ec.generate_private_key(ec.SECP256R1())
    signers["good"] = (key, [certificate("Test Signer", key, "Test IACA", iaca_key, False)])
    key = ec.generate_private_key(ec.SECP384R1())
    signers["es384"] = (key, [certificate("Test Signer 384", key, "Test IACA", iaca_key, False)])
    middle_key = ec.generate_private_key(ec.SECP256R1())
    middle = certificate("Test Intermediate", middle_key, "Test IACA", iaca_key, True)
    key = ec.generate_private_key(ec.SECP256R1())
    signers["chain"] = (key, [certificate("Test Chained Signer", key, "Test Intermediate", middle_key, False), middle])
    key = ec.generate_private_key(ec.SECP256R1())
    signers["untrusted"] = (key, [certificate("Other Signer", key, "Other IACA", other_key, False)])
    return signers


def documents(kind, request, signers):
    payload = {"docType": "org.iso.18013.5.1.mDL", "request": request}
    good_key, good_chain = signers["good"]
    headers = {"x5c": [der64(c) for c in good_chain]}
    if kind in ("good", "two"):
        token = jwt.encode(payload, good_key, algorithm="ES256", headers=headers)
        return [token] * (2 if kind == "two" else 1)
    if kind in ("es384", "chain", "untrusted"):
        key, chain = signers[kind]
        return [jwt.encode(payload, key, algorithm="ES384" if kind == "es384" else "ES256",
                           headers={"x5c": [der64(c) for c in chain]})]
    if kind == "hmac":
        return [jwt.encode(payload, "shared secret", algorithm="HS256", headers=headers)]
    if kind == "none":
        return [jwt.encode(payload, None, algorithm="none", headers=headers)]
    if kind == "tampered":
        head, _, signature = jwt.encode(payload, good_key, algorithm="ES256", headers=headers).split(".")
        changed = base64.urlsafe_b64encode(json.dumps({"docType": "changed"}).encode()).decode().rstrip("=")
        return [head + "." + changed + "." + signature]
    if kind == "wrongkey":
        return [jwt.encode(payload, ec.generate_private_key(ec.SECP256R1()), algorithm="ES256", headers=headers)]
    return []


def main():
    out, cert, key = sys.argv[1:4]
    signers = make_authorities(out)

    class Service(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = json.loads(self.rfile.read(length) or b"{}")
            kind = body.get("token", "")
            if kind == "notjson":
                answer = b"this is not JSON"
            elif kind == "noversion":
                answer = json.dumps({"documents": []}).encode()
            else:
                answer = json.dumps({"version": body.get("version"),
                                     "documents": documents(kind, body.get("docRequests", [None])[0], signers)}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    threading.Timer(120, lambda: os._exit(0)).start()
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
