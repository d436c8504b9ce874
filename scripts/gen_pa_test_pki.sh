#!/usr/bin/env bash
# Makes the small test PKI of the passive-authentication tests: CSCAs (P-256,
# brainpoolP256r1, RSA, DSA), document signers (ECDSA, RSA PKCS#1 v1.5,
# RSA-PSS, DSA, one expired, one revoked), a master-list signer, two CRLs, CSCA master lists (CMS SignedData with eContentType 2.23.136.1.1.2,
# one with 300 CSCAs) and EF.SOD variants over made-up data groups.
# Everything is written with the openssl command line; the DER bodies of the
# LDS Security Object are written with `openssl asn1parse -genconf`.
#   gen_pa_test_pki.sh OUT_DIR
set -euo pipefail
mkdir -p "$1"; out="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

der() { openssl x509 -in "$1" -outform DER -out "$2"; }

# A minimal CA database per issuer so that `openssl ca` can set validity
# dates in the past, revoke and make CRLs.
make_ca() {  # name
  mkdir -p "$1"/new
  : > "$1/index.txt"
  echo 1000 > "$1/serial"
  echo 01 > "$1/crlnumber"
  cat > "$1/ca.cnf" <<CNF
[ca]
default_ca = this
[this]
dir = $work/$1
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
crlnumber = \$dir/crlnumber
policy = anything
default_md = sha256
default_crl_days = 30
unique_subject = no
copy_extensions = none
[anything]
countryName = optional
organizationName = optional
commonName = supplied
[crl_v2]
authorityKeyIdentifier = keyid:always
[ds_ext]
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
2.23.136.1.1.6.2 = DER:30:0C:02:01:00:31:07:13:01:50:13:02:49:44
[mls_ext]
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
extendedKeyUsage = 2.23.136.1.1.3
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
CNF
}

csca() {  # name keyfile subject
  openssl req -new -x509 -key "$2" -subj "$3" -days 3650 -sha256 -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" -addext "2.5.29.16=DER:30:22:80:0F:32:30:32:36:30:31:30:31:30:30:30:30:30:30:5A:81:0F:32:30:33:30:30:31:30:31:30:30:30:30:30:30:5A"
  make_ca "$1"
}

# issue name ca keyfile subject extsection startdate enddate [md] [extra options]
issue() {
  local name="$1" ca="$2" key="$3" subject="$4" ext="$5" start="$6" end="$7" md="${8:-sha256}"
  shift 8 || shift $#
  openssl req -new -key "$key" -subj "$subject" -out "$name.csr" -config "$ca/ca.cnf" "$@"
  openssl ca -batch -config "$ca/ca.cnf" -cert "$ca.pem" -keyfile "$ca.key" -in "$name.csr" -out "$name.pem" \
    -extensions "$ext" -startdate "$start" -enddate "$end" -md "$md" -notext "$@" 2>/dev/null
}

openssl ecparam -name prime256v1 -genkey -noout -out csca_ec.key
openssl ecparam -name brainpoolP256r1 -genkey -noout -out csca_bp.key
openssl genrsa -out csca_rsa.key 2048 2>/dev/null
openssl dsaparam -genkey -out csca_dsa.key 2048 2>/dev/null
csca csca_ec csca_ec.key "/C=UT/O=Synthetic/CN=Test CSCA P-256"
csca csca_bp csca_bp.key "/C=UT/O=Synthetic/CN=Test CSCA brainpool"
csca csca_rsa csca_rsa.key "/C=UT/O=Synthetic/CN=Test CSCA RSA"
openssl req -new -x509 -key csca_dsa.key -subj "/C=UT/O=Synthetic/CN=Test CSCA DSA" -days 3650 -sha1 \
  -out csca_dsa.pem -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign"
make_ca csca_dsa

