// The content key of an RSA envelope, unwrapped with implicit rejection
// (RSAEnvelopeInternal.h).
//
// An opener that refused a key whose PKCS#1 v1.5 padding (RFC 8017 §7.2.2)
// fails, and decrypted the content with one whose padding holds, would tell
// by its code, its output or its time which encrypted keys are conformant:
// enough for Bleichenbacher's attack (CRYPTO '98) to decrypt any captured
// key. So the padding and the key length are checked without a branch on
// them, and a key that fails is replaced by one derived from the ciphertext
// under a secret of the private key: the content is then decrypted with it
// and fails (or, for RC4, opens to noise) as a wrong key does. Being
// derived, not drawn, the stand-in is the same every time the same
// envelope is opened, so repeating a query tells nothing either (the
// implicit rejection that later OpenSSL versions build into RSA decryption).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/RSAEnvelopeInternal.h"
#include "libs/smkernel/RSAKeyInternal.h"

namespace smkernel {

namespace {

// Domain separation of the derived key from any other use of the secret.
constexpr char kStandInLabel[] = "RSA envelope content key stand-in";
constexpr size_t kSha256Len = 32;

// All ones when `x` is zero, else zero, without a branch.
uint8_t ZeroMask(uint8_t x) { return static_cast<uint8_t>((static_cast<uint32_t>(x) - 1) >> 8); }

// RSADP (RFC 8017 §5.1.2) of `ciphertext`, no padding removed, into the k
// bytes of *em. False when the library refuses the ciphertext (longer than
// the modulus or not below it: facts about public values alone).
bool RsaDecryptRaw(EVP_PKEY* key, std::span<const uint8_t> ciphertext, smx::SecretBuffer* em) {
  const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
  size_t em_len = em->size();
  return ctx != nullptr && 1 == EVP_PKEY_decrypt_init(ctx.get()) &&
         1 == EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) &&
         1 == EVP_PKEY_decrypt(ctx.get(), em->data(), &em_len, ciphertext.data(), ciphertext.size()) &&
         em_len == em->size();
}

// The secret that keys the stand-in: the private exponent d as k big-endian
// bytes, k the modulus length (d < n fits). Read once per open from the
// key's own parameters: no encoder runs, and BN_bn2binpad writes every
// position whatever the value, so only d's length in words, about the
// modulus length, shows in the time.
bool PrivateExponentBytes(EVP_PKEY* key, size_t modulus_len, smx::SecretBuffer* out) {
  BIGNUM* raw_d = nullptr;
  if (1 != EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &raw_d)) return false;
  const smx::UniquePtr<BIGNUM> d(raw_d);
  smx::SecretBuffer bytes(modulus_len);
  if (modulus_len > static_cast<size_t>(INT_MAX) ||
      BN_bn2binpad(d.get(), bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
    return false;
  }
  *out = std::move(bytes);
  return true;
}

// The stand-in key: HMAC-SHA-256 keyed with the private exponent
// (PrivateExponentBytes of a k-byte modulus), over the label, the key length
// and the ciphertext; its first out.size() (at most 32) bytes. The HMAC key,
// longer than SHA-256's block, is hashed first (RFC 2104 §2).
bool StandInKey(EVP_PKEY* key, size_t modulus_len, std::span<const uint8_t> ciphertext,
                std::span<uint8_t> out) {
  smx::SecretBuffer secret;
  if (!PrivateExponentBytes(key, modulus_len, &secret)) return false;
  std::vector<uint8_t> message(kStandInLabel, kStandInLabel + sizeof(kStandInLabel));
  message.push_back(static_cast<uint8_t>(out.size()));
  message.insert(message.end(), ciphertext.begin(), ciphertext.end());
  smx::SecretBuffer mac(kSha256Len);
  size_t mac_len = 0;
  if (nullptr == EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret.data(), secret.size(),
                           message.data(), message.size(), mac.data(), mac.size(), &mac_len) ||
      mac_len != kSha256Len || out.size() > mac_len) {
    return false;
  }
  std::copy(mac.data(), mac.data() + out.size(), out.begin());
  return true;
}

}  // namespace

QUZO_RESULT DecryptEncryptedKey(const KernelTrace& trace, EVP_PKEY* key,
                                std::span<const uint8_t> encrypted_key, smx::SecretBuffer* em) {
  size_t modulus_len = 0;
  if (const QUZO_RESULT result = CheckRsaEncryptionKey(trace, key, QUZO_E_DECRYPT_FAILED, "EVP_PKEY_get1_RSA",
                                                       "NULL == pRSAKey", &modulus_len);
      result != QUZO_OK) {
    return trace.Failed("RSADecrypt", result, "QUZO_OK != nResult");
  }
  smx::SecretBuffer block(modulus_len);
  // A ciphertext the library refuses leaves the block zero, which fails the
  // padding check below like any other; what the library queued about it is
  // dropped, so that no later trace line carries it.
  ERR_set_mark();
  if (!RsaDecryptRaw(key, encrypted_key, &block)) {
    OPENSSL_cleanse(block.data(), block.size());
  }
  ERR_pop_to_mark();
  trace.Ok("RSADecrypt");
  *em = std::move(block);
  return QUZO_OK;
}

void SelectPkcs1Key(std::span<const uint8_t> em, std::span<uint8_t> key) {
  // RFC 8017 §7.2.2 step 3 for a message of exactly key.size() bytes:
  // EM = 00 || 02 || PS || 00 || K, PS at least 8 non-zero octets. Every
  // position is fixed by the public lengths; only the bytes are secret.
  const size_t separator = em.size() - key.size() - 1;
  uint8_t good = ZeroMask(em[0]) & ZeroMask(em[1] ^ 0x02) & ZeroMask(em[separator]);
  for (size_t i = 2; i < separator; ++i) good &= static_cast<uint8_t>(~ZeroMask(em[i]));
  const uint8_t* carried = em.data() + separator + 1;
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>((carried[i] & good) | (key[i] & ~good));
  }
}

QUZO_RESULT UnpadContentKey(const KernelTrace& trace, EVP_PKEY* key, std::span<const uint8_t> encrypted_key,
                            std::span<const uint8_t> em, size_t key_len, smx::SecretBuffer* content_key) {
  // The block must hold 00 02, eight padding octets, 00 and the key
  // (SelectPkcs1Key). The modulus is at least 128 bytes, the key at most 24:
  // never taken.
  if (em.size() < key_len + 11) {
    return trace.Failed("Check key length", QUZO_E_DECRYPT_FAILED, "nKeyBytes < nCipherKeySize + 11");
  }
  // The stand-in is derived whatever the block holds.
  smx::SecretBuffer chosen(key_len);
  if (!StandInKey(key, em.size(), encrypted_key, {chosen.data(), chosen.size()})) {
    return trace.OpensslFailed("HMAC", QUZO_E_FAIL, "1 != nResult");
  }
  SelectPkcs1Key(em, {chosen.data(), chosen.size()});
  *content_key = std::move(chosen);
  return QUZO_OK;
}

}  // namespace smkernel
