#!/bin/sh
# Certificates for the certificate-field readers' edge cases, made with the
# openssl command line into OUTDIR (keys stay there, nothing is committed):
#   x_leading_zero.pem  SM2, the public point's X starting with a zero octet
#                       (keys are drawn until one has it: 1 in 256)
#   no_skid.pem         SM2, without a subjectKeyIdentifier
#   one_octet_skid.pem  SM2, with the one-octet key identifier AB
#   sm2_algorithm.pem   x_leading_zero.pem with its key's algorithm given as
#                       the SM2 OID alone, not id-ecPublicKey + curve (the
#                       DER rewritten by Python; the signature no longer
#                       matches, which no reader here checks)
#   p256.pem            ECDSA on P-256
#   complete            written last: the set is whole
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
openssl x509 -in x_leading_zero.pem -outform DER -out x_leading_zero.der
python3 - x_leading_zero.der sm2_algorithm.der <<'PY'
import sys

EC_SM2 = bytes.fromhex("06072a8648ce3d0201" "06082a811ccf5501822d")
SM2 = bytes.fromhex("06082a811ccf5501822d")


def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        return bytes([tag, n]) + value
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + value


def elements(der):
    while der:
        n, head = der[1], 2
        if n & 0x80:
            head = 2 + (n & 0x7F)
            n = int.from_bytes(der[2:head], "big")
        yield der[0], der[head:head + n]
        der = der[head + n:]


def rewrite(der):
    out = b""
    for tag, value in elements(der):
        if tag == 0x30 and value == EC_SM2:
            value = SM2
        elif tag & 0x20:
            value = rewrite(value)
        out += tlv(tag, value)
    return out


with open(sys.argv[1], "rb") as f:
    der = f.read()
rewritten = rewrite(der)
assert len(rewritten) == len(der) - 9, "no SM2 key algorithm found"
with open(sys.argv[2], "wb") as f:
    f.write(rewritten)
PY
openssl x509 -inform DER -in sm2_algorithm.der -out sm2_algorithm.pem
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout p256.key.pem -subj /CN=p256 \
  -days 2 -out p256.pem 2>/dev/null
: > complete
