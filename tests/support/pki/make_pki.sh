#!/bin/sh
# Makes the test PKI: RSA and SM2 chains, end entities, variants of validity,
# key usage, names, serial numbers, key identifiers and signature algorithms,
# PKCS#12 files, certificate bundles and CRLs. Every key is generated here, on
# the spot, with the openssl command line; nothing made here is committed.
# README.md beside this script lists every file.
#
#   make_pki.sh OUTDIR [OPENSSL]
#
# The files are made in a fresh directory next to OUTDIR, which then replaces
# OUTDIR whole, so a reader never sees half a PKI. The last file written is
# OUTDIR/complete.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTDIR [OPENSSL]" >&2
  exit 2
fi
case $1 in
  /*) OUT=$1 ;;
  *) OUT=$(pwd)/$1 ;;
esac
OPENSSL=${2:-openssl}
SM2_ID=1234567812345678
P12_PASSWORD=pki-test-password

mkdir -p "$(dirname "$OUT")"
WORK=$(mktemp -d "$OUT.tmp.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir -p .work
LOG=.work/log

# Runs the openssl command line quietly; on failure shows what it said.
ossl() {
  if ! "$OPENSSL" "$@" >>"$LOG" 2>&1; then
    echo "make_pki.sh: openssl $* failed:" >&2
    tail -n 20 "$LOG" >&2
    exit 1
  fi
}

# The configuration of every request and certificate made here, so that the
# system's openssl.cnf cannot change what a certificate holds.
cat >.work/x509.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused

[v3_root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash

[v3_ca]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ee_both]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ee_sign]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ee_enc]
basicConstraints = critical,CA:FALSE
keyUsage = critical,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ee_no_ku]
basicConstraints = critical,CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

# Subject key identifiers of odd shapes, as raw extension values: an empty
# OCTET STRING, a lone tag octet, and a 20-octet identifier whose inner length
# is in long form (81 14).
[ski_empty]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
2.5.29.14 = DER:0400
[ski_one_octet]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
2.5.29.14 = DER:04
[ski_long_form]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
2.5.29.14 = DER:04811400112233445566778899AABBCCDDEEFF00112233

[cdp_ldap]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints = cdp_ldap_point
[cdp_ldap_point]
fullname = @cdp_ldap_names
[cdp_ldap_names]
URI.1 = ldap://host/CN=crl1,OU=ca,O=Test?certificateRevocationList

[cdp_dirname]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints = cdp_dirname_point
[cdp_dirname_point]
fullname = dirName:cdp_dirname_dn
[cdp_dirname_dn]
O = Test
OU = ca
CN = crl1

# openssl ca, for validity periods set by date and for CRLs.
[ca]
default_ca = rsa_ca
[policy_any]
commonName = supplied
EOF
CNF=.work/x509.cnf
# ca_section NAME [LINES]: the openssl ca section NAME, whose database is in
# .work/NAME_db, then LINES.
ca_section() {
  printf '[%s]\ndir = .work/%s_db\ndatabase = $dir/index.txt\nnew_certs_dir = $dir\nserial = $dir/serial\ncrlnumber = $dir/crlnumber\ndefault_md = sha256\ndefault_crl_days = 3650\npolicy = policy_any\nunique_subject = no\n%s\n' \
    "$1" "$1" "${2:-}" >>"$CNF"
}
ca_section rsa_ca 'email_in_dn = no'
ca_section other_ca

# der NAME: NAME.der from NAME.pem.
der() { ossl x509 -in "$1.pem" -outform DER -out "$1.der"; }

rsa_key() { ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key.pem"; }
sm2_key() { ossl genpkey -algorithm SM2 -out "$1.key.pem"; }
p256_key() { ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key.pem"; }

# The SM2 private scalar d as 64 hex digits and the public point as
# 04 || X || Y in 130 hex digits (GB/T 32918.1 §4.2.9), upper case.
sm2_hex() {
  "$OPENSSL" pkey -in "$1.key.pem" -noout -text >.work/sm2.txt 2>>"$LOG"
  d=$(sed -n '/^priv:/,/^pub:/p' .work/sm2.txt | sed '1d;$d' | tr -d ' :\n' | sed 's/^0*//')
  printf '%64s\n' "$d" | tr ' a-f' '0A-F' >"$1.key.hex"
  sed -n '/^pub:/,/^ASN1 OID:/p' .work/sm2.txt | sed '1d;$d' | tr -d ' :\n' | tr 'a-f' 'A-F' >"$1.pub.hex"
  echo >>"$1.pub.hex"
}

