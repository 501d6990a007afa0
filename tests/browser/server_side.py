"""The bank server's side of a browser session, done with the openssl command
line as an implementation independent of ours: key pairs made for the run,
decryption of the encrypted client random and of the encrypted value, and the
values the page's replies are checked against.

The private keys live only in the run's throwaway directory.
"""

import base64
import hashlib
import os
import subprocess


def _openssl(args, data=None):
    """Runs `openssl ARGS` with `data` on standard input; its output, or None
    when it fails."""
    result = subprocess.run(['openssl'] + args, input=data, capture_output=True, check=False)
    return result.stdout if result.returncode == 0 else None


def _tlv(tag, content):
    """One DER TLV (X.690 §8.1), definite length."""
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    elif n <= 0xFF:
        head = bytes([0x81, n])
    else:
        head = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + head + content


def _der_integer(big_endian):
    """A non-negative big-endian number as a minimal DER INTEGER (X.690 §8.3)."""
    content = big_endian.lstrip(b'\x00') or b'\x00'
    if content[0] & 0x80:
        content = b'\x00' + content
    return _tlv(0x02, content)


def strict_base64(text):
    """Padded Base64 without line breaks (RFC 4648 §4), or None."""
    if not isinstance(text, str) or not text or len(text) % 4:
        return None
    try:
        data = base64.b64decode(text, validate=True)
    except ValueError:
        return None
    return data if base64.b64encode(data).decode() == text else None


class ServerKey:
    """One server key pair and its public key as a page passes it: SM2 as the
    Base64 of the 64 bytes x || y, RSA as the Base64 of the DER PKCS#1
    RSAPublicKey (RFC 8017 §A.1.1)."""

    def __init__(self, directory, kind):
        self.kind = kind
        self.path = os.path.join(directory, kind + '.pem')
        if kind == 'sm2':
            keygen = ['genpkey', '-algorithm', 'SM2', '-out', self.path]
        else:
            keygen = ['genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048', '-out', self.path]
        if _openssl(keygen) is None:
            raise RuntimeError('openssl made no %s key' % kind)
        if kind == 'sm2':
            # The SubjectPublicKeyInfo ends in the uncompressed point 04 || x || y.
            spki = _openssl(['pkey', '-in', self.path, '-pubout', '-outform', 'DER'])
            if spki is None or spki[-65] != 0x04:
                raise RuntimeError('no SM2 public key')
            public = spki[-64:]
        else:
            public = _openssl(['rsa', '-in', self.path, '-RSAPublicKey_out', '-outform', 'DER'])
            if public is None:
                raise RuntimeError('no RSA public key')
        self.public_key_base64 = base64.b64encode(public).decode()

    def decrypt_client_random(self, ciphertext):
        """SM2: the bytes are x || y || C3 || C2 (no 0x04), re-coded as the DER
        SEQUENCE {x, y, C3, C2} of GB/T 35276 that openssl reads. RSA: PKCS#1
        v1.5 (RFC 8017 §7.2)."""
        if self.kind == 'sm2':
            if len(ciphertext) <= 96:
                return None
            der = _tlv(0x30, _der_integer(ciphertext[0:32]) + _der_integer(ciphertext[32:64]) +
                       _tlv(0x04, ciphertext[64:96]) + _tlv(0x04, ciphertext[96:]))
            return _openssl(['pkeyutl', '-decrypt', '-inkey', self.path], der)
        return _openssl(['pkeyutl', '-decrypt', '-inkey', self.path, '-pkeyopt', 'rsa_padding_mode:pkcs1'],
                        ciphertext)


def decrypt_value(cipher_type, server_random, client_random, ciphertext):
    """SM4-CBC for a non-zero cipher type (key SR[0..8) || CR[0..8), IV
    SR[8..16) || CR[8..16)), 3DES-EDE-CBC for 0 (key SR[0..12) || CR[0..12),
    IV SR[12..16) || CR[12..16)); PKCS#7 padding."""
    if len(server_random) != 16 or len(client_random) != 16:
        return None
    sr, cr = server_random, client_random
    if cipher_type != 0:
        name, key, iv = '-sm4-cbc', sr[0:8] + cr[0:8], sr[8:16] + cr[8:16]
    else:
        name, key, iv = '-des-ede3-cbc', sr[0:12] + cr[0:12], sr[12:16] + cr[12:16]
    return _openssl(['enc', '-d', name, '-K', key.hex(), '-iv', iv.hex()], ciphertext)


def password_hash_text(value):
    """The page's hash of a value: SM3(SM3(salt_text) || SM3(value) ||
    SM3("qomb_rift_yale")) in Base64, where salt_text is the front end's fixed
    text with its terminating zero byte."""
    def sm3(data):
        return hashlib.new('sm3', data).digest()
    inner = sm3(b'vakrelsopi3u96*;\x00') + sm3(value.encode()) + sm3(b'qomb_rift_yale')
    return base64.b64encode(sm3(inner)).decode()


def sha1_base64(value):
    return base64.b64encode(hashlib.sha1(value.encode()).digest()).decode()


def verify_encrypted_result(result, key, cipher_type, server_random, expected_plain, value_len, random_len):
    """Checks one "getEncryptedResult" text "<encrypted value>||<encrypted
    client random>". Returns (None, client_random) when both halves decrypt to
    the expected plaintext, else (reason, None)."""
    if not isinstance(result, str) or result.count('||') != 1:
        return 'result is not value||random: %r' % (result,), None
    value_text, random_text = result.split('||')
    value = strict_base64(value_text)
    random = strict_base64(random_text)
    if value is None or len(value) != value_len:
        return 'encrypted value is not %d bytes of Base64' % value_len, None
    if random is None or len(random) != random_len:
        return 'encrypted client random is not %d bytes of Base64' % random_len, None
    client_random = key.decrypt_client_random(random)
    if client_random is None or len(client_random) != 16:
        return 'the private key does not give a 16-byte client random', None
    plain = decrypt_value(cipher_type, server_random, client_random, value)
    if plain is None:
        return 'the session key does not decrypt the value', None
    if plain != expected_plain.encode():
        return 'the value decrypts to something else', None
    return None, client_random
