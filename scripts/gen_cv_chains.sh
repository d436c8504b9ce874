#!/usr/bin/env bash
# Makes the CV certificate chains of the terminal-authentication tests with
# openpace's cvc-create: CVCA (+ link) -> DV -> IS, ECDSA on
# brainpoolP256r1 and RSA 2048, and CVCA -> DV -> authentication terminal
# (ECDSA), each certificate with its PKCS#8 key.
#   scripts/gen_cv_chains.sh tests/data/cvc
set -euo pipefail
out=${1:-tests/data/cvc}
mkdir -p "$out"
cd "$out"
issued=260101
expires=361231

# An EC key with explicit brainpoolP256r1 parameters as PKCS#8 DER.
ec_key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1 -pkeyopt ec_param_enc:explicit \
    -outform DER -out "$1.tmp"
  openssl pkcs8 -topk8 -nocrypt -inform DER -outform DER -in "$1.tmp" -out "$1"
  rm -f "$1.tmp"
}

# ECDSA: keys made with openssl, certificates with cvc-create.
ec_key cvca_ec.pkcs8
cvc-create --role=cvca --type=is --chr=UTCVCAEC00001 --expires=$expires --issued=$issued \
  --sign-with=cvca_ec.pkcs8 --scheme=ECDSA_SHA_256 --out-cert=cvca_ec.cvcert
ec_key cvca_ec2.pkcs8
cvc-create --role=cvca --type=is --chr=UTCVCAEC00002 --expires=$expires --issued=$issued \
  --sign-with=cvca_ec.pkcs8 --sign-as=cvca_ec.cvcert --key=cvca_ec2.pkcs8 --scheme=ECDSA_SHA_256 \
  --out-cert=cvca_ec_link.cvcert
ec_key dv_ec.pkcs8
cvc-create --role=dv_domestic --chr=UTDVEC00001 --expires=$expires --issued=$issued \
  --sign-with=cvca_ec2.pkcs8 --sign-as=cvca_ec_link.cvcert --key=dv_ec.pkcs8 --scheme=ECDSA_SHA_256 \
  --out-cert=dv_ec.cvcert
ec_key is_ec.pkcs8
cvc-create --role=terminal --chr=UTISEC00001 --expires=$expires --issued=$issued \
  --sign-with=dv_ec.pkcs8 --sign-as=dv_ec.cvcert --key=is_ec.pkcs8 --scheme=ECDSA_SHA_256 \
  --out-cert=is_ec.cvcert

# An authentication terminal under its own CVCA and DV, each with the
# rights: PIN management, CAN allowed, age and community-ID verification,
# reading DG1-DG21.
at_rights="--pin-management --can-allowed --verify-age --verify-community"
for n in $(seq 1 21); do at_rights="$at_rights --read-dg$n"; done
ec_key cvca_at.pkcs8
cvc-create --role=cvca --type=at --chr=UTCVCAAT00001 --expires=$expires --issued=$issued \
  --sign-with=cvca_at.pkcs8 --scheme=ECDSA_SHA_256 $at_rights --out-cert=cvca_at.cvcert
ec_key dv_at.pkcs8
cvc-create --role=dv_domestic --chr=UTDVAT00001 --expires=$expires --issued=$issued \
  --sign-with=cvca_at.pkcs8 --sign-as=cvca_at.cvcert --key=dv_at.pkcs8 --scheme=ECDSA_SHA_256 $at_rights \
  --out-cert=dv_at.cvcert
ec_key at_ec.pkcs8
cvc-create --role=terminal --chr=UTATEC00001 --expires=$expires --issued=$issued \
  --sign-with=dv_at.pkcs8 --sign-as=dv_at.cvcert --key=at_ec.pkcs8 --scheme=ECDSA_SHA_256 $at_rights \
  --out-cert=at_ec.cvcert

rsa_key() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out "$1.tmp"
  openssl pkcs8 -topk8 -nocrypt -inform DER -outform DER -in "$1.tmp" -out "$1"
  rm -f "$1.tmp"
}

# RSA 2048.
rsa_key cvca_rsa.pkcs8
cvc-create --role=cvca --type=is --chr=UTCVCARSA0001 --expires=$expires --issued=$issued \
  --sign-with=cvca_rsa.pkcs8 --scheme=RSA_v1_5_SHA_256 --out-cert=cvca_rsa.cvcert
rsa_key dv_rsa.pkcs8
cvc-create --role=dv_domestic --chr=UTDVRSA00001 --expires=$expires --issued=$issued \
  --sign-with=cvca_rsa.pkcs8 --sign-as=cvca_rsa.cvcert --key=dv_rsa.pkcs8 --scheme=RSA_v1_5_SHA_256 \
  --out-cert=dv_rsa.cvcert
rsa_key is_rsa.pkcs8
cvc-create --role=terminal --chr=UTISRSA00001 --expires=$expires --issued=$issued \
  --sign-with=dv_rsa.pkcs8 --sign-as=dv_rsa.cvcert --key=is_rsa.pkcs8 --scheme=RSA_v1_5_SHA_256 \
  --out-cert=is_rsa.cvcert

# What cvc-print shows, for the comparison in the tests.
for c in *.cvcert; do cvc-print --cvc="$c" > "${c%.cvcert}.txt"; done