# self_signed NAME SUBJECT DIGEST [SERIAL [EXTENSIONS [SIGOPTS...]]]: a root
# for 20 years, serial 1 and extensions v3_root unless given.
self_signed() {
  name=$1 subject=$2 md=$3 serial=${4:-1} ext=${5:-v3_root}
  shift $(($# < 5 ? $# : 5))
  ossl req -new -x509 -config "$CNF" -key "$name.key.pem" "-$md" "$@" -subj "$subject" \
    -days 7300 -set_serial "$serial" -extensions "$ext" -out "$name.pem"
  der "$name"
}

# issue NAME KEY SUBJECT ISSUER SERIAL EXTENSIONS DIGEST [-sm2]
# NAME.pem for KEY's public key, signed by ISSUER with DIGEST. With -sm2 the
# request and the certificate are signed with the distinguishing id
# 1234567812345678; with -sm2-no-id the certificate without one (the
# package's empty id).
issue() {
  name=$1 key=$2 subject=$3 issuer=$4 serial=$5 ext=$6 md=$7 mode=${8:-}
  case $mode in
    -sm2)
      req_opts="-sigopt distid:$SM2_ID"
      x509_opts="-sigopt distid:$SM2_ID -vfyopt distid:$SM2_ID"
      ;;
    -sm2-no-id)
      req_opts="-sigopt distid:$SM2_ID"
      x509_opts="-vfyopt distid:$SM2_ID"
      ;;
    *)
      req_opts=""
      x509_opts=""
      ;;
  esac
  # shellcheck disable=SC2086
  ossl req -new -config "$CNF" -utf8 -key "$key.key.pem" "-$md" $req_opts -subj "$subject" -out .work/req.pem
  # shellcheck disable=SC2086
  ossl x509 -req -in .work/req.pem -CA "$issuer.pem" -CAkey "$issuer.key.pem" "-$md" $x509_opts \
    -set_serial "$serial" -days 3650 -extfile "$CNF" -extensions "$ext" -out "$name.pem"
  der "$name"
}

# ---- The RSA chain ---------------------------------------------------------
rsa_key rsa_root
rsa_key rsa_ca
rsa_key rsa_ee
self_signed rsa_root "/C=CN/O=Test/OU=root/CN=Test RSA Root" sha256
issue rsa_ca rsa_ca "/C=CN/O=Test/OU=ca/CN=Test RSA CA" rsa_root 2 v3_ca sha256
issue rsa_ee rsa_ee "/C=CN/O=Test Org/OU=Test Unit/CN=Test RSA End Entity" rsa_ca 0x1001 ee_both sha256
ossl pkey -in rsa_ee.key.pem -pubout -out rsa_ee.pub.pem

cat rsa_ca.pem rsa_root.pem >.work/rsa_cas.pem
# rsa_p12 OUT [OPTIONS]: rsa_ee's key, rsa_ee and its CAs in OUT.p12.
rsa_p12() {
  out=$1
  shift
  ossl pkcs12 -export "$@" -inkey rsa_ee.key.pem -in rsa_ee.pem -certfile .work/rsa_cas.pem \
    -passout "pass:$P12_PASSWORD" -out "$out.p12"
}
rsa_p12 rsa_ee
rsa_p12 rsa_ee_legacy -legacy
rsa_p12 rsa_ee_nomac -nomac
# The key alone, no certificate (-nocerts): opens envelopes that name no
# recipient.
ossl pkcs12 -export -nocerts -inkey rsa_ee.key.pem -passout "pass:$P12_PASSWORD" -out rsa_ee_nocert.p12
# Counts as Java's keytool writes them (-iter sets the MAC's and every
# encryption's), with an SHA-512 MAC.
rsa_p12 rsa_ee_iter10k -iter 10000 -macalg sha512

# Certificates-only SignedData bundles (RFC 5652 §5, "degenerate" form):
# bundles PREFIX makes PREFIX_root.p7b, PREFIX_ca.p7b and PREFIX_chain.p7b
# (root then CA).
bundles() {
  ossl crl2pkcs7 -nocrl -certfile "$1_root.pem" -outform DER -out "$1_root.p7b"
  ossl crl2pkcs7 -nocrl -certfile "$1_ca.pem" -outform DER -out "$1_ca.p7b"
  ossl crl2pkcs7 -nocrl -certfile "$1_root.pem" -certfile "$1_ca.pem" -outform DER -out "$1_chain.p7b"
}
bundles rsa

