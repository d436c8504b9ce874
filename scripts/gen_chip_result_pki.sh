#!/bin/sh
# Makes the signed test data of the chip result description tests with the
# openssl command line: a fresh self-signed P-256 CSCA, a CRL of three
# entries signed by it (the second entry with a reason code, an entry
# extension), a document signer with key identifiers and a CRL distribution
# point, and an EF.CardSecurity: the SecurityInfos of the ICAO 9303 Part 11
# worked example (one PACEInfo) signed with `openssl cms -sign`, signer
# identified by its subject key identifier. Keys are made fresh each run and
# discarded.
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

# Document signer of the CSCA.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/ds.key"
openssl req -new -key "$work/ds.key" -subj "/C=UT/O=Synthetic/CN=Results DS" -out "$work/ds.csr"
cat > "$work/ds.ext" <<EXT
keyUsage=critical,digitalSignature
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
crlDistributionPoints=URI:http://crl.ut.example/results.crl
EXT
openssl x509 -req -in "$work/ds.csr" -CA "$work/csca.pem" -CAkey "$work/csca.key" -set_serial 4097 -days 1000 \
  -sha256 -extfile "$work/ds.ext" -out "$work/ds.pem"
openssl x509 -in "$work/ds.pem" -outform DER -out "$out/results_ds.der"
# EF.CardSecurity: eContentType id-SecurityObject over the example's SecurityInfos.
printf '\061\024\060\022\006\012\004\000\177\000\007\002\002\004\002\002\002\001\002\002\001\015' \
  > "$work/infos.der"
openssl cms -sign -binary -nodetach -nosmimecap -keyid -md sha256 -econtent_type 0.4.0.127.0.7.3.2.1 \
  -in "$work/infos.der" -signer "$work/ds.pem" -inkey "$work/ds.key" -outform DER -out "$out/card_security.der"
