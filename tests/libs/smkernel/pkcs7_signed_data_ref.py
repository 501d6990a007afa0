#!/usr/bin/env python3
"""An independent writer of the kernel's PKCS#7 signed data (RFC 2315 §9),
DER assembled by hand, for the byte-equality tests of Encode_PKCS7Signature.

Prints the hex of

  SEQUENCE { OID contentType, [0] { SEQUENCE {
    INTEGER 1, SET { SEQUENCE { OID digest, NULL } },
    SEQUENCE { OID data [, [0] { OCTET STRING content }] },
    [0] { certificate },
    SET { SEQUENCE { INTEGER 1, SEQUENCE { issuer, serialNumber },
                     SEQUENCE { OID digest, NULL } [, signed attributes],
                     SEQUENCE { OID digestEncryption, NULL },
                     encrypted digest [, unsigned attributes] } } } } }

with the encrypted digest in the form given (0x000: OCTET STRING; 0x100:
INTEGER r, INTEGER s; 0x200: SEQUENCE { r, s }; 0x400: OCTET STRING holding
that SEQUENCE), every INTEGER minimal (X.690 §8.3.2). The issuer and serial
number are cut from the certificate's tbsCertificate (RFC 5280 §4.1).
"""
import argparse
import sys

from der_writer import integer, oid, tlv


def read_tlv(data, at):
    """(tag, start of value, end of value) of the element at `at`."""
    tag = data[at]
    first = data[at + 1]
    if first < 0x80:
        return tag, at + 2, at + 2 + first
    n = first & 0x7F
    length = int.from_bytes(data[at + 2:at + 2 + n], "big")
    return tag, at + 2 + n, at + 2 + n + length


def children(data, start, end):
    out = []
    at = start
    while at < end:
        tag, vs, ve = read_tlv(data, at)
        out.append((tag, at, ve))
        at = ve
    return out


def issuer_and_serial(cert):
    _, cs, ce = read_tlv(cert, 0)
    _, tbs_at, _ = children(cert, cs, ce)[0]
    _, ts, te = read_tlv(cert, tbs_at)
    fields = children(cert, ts, te)
    if fields[0][0] == 0xA0:  # version [0] EXPLICIT
        fields = fields[1:]
    serial = cert[fields[0][1]:fields[0][2]]
    issuer = cert[fields[2][1]:fields[2][2]]
    return issuer + serial


def algorithm(text):
    return tlv(0x30, oid(text) + b"\x05\x00")


def encrypted_digest(form, signature):
    if form == 0x000:
        return tlv(0x04, signature)
    if len(signature) != 64:
        sys.exit("an SM2 signature is 64 bytes")
    r = integer(int.from_bytes(signature[:32], "big"))
    s = integer(int.from_bytes(signature[32:], "big"))
    if form == 0x100:
        return r + s
    if form == 0x200:
        return tlv(0x30, r + s)
    if form == 0x400:
        return tlv(0x04, tlv(0x30, r + s))
    sys.exit("unknown form")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True, help="the certificate, DER file")
    p.add_argument("--content-file", help="attached content, read whole")
    p.add_argument("--content-type", required=True)
    p.add_argument("--data-oid", required=True)
    p.add_argument("--digest", required=True)
    p.add_argument("--digest-encryption", required=True)
    p.add_argument("--signature", required=True, help="hex")
    p.add_argument("--form", required=True, type=lambda t: int(t, 0))
    p.add_argument("--signed", default="", help="the A0 block, hex")
    p.add_argument("--unsigned", default="", help="the A1 block, hex")
    a = p.parse_args()

    cert = open(a.cert, "rb").read()
    content_info = oid(a.data_oid)
    if a.content_file is not None:
        content_info += tlv(0xA0, tlv(0x04, open(a.content_file, "rb").read()))
    signer = (integer(1) + tlv(0x30, issuer_and_serial(cert)) + algorithm(a.digest) +
              bytes.fromhex(a.signed) + algorithm(a.digest_encryption) +
              encrypted_digest(a.form, bytes.fromhex(a.signature)) + bytes.fromhex(a.unsigned))
    signed_data = (integer(1) + tlv(0x31, algorithm(a.digest)) + tlv(0x30, content_info) +
                   tlv(0xA0, cert) + tlv(0x31, tlv(0x30, signer)))
    print(tlv(0x30, oid(a.content_type) + tlv(0xA0, tlv(0x30, signed_data))).hex())


if __name__ == "__main__":
    main()