# ---- The SM2 chain (SM2 with SM3, id 1234567812345678) ---------------------
sm2_key sm2_root
sm2_key sm2_ca
sm2_key sm2_ee_sign
sm2_key sm2_ee_enc
self_signed sm2_root "/C=CN/O=Test/OU=root/CN=Test SM2 Root" sm3 1 v3_root -sigopt "distid:$SM2_ID"
issue sm2_ca sm2_ca "/C=CN/O=Test/OU=ca/CN=Test SM2 CA" sm2_root 2 v3_ca sm3 -sm2
issue sm2_ee_sign sm2_ee_sign "/C=CN/O=Test Org/OU=Test Unit/CN=Test SM2 Sign" sm2_ca 0x2001 ee_sign sm3 -sm2
issue sm2_ee_enc sm2_ee_enc "/C=CN/O=Test Org/OU=Test Unit/CN=Test SM2 Enc" sm2_ca 0x2002 ee_enc sm3 -sm2
issue sm2_ee_noid sm2_ee_sign "/C=CN/O=Test Org/OU=Test Unit/CN=Test SM2 No Id" sm2_ca 0x2003 ee_sign sm3 \
  -sm2-no-id
for name in sm2_root sm2_ca sm2_ee_sign sm2_ee_enc; do sm2_hex "$name"; done
bundles sm2

# ---- Variants issued by the RSA CA for the RSA end entity's key ------------
ku() { issue "$1" rsa_ee "/C=CN/O=Test/CN=Key Usage $2" rsa_ca "$3" "$2" sha256; }
ku ku_sign ee_sign 0x3001
ku ku_enc ee_enc 0x3002
ku ku_both ee_both 0x3003
ku ku_none ee_no_ku 0x3004

alg() { issue "alg_$1" rsa_ee "/C=CN/O=Test/CN=Signed with $1" rsa_ca "$2" ee_both "$1"; }
alg sha1 0x4001
alg sha224 0x4002
alg sha256 0x4003
alg sha384 0x4004
alg sha512 0x4005
alg md5 0x4006

issue dn_ou_o_cn rsa_ee "/OU=Test Unit/O=Test Org/CN=Test User" rsa_ca 0x5001 ee_both sha256
issue dn_utf8 rsa_ee "/C=CN/O=测试机构/CN=张三" rsa_ca 0x5002 ee_both sha256
# Twenty units of about 55 characters: the DN text is over 1,024 bytes.
long_subject="/CN=Long Name"
i=0
while [ $i -lt 20 ]; do
  long_subject="$long_subject/OU=Organisational unit $i with a name of fifty-odd characters"
  i=$((i + 1))
done
issue dn_long rsa_ee "$long_subject" rsa_ca 0x5004 ee_both sha256
# The longest DN text that fits, 1,023 bytes, and one byte more: sixteen
# units "Unit NN " plus 49 'u' (OU= and 57 characters each), then a CN of 28
# or 29 'c'; with the fifteen ", " between them 995 bytes plus the CN.
units=$(printf '%049d' 0 | tr 0 u)
edge_subject=""
i=1
while [ $i -le 16 ]; do
  edge_subject="$edge_subject/OU=Unit $(printf '%02d' $i) $units"
  i=$((i + 1))
done
issue dn_1023 rsa_ee "$edge_subject/CN=$(printf '%028d' 0 | tr 0 c)" rsa_ca 0x5006 ee_both sha256
issue dn_1024 rsa_ee "$edge_subject/CN=$(printf '%029d' 0 | tr 0 c)" rsa_ca 0x5007 ee_both sha256

issue serial_0 rsa_ee "/C=CN/O=Test/CN=Serial Zero" rsa_ca 0 ee_both sha256
issue serial_80ab rsa_ee "/C=CN/O=Test/CN=Serial 80AB" rsa_ca 0x80AB ee_both sha256
issue serial_negative rsa_ee "/C=CN/O=Test/CN=Serial Negative" rsa_ca -0x80AB ee_both sha256

issue ski_empty rsa_ee "/C=CN/O=Test/CN=SKI Empty" rsa_ca 0x6001 ski_empty sha256
issue ski_one_octet rsa_ee "/C=CN/O=Test/CN=SKI One Octet" rsa_ca 0x6002 ski_one_octet sha256
issue ski_long_form rsa_ee "/C=CN/O=Test/CN=SKI Long Form" rsa_ca 0x6003 ski_long_form sha256

