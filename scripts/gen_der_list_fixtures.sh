#!/bin/sh
# Makes the certificate fixtures of the DER list parser tests with the openssl
# command line: a self-signed P-256 certificate whose extensions carry lists
# (two CRL distribution points, one with a CRL issuer; certificate policies
# with CPS and user-notice qualifiers; subject alternative names of four
# kinds) and a subject of several attributes, and a second certificate with
# the same subject attributes in another order. Keys are made fresh and
# discarded; the state "UT" is fictitious.
# Usage: scripts/gen_der_list_fixtures.sh tests/data/pki/lists
set -eu
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/ext.cnf" <<'CNF'
[req]
distinguished_name = dn
[dn]
[lists]
basicConstraints = critical,CA:FALSE
crlDistributionPoints = crldp1, crldp2
certificatePolicies = 1.2.3.4.5, @policy
subjectAltName = DNS:chip.example.test, URI:http://pki.example.test/ds, email:pki@example.test, dirName:altdir
[crldp1]
fullname = URI:http://crl.example.test/ut.crl
[crldp2]
fullname = URI:ldap://ldap.example.test/cn=UT
CRLissuer = dirName:issuerdir
reasons = keyCompromise, CACompromise
[policy]
policyIdentifier = 2.23.136.1.1.99
CPS.1 = "http://cps.example.test/"
userNotice.1 = @notice
[notice]
explicitText = "Synthetic policy"
organization = "Synthetic"
noticeNumbers = 1, 2
[altdir]
C = UT
CN = Alt Name
[issuerdir]
C = UT
O = Synthetic
CN = CRL Issuer
CNF
openssl ecparam -name prime256v1 -genkey -noout -out "$tmp/k.pem"
openssl req -new -x509 -key "$tmp/k.pem" -days 3650 -set_serial 0x51 \
  -subj "/C=UT/O=Synthetic/OU=Lists/CN=List Test/serialNumber=51" \
  -config "$tmp/ext.cnf" -extensions lists -outform DER -out "$out/ext_lists.der"
openssl req -new -x509 -key "$tmp/k.pem" -days 3650 -set_serial 0x52 \
  -subj "/CN=List Test/serialNumber=51/O=Synthetic/C=UT/OU=Lists" \
  -config "$tmp/ext.cnf" -outform DER -out "$out/reordered.der"
