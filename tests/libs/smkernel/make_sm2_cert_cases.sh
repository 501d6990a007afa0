#!/bin/sh
# Certificates for the certificate-field readers' edge cases, made with the
# openssl command line into OUTDIR (keys stay there, nothing is committed):
#   x_leading_zero.pem  SM2, the public point's X starting with a zero octet
#                       (keys are drawn until one has it: 1 in 256)
#   no_skid.pem         SM2, without a subjectKeyIdentifier
#   one_octet_skid.pem  SM2, with the one-octet key identifier AB
#   p256.pem            ECDSA on P-256
# Usage: make_sm2_cert_cases.sh OUTDIR
set -eu
out=$1
cd "$out"
sm2_cert() {  # key, subject, output, extra req options...
  key=$1 subject=$2 output=$3
  shift 3
  openssl req -new -x509 -key "$key" -sm3 -sigopt distid:1234567812345678 -subj "$subject" -days 2 \
    -out "$output" "$@" 2>/dev/null
}
# The traditional DER of an SM2 key puts X's first octet at offset 57:
# 30 77 02 01 01 04 20 <d> A0 0A <curve> A1 44 03 42 00 04 <X>.
i=0
while :; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -outform DER -out x0.key.der 2>/dev/null
  [ "$(od -An -tx1 -j57 -N1 x0.key.der)" = " 00" ] && break
  i=$((i + 1))
  [ $i -lt 5000 ] || { echo "no key with a leading zero in X" >&2; exit 1; }
done
openssl pkey -inform DER -in x0.key.der -out x0.key.pem
sm2_cert x0.key.pem /CN=x-leading-zero x_leading_zero.pem
sm2_cert x0.key.pem /CN=no-skid no_skid.pem -addext subjectKeyIdentifier=none
sm2_cert x0.key.pem /CN=one-octet-skid one_octet_skid.pem -addext subjectKeyIdentifier=AB
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout p256.key.pem -subj /CN=p256 \
  -days 2 -out p256.pem 2>/dev/null