issue cdp_ldap rsa_ee "/C=CN/O=Test/CN=CRL by LDAP" rsa_ca 0x7001 cdp_ldap sha256
issue cdp_dirname rsa_ee "/C=CN/O=Test/CN=CRL by Directory Name" rsa_ca 0x7002 cdp_dirname sha256

# ---- Validity periods set by date, and CRLs, through openssl ca ------------
mkdir -p .work/rsa_ca_db .work/other_ca_db
: >.work/rsa_ca_db/index.txt
echo 1000 >.work/rsa_ca_db/crlnumber
ossl req -new -config "$CNF" -key rsa_ee.key.pem -subj "/CN=unused" -out .work/req.pem
# dated NAME SERIAL START END
dated() {
  echo "$2" >.work/rsa_ca_db/serial
  ossl ca -config "$CNF" -name rsa_ca -batch -notext -cert rsa_ca.pem -keyfile rsa_ca.key.pem \
    -in .work/req.pem -subj "/C=CN/O=Test/CN=$1" -startdate "$3" -enddate "$4" \
    -extfile "$CNF" -extensions ee_both -out "$1.pem"
  der "$1"
}
dated expired 8001 20200101000000Z 20210101000000Z
dated not_yet_valid 8002 20450101000000Z 20460101000000Z
dated revoked 8003 20250101000000Z 20450101000000Z

crl() { ossl crl -in "$1.pem" -outform DER -out "$1.der"; }
# No certificate revoked: openssl ca leaves the revokedCertificates list out.
ossl ca -config "$CNF" -name rsa_ca -batch -gencrl -cert rsa_ca.pem -keyfile rsa_ca.key.pem -out crl_absent.pem
crl crl_absent
ossl ca -config "$CNF" -name rsa_ca -batch -cert rsa_ca.pem -keyfile rsa_ca.key.pem -revoke revoked.pem
ossl ca -config "$CNF" -name rsa_ca -batch -gencrl -cert rsa_ca.pem -keyfile rsa_ca.key.pem -out crl_revoked.pem
crl crl_revoked

# The same serial revoked by another CA (a P-256 key and its own name).
p256_key other_ca
self_signed other_ca "/C=CN/O=Other/CN=Other CA" sha256
printf 'R\t450101000000Z\t250601000000Z\t8003\tunknown\t/C=CN/O=Test/CN=revoked\n' >.work/other_ca_db/index.txt
echo 2000 >.work/other_ca_db/crlnumber
ossl ca -config "$CNF" -name other_ca -batch -gencrl -cert other_ca.pem -keyfile other_ca.key.pem \
  -out crl_other_issuer.pem
crl crl_other_issuer

# ---- Hand-built objects ----------------------------------------------------
# Shapes the openssl tools never write (a duplicated extension, an empty or
# unknown name attribute, an empty revoked list) are written as DER with
# asn1parse -genconf, signed by the RSA CA with openssl dgst and wrapped in
# the signed form of RFC 5280 §4.1 / §5.1. The sections below are shared; each
# object appends its own.
ossl rsa -in rsa_ee.key.pem -RSAPublicKey_out -outform DER -out .work/rsa_ee.rsapub
rsa_ee_public=$(od -An -v -tx1 .work/rsa_ee.rsapub | tr -d ' \n')
cat >.work/common.cnf <<EOF
[sha256_rsa]
algorithm = OID:sha256WithRSAEncryption
parameters = NULL
[rsa_ca_name]
c = SET:rdn_c
o = SET:rdn_o
ou = SET:rdn_ou
cn = SET:rdn_cn
[rdn_c]
atv = SEQUENCE:atv_c
[rdn_o]
atv = SEQUENCE:atv_o
[rdn_ou]
atv = SEQUENCE:atv_ou
[rdn_cn]
atv = SEQUENCE:atv_cn
[atv_c]
type = OID:countryName
value = PRINTABLESTRING:CN
[atv_o]
type = OID:organizationName
value = UTF8:Test
[atv_ou]
type = OID:organizationalUnitName
value = UTF8:ca
[atv_cn]
type = OID:commonName
value = UTF8:Test RSA CA
[validity]
not_before = UTCTIME:250101000000Z
not_after = UTCTIME:450101000000Z
[rsa_ee_spki]
algorithm = SEQUENCE:rsa_encryption
key = FORMAT:HEX,BITSTRING:$rsa_ee_public
[rsa_encryption]
algorithm = OID:rsaEncryption
parameters = NULL
[ext_ku_sign]
id = OID:keyUsage
critical = BOOLEAN:true
value = FORMAT:HEX,OCTETSTRING:03020780
[ext_ku_enc]
id = OID:keyUsage
critical = BOOLEAN:true
value = FORMAT:HEX,OCTETSTRING:03020520
EOF

