#!/usr/bin/env bash
# Extra CV certificates for the terminal-authentication store tests, made
# with openpace's cvc-create under the EC PKI of scripts/gen_cv_chains.sh:
# a second DV under the link CVCA (UTCVCAEC00002) that has no terminal, and
# a DV straight under the root CVCA (UTCVCAEC00001) with its own terminal.
#   scripts/gen_eac_store_fixtures.sh tests/data/cvc tests/data/eacstore
set -euo pipefail
cvc=$(realpath "${1:-tests/data/cvc}")
out=${2:-tests/data/eacstore}
mkdir -p "$out"
cd "$out"
ec_key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1 -pkeyopt ec_param_enc:explicit \
    -outform DER -out "$1.tmp"
  openssl pkcs8 -topk8 -nocrypt -inform DER -outform DER -in "$1.tmp" -out "$1"
  rm -f "$1.tmp"
}
ec_key dv2_ec.pkcs8
cvc-create --role=dv_domestic --chr=UTDVEC00002 --expires=361231 --issued=260101 \
  --sign-with="$cvc/cvca_ec2.pkcs8" --sign-as="$cvc/cvca_ec_link.cvcert" --key=dv2_ec.pkcs8 \
  --scheme=ECDSA_SHA_256 --out-cert=dv2_ec.cvcert
ec_key dv3_ec.pkcs8
cvc-create --role=dv_domestic --chr=UTDVEC00003 --expires=361231 --issued=260101 \
  --sign-with="$cvc/cvca_ec.pkcs8" --sign-as="$cvc/cvca_ec.cvcert" --key=dv3_ec.pkcs8 \
  --scheme=ECDSA_SHA_256 --out-cert=dv3_ec.cvcert
ec_key is3_ec.pkcs8
cvc-create --role=terminal --chr=UTISEC00003 --expires=361231 --issued=260101 \
  --sign-with=dv3_ec.pkcs8 --sign-as=dv3_ec.cvcert --key=is3_ec.pkcs8 \
  --scheme=ECDSA_SHA_256 --out-cert=is3_ec.cvcert
for c in *.cvcert; do cvc-print --cvc="$c" > "${c%.cvcert}.txt" 2>/dev/null || true; done
