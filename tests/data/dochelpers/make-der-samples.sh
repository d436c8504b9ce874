#!/bin/sh
# Makes DER and BER samples with OpenSSL, each with the `openssl asn1parse`
# listing the DER reader test compares its tree with.
#   make-der-samples.sh <output folder>
set -eu
out="$1"
mkdir -p "$out"
cd "$out"

# RSA certificate with BOOLEAN, BIT STRING and IA5String inside extensions.
openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -subj "/C=DE/O=Tavrin Test/CN=Test Root" \
  -days 30 -outform DER -out rsa-cert.der \
  -addext "subjectAltName=DNS:example.test,email:a@example.test" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:1" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# EC certificate with a non-ASCII subject and a GeneralizedTime validity end.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -utf8 \
  -subj "/C=AT/O=Prüfstelle Süd/CN=Document Signer" -days 40000 -outform DER -out ec-cert.der 2>/dev/null

openssl x509 -inform DER -in rsa-cert.der -out rsa-cert.pem
printf 'document data' > content.txt
# CMS SignedData in DER, and the streamed BER form with indefinite lengths.
openssl cms -sign -in content.txt -signer rsa-cert.pem -inkey rsa.key -nodetach -outform DER -out cms-signed.der
openssl cms -sign -in content.txt -signer rsa-cert.pem -inkey rsa.key -nodetach -stream -outform DER \
  -out cms-signed-ber.der

for f in rsa-cert ec-cert cms-signed cms-signed-ber; do
  openssl asn1parse -inform DER -in "$f.der" > "$f.txt"
done