# hand_signed NAME CONFIG: NAME.der from the section [tbs] of CONFIG (read
# after the shared sections), signed with SHA-256 and the RSA CA's key.
hand_signed() {
  cat .work/common.cnf "$2" >.work/hand.cnf
  ossl asn1parse -genstr SEQUENCE:tbs -genconf .work/hand.cnf -noout -out .work/hand_tbs.der
  ossl dgst -sha256 -sign rsa_ca.key.pem -out .work/hand.sig .work/hand_tbs.der
  signature=$(od -An -v -tx1 .work/hand.sig | tr -d ' \n')
  cat >>.work/hand.cnf <<EOF
[signed]
tbs = SEQUENCE:tbs
algorithm = SEQUENCE:sha256_rsa
signature = FORMAT:HEX,BITSTRING:$signature
EOF
  ossl asn1parse -genstr SEQUENCE:signed -genconf .work/hand.cnf -noout -out "$1.der"
}

# hand_cert NAME SERIAL EXTENSIONS [KEY TYPE VALUE]...: NAME.der and NAME.pem,
# a certificate for the RSA end entity's key issued by the RSA CA, whose
# extensions are the lines EXTENSIONS and whose subject has one RDN per
# KEY TYPE VALUE, in order: attribute TYPE (a name or a dotted OID) with the
# UTF8String VALUE.
hand_cert() {
  name=$1 serial=$2 extensions=$3
  shift 3
  rdns=''
  attributes=''
  while [ $# -ge 3 ]; do
    rdns="$rdns
$1 = SET:subject_$1"
    attributes="$attributes
[subject_$1]
atv = SEQUENCE:subject_$1_atv
[subject_$1_atv]
type = OID:$2
value = UTF8:$3"
    shift 3
  done
  cat >.work/cert.cnf <<EOF
[tbs]
version = EXPLICIT:0,INTEGER:2
serial = INTEGER:$serial
signature = SEQUENCE:sha256_rsa
issuer = SEQUENCE:rsa_ca_name
validity = SEQUENCE:validity
subject = SEQUENCE:subject
spki = SEQUENCE:rsa_ee_spki
extensions = EXPLICIT:3,SEQUENCE:extensions
[subject]$rdns
$attributes
[extensions]
$extensions
EOF
  hand_signed "$name" .work/cert.cnf
  ossl x509 -inform DER -in "$name.der" -out "$name.pem"
}

# Two KeyUsage extensions (RFC 5280 §4.2 allows one of each).
hand_cert ku_dup 0x3005 'ku1 = SEQUENCE:ext_ku_sign
ku2 = SEQUENCE:ext_ku_enc' cn commonName 'Key Usage Twice'
# O with an empty value.
hand_cert dn_empty_value 0x5005 'ku = SEQUENCE:ext_ku_sign' o organizationName '' cn commonName 'Test User'
# An attribute type no library knows (1.2.3.4.5.6.7.8).
hand_cert dn_unknown_attr 0x5003 'ku = SEQUENCE:ext_ku_sign' odd 1.2.3.4.5.6.7.8 odd cn commonName 'Test User'

# A CRL whose revokedCertificates list is present but empty (a SEQUENCE OF
# without an entry), which openssl ca never writes.
cat >.work/crl.cnf <<'EOF'
[tbs]
version = INTEGER:1
signature = SEQUENCE:sha256_rsa
issuer = SEQUENCE:rsa_ca_name
this_update = UTCTIME:250101000000Z
next_update = UTCTIME:450101000000Z
revoked = SEQUENCE:empty
[empty]
EOF
hand_signed crl_empty .work/crl.cnf
ossl crl -inform DER -in crl_empty.der -out crl_empty.pem

# ---- Online revocation query ------------------------------------
# CRL distribution points for the online revocation check, in a configuration
# of their own: under rsa_ca for rsa_ee's key, serials 0x71xx; and a chain
# (crlq_root, crlq_ca, crlq_ee) in which every certificate has one, for
# checking a whole chain. A URI holding commas needs a section of its own.
cat >.work/crlq.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused

[crlq_http_then_ldap]
basicConstraints = critical,CA:FALSE
crlDistributionPoints = crlq_http_then_ldap_1, crlq_http_then_ldap_2
[crlq_http_then_ldap_1]
fullname = URI:http://crl.example.com/ca.crl
[crlq_http_then_ldap_2]
fullname = @crlq_http_then_ldap_2_names
[crlq_http_then_ldap_2_names]
URI.1 = ldap://h/cn=crl5,o=Test?certificateRevocationList
[crlq_dirname_xml]
basicConstraints = critical,CA:FALSE
crlDistributionPoints = dirName:crlq_dirname_xml_dn
[crlq_dirname_xml_dn]
C = CN
O = Bank <Test> & Co
CN = crl2
[crlq_dirname_comma]
basicConstraints = critical,CA:FALSE
crlDistributionPoints = dirName:crlq_dirname_comma_dn
[crlq_dirname_comma_dn]
CN = crl3
O = Example, Inc.
C = CN
[crlq_damaged]
basicConstraints = critical,CA:FALSE
2.5.29.31 = DER:3003020100
EOF
# crlq_dp SECTION EXTRA URI: an extension section SECTION with one
# distribution point whose full name is URI, after the lines EXTRA.
crlq_dp() {
  printf '[%s]\n%s\ncrlDistributionPoints = %s_dp\n[%s_dp]\nfullname = @%s_names\n[%s_names]\nURI.1 = %s\n' \
    "$1" "$2" "$1" "$1" "$1" "$1" "$3" >>.work/crlq.cnf
}
crlq_ee='basicConstraints = critical,CA:FALSE'
crlq_dp crlq_ldap_reversed "$crlq_ee" 'ldap://ldap.example.com:389/C=CN,O=Test,OU=ca,CN=crl1'
crlq_dp crlq_ldap_no_path "$crlq_ee" 'ldap://ldap.example.com'
crlq_dp crlq_ldap_eleven "$crlq_ee" 'ldap://h/C=CN,O=a,O=b,O=c,O=d,O=e,O=f,O=g,O=h,O=i,CN=crl'
crlq_dp crlq_http_only "$crlq_ee" 'http://crl.example.com/ca.crl'
crlq_dp crlq_ldap_serial "$crlq_ee" 'ldap://h/CN=crl1,OU=ca,O=Test?certificateRevocationList'
# A URI of 1,025 characters (over the limit of a name), and a name of 940
# characters, which fits but makes the request longer than 1,023.
crlq_dp crlq_ldap_too_long "$crlq_ee" "ldap://h/CN=$(printf '%01013d' 0)"
crlq_dp crlq_request_too_long "$crlq_ee" "ldap://h/CN=$(printf '%0937d' 0)"
crlq_dp crlq_root_ext 'basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash' 'ldap://h/CN=root crl,O=Test'
crlq_dp crlq_ca_ext 'basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always' 'ldap://h/CN=ca crl,O=Test'
crlq_dp crlq_ee_ext 'basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always' 'ldap://h/CN=ee crl,O=Test'

crlq_cnf_saved=$CNF
CNF=.work/crlq.cnf
crlq() { issue "$1" rsa_ee "/C=CN/O=Test/CN=Online CRL $1" rsa_ca "$2" "${3:-$1}" sha256; }
crlq crlq_ldap_reversed 0x7101
crlq crlq_ldap_no_path 0x7102
crlq crlq_ldap_eleven 0x7103
crlq crlq_http_only 0x7104
crlq crlq_http_then_ldap 0x7105
crlq crlq_dirname_xml 0x7106
crlq crlq_dirname_comma 0x7107
crlq crlq_damaged 0x7108
crlq crlq_ldap_too_long 0x7109
crlq crlq_request_too_long 0x710A
crlq crlq_serial_negative -0x7F01 crlq_ldap_serial
crlq crlq_serial_zero 0 crlq_ldap_serial
p256_key crlq_root
p256_key crlq_ca
self_signed crlq_root "/C=CN/O=Test/CN=Online CRL Root" sha256 0x7180 crlq_root_ext
issue crlq_ca crlq_ca "/C=CN/O=Test/CN=Online CRL CA" crlq_root 0x7181 crlq_ca_ext sha256
issue crlq_ee rsa_ee "/C=CN/O=Test/CN=Online CRL End Entity" crlq_ca 0x7182 crlq_ee_ext sha256
CNF=$crlq_cnf_saved

# ---- Done ------------------------------------------------------------------
rm -rf .work
echo ok >complete
cd /
rm -rf "$OUT"
mv "$WORK" "$OUT"
trap - EXIT
