#!/usr/bin/env bash
# Makes EF.SOD of the synthetic passport: a test CSCA signs a document
# signer, the LDS Security Object (SHA-256 hashes of DG1-DG3) is written
# with `openssl asn1parse -genconf` and signed as CMS SignedData with the
# eContentType 2.23.136.1.1.1.
#   gen_synthetic_sod.sh BUILD_DIR OUT_DIR
set -euo pipefail
build="$1"; out="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
"$build/bin/tavrin-chipemu" --dump "$work"

openssl ecparam -name prime256v1 -genkey -noout -out "$work/csca.key"
openssl req -new -x509 -key "$work/csca.key" -subj "/C=UT/O=Synthetic/CN=Test CSCA" -days 3650 \
  -sha256 -out "$out/csca.pem" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/ds.key"
openssl req -new -key "$work/ds.key" -subj "/C=UT/O=Synthetic/CN=Test Document Signer" -out "$work/ds.csr"
printf 'keyUsage=critical,digitalSignature\n' > "$work/ds.ext"
openssl x509 -req -in "$work/ds.csr" -CA "$out/csca.pem" -CAkey "$work/csca.key" -CAcreateserial -CAserial "$work/csca.srl" \
  -days 1825 -sha256 -extfile "$work/ds.ext" -out "$out/ds.pem" 2>/dev/null

hash() { openssl dgst -sha256 -binary "$1" | od -An -tx1 | tr -d ' \n'; }
cat > "$work/lds.cnf" <<CNF
asn1=SEQUENCE:ldsso
[ldsso]
version=INTEGER:0
hashAlgorithm=SEQUENCE:alg
dataGroupHashValues=SEQUENCE:hashes
[alg]
algorithm=OID:2.16.840.1.101.3.4.2.1
[hashes]
dg1=SEQUENCE:dg1
dg2=SEQUENCE:dg2
dg3=SEQUENCE:dg3
[dg1]
number=INTEGER:1
hash=FORMAT:HEX,OCTETSTRING:$(hash "$work/DG1.bin")
[dg2]
number=INTEGER:2
hash=FORMAT:HEX,OCTETSTRING:$(hash "$work/DG2.bin")
[dg3]
number=INTEGER:3
hash=FORMAT:HEX,OCTETSTRING:$(hash "$work/DG3.bin")
CNF
openssl asn1parse -genconf "$work/lds.cnf" -out "$work/lds.der" >/dev/null
openssl cms -sign -binary -nodetach -in "$work/lds.der" -signer "$out/ds.pem" -inkey "$work/ds.key" \
  -md sha256 -econtent_type 2.23.136.1.1.1 -outform DER -out "$work/sod.der"
# EF.SOD is the ContentInfo under the application tag 0x77.
/usr/bin/python3 - "$work/sod.der" "$out/EF_SOD.bin" <<'PY'
import sys
body = open(sys.argv[1], "rb").read()
n = len(body)
length = bytes([n]) if n < 0x80 else (bytes([0x81, n]) if n < 0x100 else bytes([0x82, n >> 8, n & 0xFF]))
open(sys.argv[2], "wb").write(b"\x77" + length + body)
PY
echo "EF.SOD written to $out"
