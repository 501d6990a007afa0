#!/usr/bin/env python3
"""Writes an SM2 key container's DER, independently of the kernel, as hex.

The DER is written field by field (X.690); the private key is encrypted by
the openssl command line (`openssl enc -sm4-cbc`, PKCS#7 padding) under the
PIN-derived IV and key: D = SM3(PIN || 00000001) (the SM2 KDF of
GB/T 32918.4 §5.4.3 for 256 bits), IV = D[0..15], key = D[16..31].

  make_sm2_container.py --cert FILE (--key HEX --pin PIN | --encrypted HEX)
                        [--version N] [--data-oid OID] [--alg-oid OID]
                        [--public-oid OID]
"""
import argparse
import hashlib
import subprocess
import sys

from der_writer import integer, oid, tlv


def encrypt_by_pin(plain, pin):
    derived = hashlib.new("sm3", pin + b"\x00\x00\x00\x01").digest()
    return subprocess.run(
        ["openssl", "enc", "-sm4-cbc", "-iv", derived[:16].hex(), "-K", derived[16:].hex()],
        input=plain, stdout=subprocess.PIPE, check=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key")
    parser.add_argument("--pin")
    parser.add_argument("--encrypted")
    parser.add_argument("--version", type=int, default=1)
    parser.add_argument("--data-oid", default="1.2.156.10197.6.1.4.2.1")
    parser.add_argument("--alg-oid", default="1.2.156.10197.1.104")
    parser.add_argument("--public-oid", default="1.2.156.10197.6.1.4.2.1")
    args = parser.parse_args()
    with open(args.cert, "rb") as f:
        cert = f.read()
    if args.encrypted is not None:
        encrypted = bytes.fromhex(args.encrypted)
    else:
        encrypted = encrypt_by_pin(bytes.fromhex(args.key), args.pin.encode())
    private_data = tlv(0x30, oid(args.data_oid) + oid(args.alg_oid) + tlv(0x04, encrypted))
    public_data = tlv(0x30, oid(args.public_oid) + tlv(0x04, cert))
    sys.stdout.write(tlv(0x30, integer(args.version) + private_data + public_data).hex())


if __name__ == "__main__":
    main()
