#!/usr/bin/env bash
# TLS material for the EAC PKI web-service client tests (all local):
# a test CA, a localhost server certificate, a server certificate of another
# CA and one for another host name, a client certificate, and PKCS#12
# bundles of the client (with the CA certificate, without it).
#   scripts/gen_tcc_fixtures.sh tests/data/tcc
set -euo pipefail
out=${1:-tests/data/tcc}
mkdir -p "$out"
cd "$out"
days=7300
pass=tcc-test-pass

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

ca() {  # name subject
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days $days -sha256 -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

leaf() {  # name subject ca san usage
  key "$1.key"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n%s\n' "$5" "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days $days -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
  cat "$1.key" "$1.pem" > "$1_bundle.pem"
}

ca test_ca "/CN=TCC Test CA"
ca other_ca "/CN=Other Test CA"
leaf server "/CN=localhost" test_ca "subjectAltName=DNS:localhost,IP:127.0.0.1" serverAuth
leaf server_other_ca "/CN=localhost" other_ca "subjectAltName=DNS:localhost,IP:127.0.0.1" serverAuth
leaf server_wrong_host "/CN=wrong.example" test_ca "subjectAltName=DNS:wrong.example" serverAuth
leaf client "/CN=TCC Test Client" test_ca "" clientAuth
rm -f ./*.srl

openssl pkcs12 -export -inkey client.key -in client.pem -certfile test_ca.pem -passout pass:$pass \
  -out client.pfx
openssl pkcs12 -export -inkey client.key -in client.pem -passout pass:$pass -out client_no_ca.pfx
echo -n $pass > pfx_pass.txt
