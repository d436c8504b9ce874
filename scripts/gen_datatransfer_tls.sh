#!/usr/bin/env bash
# Makes the TLS fixtures of the data-transfer tests in OUTDIR: a test CA, a
# server certificate for 127.0.0.1 issued by it, a second CA, and two
# revocation lists of the test CA (one revoking the server, one empty).
# Usage: gen_datatransfer_tls.sh OUTDIR
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
cat > ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
dir = .
database = index.txt
new_certs_dir = .
certificate = ca.pem
private_key = ca.key
serial = serial
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
policy = any
[any]
commonName = supplied
CNF
: > index.txt
echo 1000 > serial
echo 01 > crlnumber
q=(-loglevel error)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Tavrin Test CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout other_ca.key -out other_ca.pem -days 30 \
  -subj "/CN=Tavrin Other CA" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 4097 -days 30 -extfile server.ext \
  -out server.pem 2>/dev/null
openssl ca -config ca.cnf -gencrl -out crl_empty.pem -batch 2>/dev/null
openssl ca -config ca.cnf -revoke server.pem -keyfile ca.key -cert ca.pem -batch 2>/dev/null
openssl ca -config ca.cnf -gencrl -out crl_revoked.pem -batch 2>/dev/null
# A list of the other CA: no list of the server's issuer beside it.
mkdir -p other
sed 's/^certificate = ca.pem/certificate = other_ca.pem/; s/^private_key = ca.key/private_key = other_ca.key/; s/^database = index.txt/database = other\/index.txt/; s/^crlnumber = crlnumber/crlnumber = other\/crlnumber/' ca.cnf > other/ca.cnf
: > other/index.txt
echo 01 > other/crlnumber
openssl ca -config other/ca.cnf -gencrl -out crl_other.pem -batch 2>/dev/null
