#!/usr/bin/env bash
# Makes the extra fixtures of the passive-authentication store tests (next to
# the PKIs of gen_pa_test_pki.sh and gen_test_pkd.sh):
#   uy_csca.der, uy_ds.der   a fictitious "UY" CSCA and a DS with serial
#                            57 9A A2 ED (the second substitute serial of the
#                            deviant-serial amendment);
#   uy_sod.der               an EF.SOD signed with the DS key under a
#                            certificate with the trigger serial 55 3E 78 CD,
#                            without embedded certificates;
#   ds_crldp.der             a certificate naming two CRL distribution points
#                            (an http one on 127.0.0.1 and an ldap one);
#   defect.dl, deviation.dvl, black.bl  CMS signed lists with empty contents;
#   masterlist_badsig.ml     tests/data/pki/masterlist.der with the last byte
#                            of its signature flipped.
# Keys are generated fresh and discarded. Usage:
#   gen_pa_store_fixtures.sh OUT_DIR   (run from the repository root)
set -euo pipefail
src="$(pwd)/tests/data/pki"
mkdir -p "$1"; out="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key csca.key
cat > csca.ext <<X
basicConstraints=critical,CA:TRUE,pathlen:0
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
X
openssl req -new -x509 -key csca.key -subj "/C=UY/O=Synthetic/CN=CSCA UY" -days 3650 -sha256 \
  -set_serial 1 -extensions v3 -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n[v3]\n'; cat csca.ext) \
  -outform DER -out "$out/uy_csca.der"
openssl x509 -inform DER -in "$out/uy_csca.der" -out csca.pem

key ds.key
cat > ds.ext <<X
keyUsage=critical,digitalSignature
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
X
openssl req -new -key ds.key -subj "/C=UY/O=Synthetic/CN=DS UY" -out ds.csr
for serial in 0x579AA2ED 0x553E78CD; do
  openssl x509 -req -in ds.csr -CA csca.pem -CAkey csca.key -set_serial "$serial" -days 3000 -sha256 \
    -extfile ds.ext -out "ds_$serial.pem" 2>/dev/null
done
openssl x509 -in ds_0x579AA2ED.pem -outform DER -out "$out/uy_ds.der"

# The LDS security object of the P-256 SOD, signed again.
openssl cms -verify -noverify -inform DER -in "$src/sod_ec.der" -out lds.bin 2>/dev/null
openssl cms -sign -binary -nodetach -nocerts -md sha256 -econtent_type 2.23.136.1.1.1 -in lds.bin \
  -signer ds_0x553E78CD.pem -inkey ds.key -outform DER -out "$out/uy_sod.der"

cat > dp.ext <<X
keyUsage=critical,digitalSignature
crlDistributionPoints=URI:http://127.0.0.1:8099/ut.crl,URI:ldap://127.0.0.1/cn=UT
X
openssl req -new -key ds.key -subj "/C=UT/O=Synthetic/CN=DS with CRL points" -out dp.csr
openssl x509 -req -in dp.csr -CA csca.pem -CAkey csca.key -set_serial 7 -days 3000 -sha256 -extfile dp.ext \
  -outform DER -out "$out/ds_crldp.der" 2>/dev/null

# Lists: defect list {0, sha256, {}}, deviation list {0, sha256, {}}, black
# list {0, {}} under their content types.
printf 'asn1=SEQUENCE:l\n[l]\nv=INTEGER:0\nh=OID:2.16.840.1.101.3.4.2.1\ns=SET:e\n[e]\n' > list.cnf
openssl asn1parse -genconf list.cnf -noout -out list.der
printf 'asn1=SEQUENCE:l\n[l]\nv=INTEGER:0\ns=SEQUENCE:e\n[e]\n' > black.cnf
openssl asn1parse -genconf black.cnf -noout -out black.der
sign() {  # content, type, out
  openssl cms -sign -binary -nodetach -md sha256 -econtent_type "$2" -in "$1" -signer csca.pem -inkey csca.key \
    -outform DER -out "$3"
}
sign list.der 0.4.0.127.0.7.3.1.5 "$out/defect.dl"
sign list.der 2.23.136.1.1.7 "$out/deviation.dvl"
sign black.der 0.4.0.127.0.7.3.2.2 "$out/black.bl"

python3 - "$src/masterlist.der" "$out/masterlist_badsig.ml" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
b[-1] ^= 0x01
open(sys.argv[2], 'wb').write(bytes(b))
PY

# Seal signers.
key seal_csca.key
openssl req -new -x509 -key seal_csca.key -subj "/C=UT/O=Synthetic/CN=CSCA UT seals" -days 3650 -sha256 \
  -set_serial 3 -extensions v3 -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n[v3]\n'; cat csca.ext) \
  -outform DER -out "$out/seal_csca.der"
openssl x509 -inform DER -in "$out/seal_csca.der" -out seal_csca.pem
signer() {  # key, subject, serial, eku, out
  openssl req -new -key "$1" -subj "$2" -out s.csr
  printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=%s\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' "$4" > s.ext
  openssl x509 -req -in s.csr -CA seal_csca.pem -CAkey seal_csca.key -set_serial "$3" -days 3000 -sha256 \
    -extfile s.ext -outform DER -out "$5" 2>/dev/null
}
key bcs.key
signer bcs.key "/C=UT/O=Synthetic/CN=AB" 0x0A1B2C 2.23.136.1.1.11.1 "$out/seal_bcs.der"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out nc.key 2>/dev/null
signer nc.key "/C=UT/O=Synthetic/CN=NC signer" 0x0B 2.23.136.1.1.14.2 "$out/seal_nc.der"
printf 'DC03UTAB0A1B2C seal message' > "$out/seal_tosign.bin"
# r||s from a DER ECDSA-Sig-Value; the P-256 one is signed again until r has
# its high bit set.
rs() {  # der, width
  python3 - "$1" "$2" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read(); w = int(sys.argv[2])
def rd(b, i):
    assert b[i] == 2; n = b[i + 1]; return b[i + 2:i + 2 + n], i + 2 + n
i = 2 if d[1] < 0x80 else 3
r, i = rd(d, i); s, _ = rd(d, i)
r = r.lstrip(b'\0').rjust(w, b'\0'); s = s.lstrip(b'\0').rjust(w, b'\0')
sys.stdout.buffer.write(r + s)
PY
}
for i in $(seq 1 64); do
  openssl dgst -sha256 -sign bcs.key -out sig.der "$out/seal_tosign.bin"
  rs sig.der 32 > "$out/seal_sig_p256.bin"
  [ "$(od -An -tu1 -N1 "$out/seal_sig_p256.bin" | tr -d ' ')" -ge 128 ] && break
done
openssl dgst -sha384 -sign nc.key -out sig.der "$out/seal_tosign.bin"
rs sig.der 48 > "$out/seal_sig_p384.bin"
