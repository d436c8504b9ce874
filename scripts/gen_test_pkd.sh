#!/usr/bin/env bash
# Makes the test folders of the chip certificate stores:
#   PA/   a CSCA of the old key, the CSCA of the new key, the link
#         certificate (new key signed by the old one), a document signer, an
#         expired document signer, a master-list signer and a master list
#         (CMS SignedData, eContentType 2.23.136.1.1.2) of both CSCAs signed
#         by that list signer;
#   EAC/  a CVCA, a domestic DV and an inspection system (CV certificates
#         made with openpace's cvc-create) with the inspection system's key.
# Keys are generated fresh each run; the fictitious state is "UT".
#   gen_test_pkd.sh OUT_DIR
set -euo pipefail
mkdir -p "$1/PA" "$1/EAC"; out="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ext() {  # file, basicConstraints, keyUsage [, extra line]
  printf 'basicConstraints=critical,%s\nkeyUsage=critical,%s\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n%s\n' \
    "$2" "$3" "${4:-}" > "$1"
}
# CA-signed certificate with validity dates of our choice (openssl x509 takes
# -not_before/-not_after only from 3.4 on, so a throw-away CA database is used).
issue() {  # csr, issuer cert, issuer key, extfile, start, end, out
  mkdir -p ca/new; : > ca/index.txt; [ -f ca/serial ] || echo 1000 > ca/serial
  cat > ca/ca.cnf <<CNF
[ca]
default_ca = this
[this]
dir = $work/ca
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
policy = anything
default_md = sha256
unique_subject = no
copy_extensions = none
[anything]
countryName = optional
commonName = optional
serialNumber = optional
CNF
  openssl ca -batch -notext -config ca/ca.cnf -in "$1" -cert "$2" -keyfile "$3" -extfile "$4" \
    -startdate "$5" -enddate "$6" -out "$7.pem" 2>/dev/null
  openssl x509 -in "$7.pem" -outform DER -out "$7"
}

ext ca.ext "CA:true,pathlen:0" "keyCertSign,cRLSign"
ext ds.ext "CA:false" "digitalSignature"
ext mls.ext "CA:false" "digitalSignature" "extendedKeyUsage=2.23.136.1.1.3"

# The old CSCA (self-signed) and the new key with its own self-signed CSCA.
key csca_old.key
openssl req -new -x509 -key csca_old.key -subj "/C=UT/CN=CSCA UT/serialNumber=001" -days 3650 \
  -addext "basicConstraints=critical,CA:true,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out csca_old.pem
key csca_new.key
openssl req -new -x509 -key csca_new.key -subj "/C=UT/CN=CSCA UT/serialNumber=002" -days 3650 \
  -addext "basicConstraints=critical,CA:true,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out csca_new.pem
# The link certificate: the new CSCA's subject and key, issued by the old one.
openssl req -new -key csca_new.key -subj "/C=UT/CN=CSCA UT/serialNumber=002" -out link.csr
issue link.csr csca_old.pem csca_old.key ca.ext 20240101000000Z 20340101000000Z link.der

key ds.key; openssl req -new -key ds.key -subj "/C=UT/CN=DS UT 1" -out ds.csr
issue ds.csr csca_new.pem csca_new.key ds.ext 20250101000000Z 20351231000000Z ds.der
key ds_old.key; openssl req -new -key ds_old.key -subj "/C=UT/CN=DS UT 0" -out ds_old.csr
issue ds_old.csr csca_old.pem csca_old.key ds.ext 20150101000000Z 20200101000000Z ds_expired.der
key mls.key; openssl req -new -key mls.key -subj "/C=UT/CN=MLS UT" -out mls.csr
issue mls.csr csca_new.pem csca_new.key mls.ext 20250101000000Z 20351231000000Z mls.der

for c in csca_old csca_new; do openssl x509 -in "$c.pem" -outform DER -out "$c.der"; done
# CscaMasterList ::= SEQUENCE { version INTEGER (0), certList SET OF Certificate }
python3 - csca_old.der csca_new.der link.der ml_body.der <<'PY'
import sys
def length(n):
    if n < 0x80: return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b
def tlv(tag, body): return bytes([tag]) + length(len(body)) + body
certs = [open(f, "rb").read() for f in sys.argv[1:4]]
certs.sort()  # DER SET OF: ascending order
body = tlv(0x30, bytes([0x02, 0x01, 0x00]) + tlv(0x31, b"".join(certs)))
open(sys.argv[4], "wb").write(body)
PY
openssl x509 -in mls.der -inform DER -out mls.pem
openssl cms -sign -in ml_body.der -binary -nodetach -outform DER -out masterlist.ml \
  -signer mls.pem -inkey mls.key -econtent_type 2.23.136.1.1.2 -md sha256
cp csca_old.der csca_new.der link.der ds.der ds_expired.der mls.der masterlist.ml "$out/PA/"

# EAC: CVCA (self-signed), domestic DV, inspection system.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1 -out cvca.pem 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in cvca.pem -outform DER -out cvca.pkcs8
cvc-create --role=cvca --type=is --chr=UTCVCA00001 --expires=351231 --sign-with=cvca.pkcs8 \
  --scheme=ECDSA_SHA_256 --out-cert=cvca.cvcert >/dev/null
cvc-create --role=dv_domestic --chr=UTDV000001 --expires=351231 --sign-with=cvca.pkcs8 \
  --sign-as=cvca.cvcert --scheme=ECDSA_SHA_256 --out-cert=dv.cvcert --out-key=dv.pkcs8 >/dev/null
cvc-create --role=terminal --chr=UTIS000001 --expires=351231 --sign-with=dv.pkcs8 --sign-as=dv.cvcert \
  --scheme=ECDSA_SHA_256 --out-cert=is.cvcert --out-key=is.pkcs8 >/dev/null
cp cvca.cvcert dv.cvcert is.cvcert is.pkcs8 "$out/EAC/"
echo "test PKD folders written to $out"
