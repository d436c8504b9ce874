#!/bin/sh
# Makes the revocation list of the chip result description tests with the
# openssl command line: a fresh self-signed P-256 CSCA and a CRL of three
# entries signed by it, the second entry with a reason code (an entry
# extension). Keys are made fresh each run and discarded.
# Usage: scripts/gen_chip_result_pki.sh tests/data/pki/results
set -eu
out=${1:?output folder}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl ecparam -name prime256v1 -genkey -noout -out "$work/csca.key"
openssl req -new -x509 -key "$work/csca.key" -sha256 -days 3650 -subj "/C=UT/O=Synthetic/CN=Results CSCA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" -outform DER -out "$out/crl3_csca.der"
openssl x509 -inform DER -in "$out/crl3_csca.der" -out "$work/csca.pem"
# index.txt: status, expiry, revocation time[,reason], serial, file, subject
printf 'R\t300101000000Z\t250101000000Z\t1001\tunknown\t/C=UT/CN=DS one\n' > "$work/index.txt"
printf 'R\t300101000000Z\t250202000000Z,keyCompromise\t1002\tunknown\t/C=UT/CN=DS two\n' >> "$work/index.txt"
printf 'R\t300101000000Z\t250303000000Z\t1003\tunknown\t/C=UT/CN=DS three\n' >> "$work/index.txt"
echo 01 > "$work/crlnumber"
cat > "$work/ca.cnf" <<CNF
[ ca ]
default_ca = results
[ results ]
database = $work/index.txt
crlnumber = $work/crlnumber
default_md = sha256
default_crl_days = 30
CNF
openssl ca -config "$work/ca.cnf" -gencrl -keyfile "$work/csca.key" -cert "$work/csca.pem" -out "$work/crl.pem"
openssl crl -in "$work/crl.pem" -outform DER -out "$out/crl3.der"
