// Opening the container: DecryptSM2PFX and DecryptKeyPairFromSM2PFX.
//
// The PIN-derived decryption checks nothing but its PKCS#7 padding, which a
// wrong PIN passes about once in 256 tries (a last byte of 0x01 is valid
// padding). Such a "key" would sign with QUZO_OK and nobody could verify
// it, so the opened key must be an SM2 private key whose public point is the
// one the container's certificate holds: 32 bytes, 1 <= d <= n-2
// (GB/T 32918.1 §6.1, the range that can sign), and d*G equal to the
// certificate's point. Anything else is a wrong PIN or a damaged key field.
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <span>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/sm2/sm2_recommended.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2ContainerInternal.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace {

using smkernel::KernelTrace;
using smkernel::sm2pfx::Bytes;

constexpr size_t kKeyLen = 32;

// The plaintext SM4DecryptByPin handed out, moved into a buffer that wipes
// itself; the handed-out array (zero after the plaintext) is wiped and
// released.
smx::SecretBuffer TakePlain(u8* plain, int plain_len) {
  std::unique_ptr<u8[]> owner(plain);
  const size_t len = plain_len > 0 ? static_cast<size_t>(plain_len) : 0;
  smx::SecretBuffer key;
  try {
    key = smx::SecretBuffer(std::span<const uint8_t>(plain, len));
  } catch (...) {
    OPENSSL_cleanse(plain, len);
    throw;
  }
  OPENSSL_cleanse(plain, len);
  return key;
}

// Whether `key` is the private key of the point (x, y): the whole check runs
// in constant time in d; only the verdict is revealed.
bool MatchesPoint(const smx::SecretBuffer& key, const u8* x, const u8* y) {
  if (key.size() != kKeyLen) return false;
  if (!smx::sm2::recommended::InOneToNMinusTwo(key.data())) return false;
  uint8_t derived[2 * kKeyLen];
  smx::sm2::recommended::BaseMul(key.data(), derived, derived + kKeyLen);
  uint8_t expected[2 * kKeyLen];
  std::memcpy(expected, x, kKeyLen);
  std::memcpy(expected + kKeyLen, y, kKeyLen);
  return CRYPTO_memcmp(derived, expected, sizeof(derived)) == 0;
}

// Both openers once their arguments are checked.
QUZO_RESULT Open(const KernelTrace& trace, const u8* der, int der_len, const char* pin, SM2_KEY_PAIR* pair,
                 u8** cert_out, int* cert_len_out) {
  u8* encrypted_raw = nullptr;
  int encrypted_len = 0;
  u8* cert_raw = nullptr;
  int cert_len = 0;
  QUZO_RESULT status = ParseSM2PFX(der, der_len, &encrypted_raw, &encrypted_len, &cert_raw, &cert_len);
  if (status != QUZO_OK) return trace.Failed("ParseSM2PFX", status, "QUZO_OK != nResult");
  const Bytes encrypted(encrypted_raw);
  Bytes cert(cert_raw);
  trace.Ok("ParseSM2PFX");

  u8* plain = nullptr;
  int plain_len = 0;
  status = SM4DecryptByPin(encrypted.get(), encrypted_len, pin, &plain, &plain_len);
  if (status != QUZO_OK)
    return trace.Failed("SM4DecryptByPin", QUZO_E_PIN_DECRYPT_FAILED, "QUZO_OK != nResult");
  const smx::SecretBuffer key = TakePlain(plain, plain_len);
  trace.Ok("SM4DecryptByPin");

  u8* x_raw = nullptr;
  int x_len = 0;
  u8* y_raw = nullptr;
  int y_len = 0;
  status = GetPublicKeyXYFromSM2Cert(cert.get(), cert_len, &x_raw, &x_len, &y_raw, &y_len);
  if (status != QUZO_OK) return trace.Failed("GetPublicKeyXYFromSM2Cert", QUZO_E_FAIL, "QUZO_OK != nResult");
  Bytes x(x_raw);
  Bytes y(y_raw);
  trace.Ok("GetPublicKeyXYFromSM2Cert");

  if (!MatchesPoint(key, x.get(), y.get())) {
    return trace.Failed("Check PrivateKey", QUZO_E_PIN_DECRYPT_FAILED,
                        "32 != nPrivateKeySize || d not in [1, n-2] || d*G != certificate public key");
  }
  trace.Ok("Check PrivateKey");

  // Everything handed out is made before anything is written, so a failure
  // leaves the caller's record and pointers as they were.
  smx::SecretBuffer key_copy;
  if (pair != nullptr) key_copy = key;
  trace.Ok("New memory");
  if (pair != nullptr) {
    pair->pbyPrivateKey = key_copy.Release();
    pair->nPrivateKeySize = static_cast<int32_t>(kKeyLen);
    pair->pbyPublicKeyX = x.release();
    pair->nPublicKeyXSize = static_cast<int32_t>(kKeyLen);
    pair->pbyPublicKeyY = y.release();
    pair->nPublicKeyYSize = static_cast<int32_t>(kKeyLen);
  }
  if (cert_out != nullptr) {
    *cert_out = cert.release();
    *cert_len_out = cert_len;
  }
  return QUZO_OK;
}

// A record to be filled has no buffers: filling one that has would lose
// them.
bool IsEmptyPair(const SM2_KEY_PAIR* pair) {
  return pair->pbyPrivateKey == nullptr && pair->pbyPublicKeyX == nullptr && pair->pbyPublicKeyY == nullptr;
}

}  // namespace

QUZO_RESULT DecryptSM2PFX(const u8* pbySM2PFX, int nSM2PFXSize, const char* pszPin, SM2_KEY_PAIR* pKeyPair,
                          u8** ppbyCert, int* pnCertSize) {
  const KernelTrace trace("DecryptSM2PFX");
  if (pbySM2PFX == nullptr || nSM2PFXSize < 1 || pszPin == nullptr ||
      !smkernel::sm2pfx::PairConsistent(ppbyCert, pnCertSize)) {
    return trace.Failed(
        "Check Parameters", QUZO_E_INVALIDARG,
        "NULL == pbySM2PFX || nSM2PFXSize < 1 || NULL == pszPin || one of ppbyCert, pnCertSize NULL");
  }
  if (pKeyPair != nullptr && !IsEmptyPair(pKeyPair)) {
    return trace.Failed("Check Parameters(pKeyPair)", QUZO_E_INVALIDARG, "key pair buffers not NULL");
  }
  return trace.Guarded(
      [&] { return Open(trace, pbySM2PFX, nSM2PFXSize, pszPin, pKeyPair, ppbyCert, pnCertSize); });
}

QUZO_RESULT DecryptKeyPairFromSM2PFX(const u8* pbySM2PFX, int nSM2PFXSize, const char* pszPin,
                                     SM2_KEY_PAIR* pKeyPair) {
  const KernelTrace trace("DecryptKeyPairFromSM2PFX");
  if (pbySM2PFX == nullptr || nSM2PFXSize < 1 || pszPin == nullptr || pKeyPair == nullptr) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == pbySM2PFX || nSM2PFXSize < 1 || NULL == pszPin || NULL == pKeyPair");
  }
  if (!IsEmptyPair(pKeyPair)) {
    return trace.Failed("Check Parameters(pKeyPair)", QUZO_E_INVALIDARG, "key pair buffers not NULL");
  }
  return trace.Guarded(
      [&] { return Open(trace, pbySM2PFX, nSM2PFXSize, pszPin, pKeyPair, nullptr, nullptr); });
}
