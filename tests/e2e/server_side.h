// The bank server's side of a session, done with the OpenSSL package (default
// provider) as an implementation independent of ours: key pairs made at run
// time, decryption of the encrypted client random and of the encrypted value,
// and the digests the page's replies are checked against.
#ifndef TESTS_E2E_SERVER_SIDE_H_
#define TESTS_E2E_SERVER_SIDE_H_

#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"

namespace vantiro_e2e {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const std::string& text);
std::string Base64(const Bytes& bytes);
// Strict Base64 (RFC 4648 §4, padded, no line breaks); none for anything else.
std::optional<Bytes> FromBase64(const std::string& text);
Bytes RandomBytes(size_t len);

// One server key pair and the public key as the page passes it: SM2 as the
// Base64 of the 64 bytes x || y; RSA as the Base64 of the DER PKCS#1
// RSAPublicKey (RFC 8017 §A.1.1).
struct ServerKey {
  bool sm2 = false;
  std::string public_key_base64;
  smx::UniquePtr<EVP_PKEY> pkey;
};
std::optional<ServerKey> MakeSm2Key();
std::optional<ServerKey> MakeRsaKey(size_t bits);

// The client random from an encrypted client random: for SM2 the bytes are
// x || y || C3 || C2 (no 0x04), re-coded as the DER SEQUENCE {x, y, C3, C2}
// of GB/T 35276 that the package reads; for RSA, PKCS#1 v1.5 (RFC 8017 §7.2).
std::optional<Bytes> DecryptClientRandom(const ServerKey& key, const Bytes& ciphertext);

// The value from the encrypted value: SM4-CBC for a non-zero cipher type
// (key SR[0..8) || CR[0..8), IV SR[8..16) || CR[8..16)), 3DES-EDE-CBC for 0
// (key SR[0..12) || CR[0..12), IV SR[12..16) || CR[12..16)); PKCS#7 padding.
std::optional<Bytes> DecryptValue(int cipher_type, const Bytes& server_random, const Bytes& client_random,
                                  const Bytes& ciphertext);

// One-shot digest by the package ("SHA1", "SM3").
Bytes Digest(const char* name, const Bytes& data);

// The page's hash of a value: SM3(SM3(salt_text) || SM3(value) ||
// SM3("qomb_rift_yale")) in Base64, where salt_text is the front end's fixed
// text with its terminating zero byte.
std::string PasswordHashText(const std::string& value);

}  // namespace vantiro_e2e

#endif  // TESTS_E2E_SERVER_SIDE_H_