# Document signers. A DS key without EC parameters is not what openssl
# writes, so the EC signers carry their named curve.
openssl ecparam -name prime256v1 -genkey -noout -out ds_ec.key
openssl ecparam -name brainpoolP256r1 -genkey -noout -out ds_bp.key
openssl genrsa -out ds_rsa.key 2048 2>/dev/null
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out ds_pss.key 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out ds_old.key
openssl ecparam -name prime256v1 -genkey -noout -out ds_revoked.key
openssl ecparam -name prime256v1 -genkey -noout -out mls.key
openssl gendsa -out ds_dsa.key csca_dsa.key 2>/dev/null
now_start=20250101000000Z
issue ds_ec csca_ec ds_ec.key "/C=UT/O=Synthetic/CN=Test DS P-256" ds_ext $now_start 20341231235959Z
issue ds_bp csca_bp ds_bp.key "/C=UT/O=Synthetic/CN=Test DS brainpool" ds_ext $now_start 20341231235959Z
issue ds_rsa csca_rsa ds_rsa.key "/C=UT/O=Synthetic/CN=Test DS RSA" ds_ext $now_start 20341231235959Z
issue ds_pss csca_rsa ds_pss.key "/C=UT/O=Synthetic/CN=Test DS RSA-PSS" ds_ext $now_start 20341231235959Z sha256 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32
issue ds_dsa csca_dsa ds_dsa.key "/C=UT/O=Synthetic/CN=Test DS DSA" ds_ext $now_start 20341231235959Z sha1
issue ds_old csca_ec ds_old.key "/C=UT/O=Synthetic/CN=Test DS expired" ds_ext 20150101000000Z 20200101000000Z
issue ds_revoked csca_ec ds_revoked.key "/C=UT/O=Synthetic/CN=Test DS revoked" ds_ext $now_start 20341231235959Z
issue mls csca_ec mls.key "/C=UT/O=Synthetic/CN=Test Master List Signer" mls_ext $now_start 20341231235959Z

# CRLs: one with a revoked DS (CRL number and authority key identifier), one
# with the CRL number only and no entries (openssl writes both as v2; v1 CRLs
# are made by hand in the tests).
openssl ca -config csca_ec/ca.cnf -cert csca_ec.pem -keyfile csca_ec.key -revoke ds_revoked.pem \
  -crl_reason keyCompromise 2>/dev/null
openssl ca -config csca_ec/ca.cnf -cert csca_ec.pem -keyfile csca_ec.key -gencrl -crlexts crl_v2 \
  -out crl_v2.pem 2>/dev/null
openssl ca -config csca_rsa/ca.cnf -cert csca_rsa.pem -keyfile csca_rsa.key -gencrl -out crl_empty.pem 2>/dev/null
openssl crl -in crl_v2.pem -outform DER -out "$out/crl_v2.der"
openssl crl -in crl_empty.pem -outform DER -out "$out/crl_empty.der"

for c in csca_ec csca_bp csca_rsa csca_dsa ds_ec ds_bp ds_rsa ds_pss ds_dsa ds_old ds_revoked mls; do
  der "$c.pem" "$out/$c.der"
done

# Master lists: CscaMasterList ::= SEQUENCE { version INTEGER (0), certList SET OF Certificate }.
for i in $(seq 1 300); do
  openssl ecparam -name prime256v1 -genkey -noout -out "many$i.key"
  openssl req -new -x509 -key "many$i.key" -subj "/C=UT/O=Synthetic/CN=Bulk CSCA $i" -days 3650 -sha256 \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -outform DER -out "many$i.der"
done
/usr/bin/python3 - "$work" "$out" <<'PY'
import sys, os
work, out = sys.argv[1], sys.argv[2]
def tlv(tag, body):
    n = len(body)
    if n < 0x80: head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body
def master_list(certs):
    return tlv(0x30, tlv(0x02, b"\x00") + tlv(0x31, b"".join(sorted(certs))))
read = lambda p: open(os.path.join(work, p), "rb").read()
small = [open(os.path.join(out, n + ".der"), "rb").read() for n in ("csca_ec", "csca_bp", "csca_rsa")]
open(os.path.join(work, "ml.der"), "wb").write(master_list(small))
many = [read("many%d.der" % i) for i in range(1, 301)]
open(os.path.join(work, "ml300.der"), "wb").write(master_list(many))
PY
openssl cms -sign -binary -nodetach -in ml.der -signer mls.pem -inkey mls.key -certfile csca_ec.pem -md sha256 \
  -econtent_type 2.23.136.1.1.2 -outform DER -out "$out/masterlist.der"
openssl cms -sign -binary -nodetach -in ml300.der -signer mls.pem -inkey mls.key -md sha256 \
  -econtent_type 2.23.136.1.1.2 -outform DER -out "$out/masterlist300.der"

# Made-up data groups and the LDS Security Object over them.
printf 'a\x1a\x5f\x1f\x17P<UTOSPECIMEN<<TEST<<<<<<<<<<<<<' > DG1.bin
head -c 2048 /dev/urandom > DG2.bin
printf 'n\x05\x02\x03\x01\x02\x03' > DG14.bin
cp DG1.bin DG2.bin DG14.bin "$out/"
hash() { openssl dgst -"$2" -binary "$1" | od -An -tx1 | tr -d ' \n'; }
lds() {  # out.der md hashOid groupCount
  {
    echo "asn1=SEQUENCE:ldsso"
    echo "[ldsso]"
    echo "version=INTEGER:0"
    echo "hashAlgorithm=SEQUENCE:alg"
    echo "dataGroupHashValues=SEQUENCE:hashes"
    echo "[alg]"
    echo "algorithm=OID:$3"
    echo "[hashes]"
    for i in $(seq 1 "$4"); do echo "dg$i=SEQUENCE:dg$i"; done
    for i in $(seq 1 "$4"); do
      local f=DG1.bin
      [ "$i" = 2 ] && f=DG2.bin
      [ "$i" = 3 ] && f=DG14.bin
      local n=$i
      [ "$i" = 3 ] && n=14
      echo "[dg$i]"
      echo "number=INTEGER:$n"
      echo "hash=FORMAT:HEX,OCTETSTRING:$(hash "$f" "$2")"
    done
  } > "$1.cnf"
  openssl asn1parse -genconf "$1.cnf" -out "$1" >/dev/null
}
lds lds.der sha256 2.16.840.1.101.3.4.2.1 3
lds lds17.der sha256 2.16.840.1.101.3.4.2.1 17
sod() {  # out signer key econtent extra...
  local o="$1" signer="$2" key="$3" content="$4"
  shift 4
  openssl cms -sign -binary -nodetach -in "$content" -signer "$signer.pem" -inkey "$key" -md sha256 \
    -econtent_type 2.23.136.1.1.1 -outform DER -out "$out/$o" "$@"
}
sod sod_ec.der ds_ec ds_ec.key lds.der
sod sod_rsa.der ds_rsa ds_rsa.key lds.der
sod sod_pss.der ds_pss ds_pss.key lds.der -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:32
sod sod_bp.der ds_bp ds_bp.key lds.der
sod sod_noattr.der ds_ec ds_ec.key lds.der -noattr
sod sod_17.der ds_ec ds_ec.key lds17.der
sod sod_expired.der ds_old ds_old.key lds.der
sod sod_revoked.der ds_revoked ds_revoked.key lds.der

# The ICAO form of EF.SOD: the ContentInfo under the application tag 0x77.
/usr/bin/python3 - "$out/sod_ec.der" "$out/EF_SOD_ec.bin" <<'PY'
import sys
body = open(sys.argv[1], "rb").read()
n = len(body)
length = bytes([n]) if n < 0x80 else (bytes([0x81, n]) if n < 0x100 else bytes([0x82, n >> 8, n & 0xFF]))
open(sys.argv[2], "wb").write(b"\x77" + length + body)
PY
echo "test PKI written to $out"
