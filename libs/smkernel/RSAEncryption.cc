// RSAES-PKCS1-v1_5 (RFC 8017 §7.2) through the library's EVP_PKEY
// encryption, which gives the bytes of the deprecated RSA_public_encrypt and
// RSA_private_decrypt with RSA_PKCS1_PADDING.
#include "libs/smkernel/RSAEncryption.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAKeyInternal.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

using smkernel::KernelTrace;

// A context for one PKCS#1 v1.5 encryption or decryption with `key`.
smx::UniquePtr<EVP_PKEY_CTX> NewPkcs1Context(EVP_PKEY* key, bool encrypt) {
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (ctx == nullptr ||
      1 != (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) ||
      1 != EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING)) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

namespace smkernel {

// EVP_PKEY_is_a matches the key's type by name, so only a key whose type answers to "RSA" passes;
// a key of another type fails the key step before any size is taken.
bool IsRsaKey(const EVP_PKEY* key) { return EVP_PKEY_is_a(key, "RSA") == 1; }

// Shared key check of encryption and decryption: `failure` is the code both the type check and the
// size check report, so each caller keeps its own code, while key_step and key_reason only label
// the trace. On success *key_len receives k, the modulus length in bytes; on a failure it is left
// as it was.
QUZO_RESULT CheckRsaEncryptionKey(const KernelTrace& trace, EVP_PKEY* key, QUZO_RESULT failure,
                                  const char* key_step, const char* key_reason, size_t* key_len) {
  if (!IsRsaKey(key)) {
    return trace.OpensslFailed(key_step, failure, key_reason);
  }
  trace.Ok(key_step);
  // For an RSA key this is k: a 1024-bit modulus gives 128 and just passes, a 1016-bit one gives
  // 127 and is refused, a 2048-bit one gives 256.
  const int num_bytes = EVP_PKEY_get_size(key);
  if (num_bytes < kMinRsaEncryptionKeyLen) {
    return trace.Failed("RSA_size", failure, "nKeyBytes < 128");
  }
  TRACE(TRACE_INFO, "RSA Key Bytes: %d", num_bytes);
  *key_len = static_cast<size_t>(num_bytes);
  return QUZO_OK;
}

}  // namespace smkernel

extern "C" {

// Checks the arguments one by one, each with its own trace step, then does the work inside the
// guard: key check, a zeroed k-byte buffer, one PKCS#1 v1.5 encryption, and the outputs only at
// the end.
QUZO_RESULT RSAEncrypt(EVP_PKEY* pEvpPubKey, const u8* pbyPlainData, int nPlainDataSize,
                       u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  const KernelTrace trace("RSAEncrypt");
  if (pEvpPubKey == nullptr) {
    return trace.Failed("Check parameter(EvpPubKey)", QUZO_E_INVALIDARG, "NULL == pEvpPubKey");
  }
  if (pbyPlainData == nullptr) {
    return trace.Failed("Check parameter(pbyPlainData)", QUZO_E_INVALIDARG, "NULL == pbyPlainData");
  }
  // The padding step would take a negative length as a huge one.
  if (nPlainDataSize < 0) {
    return trace.Failed("Check parameter(nPlainDataSize)", QUZO_E_INVALIDARG, "nPlainDataSize < 0");
  }
  if (ppbyEncryptedData == nullptr || pnEncryptedDataSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppbyEncryptedData || NULL == pnEncryptedDataSize");
  }
  return trace.Guarded([&] {
    size_t key_len = 0;
    if (const QUZO_RESULT result = smkernel::CheckRsaEncryptionKey(
            trace, pEvpPubKey, QUZO_E_ENCRYPT_FAILED, "EVP_PKEY_get1_RSA", "NULL == pRsaPubKey", &key_len);
        result != QUZO_OK) {
      return result;
    }
    // The capacity is exactly k, which is all an RSA ciphertext can take; cipher_len goes in as
    // that capacity and comes back as the count written.
    std::unique_ptr<u8[]> cipher(new u8[key_len]());
    size_t cipher_len = key_len;
    // More than k - 11 bytes are refused by the padding step here.
    const smx::UniquePtr<EVP_PKEY_CTX> ctx = NewPkcs1Context(pEvpPubKey, true);
    // A result of other than k bytes also counts as a failure, so the caller always gets exactly k
    // bytes. With k = 256, 245 bytes of data (256 - 11) encrypt and 246 are refused by the
    // library.
    if (ctx == nullptr ||
        1 != EVP_PKEY_encrypt(ctx.get(), cipher.get(), &cipher_len, pbyPlainData,
                              static_cast<size_t>(nPlainDataSize)) ||
        cipher_len != key_len) {
      return trace.OpensslFailed("RSA_public_encrypt", QUZO_E_ENCRYPT_FAILED,
                                 "nEncryptedDataSize != nKeyBytes");
    }
    trace.Ok("RSA_public_encrypt");
    *pnEncryptedDataSize = static_cast<int>(key_len);
    *ppbyEncryptedData = cipher.release();
    return QUZO_OK;
  });
}

// Same shape as RSAEncrypt, except that the null checks are one step and the output buffer is
// always k bytes, however short the plaintext.
QUZO_RESULT RSADecrypt(EVP_PKEY* pEvpPrivKey, const u8* pbyEncryptedData, int nEncryptedDataSize,
                       u8** ppbyPlainData, int* pnPlainDataSize) {
  const KernelTrace trace("RSADecrypt");
  if (pEvpPrivKey == nullptr || pbyEncryptedData == nullptr || ppbyPlainData == nullptr ||
      pnPlainDataSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pEvpPrivKey || NULL == pbyEncryptedData || NULL == ppbyPlainData || "
                        "NULL == pnPlainDataSize");
  }
  if (nEncryptedDataSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nEncryptedDataSize < 0");
  }
  return trace.Guarded([&] {
    size_t key_len = 0;
    if (const QUZO_RESULT result = smkernel::CheckRsaEncryptionKey(
            trace, pEvpPrivKey, QUZO_E_DECRYPT_FAILED, "EVP_PKEY_get1_RSA", "NULL == pRSAKey", &key_len);
        result != QUZO_OK) {
      return result;
    }
    // k zero bytes: a caller that reads a fixed key length from the buffer
    // reads zeros past a shorter plaintext, never past the buffer.
    smx::SecretBuffer plain(key_len);
    // In/out as in RSAEncrypt: the capacity going in, the plaintext length coming out.
    size_t plain_len = key_len;
    const smx::UniquePtr<EVP_PKEY_CTX> ctx = NewPkcs1Context(pEvpPrivKey, false);
    // An empty plaintext is reported as a failure, as is any length the k-byte buffer could not
    // hold, so the memset below never runs past the buffer.
    if (ctx == nullptr ||
        1 != EVP_PKEY_decrypt(ctx.get(), plain.data(), &plain_len, pbyEncryptedData,
                              static_cast<size_t>(nEncryptedDataSize)) ||
        plain_len == 0 || plain_len > key_len) {
      return trace.OpensslFailed("RSA_private_decrypt", QUZO_E_DECRYPT_FAILED, "nPlainDataSize <= 0");
    }
    trace.Ok("RSA_private_decrypt");
    // The promise is zeros behind the message, whatever work bytes the
    // library's constant-time unpadding leaves there.
    std::memset(plain.data() + plain_len, 0, key_len - plain_len);
    *pnPlainDataSize = static_cast<int>(plain_len);
    *ppbyPlainData = plain.Release();
    return QUZO_OK;
  });
}

// The key usage is checked before the public key is taken, so a certificate without
// keyEncipherment fails with that check's code and nothing is encrypted.
QUZO_RESULT RSAEncryptByX509(X509* pX509Cert, const u8* pbyPlainData, int nPlainDataSize,
                             u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  const KernelTrace trace("RSAEncryptByX509");
  if (pX509Cert == nullptr) {
    return trace.Failed("Check parameter(pX509Cert).", QUZO_E_INVALIDARG, "NULL == pX509Cert");
  }
  if (pbyPlainData == nullptr || nPlainDataSize < 0 || ppbyEncryptedData == nullptr ||
      pnEncryptedDataSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyPlainData || nPlainDataSize < 0 || NULL == ppbyEncryptedData || "
                        "NULL == pnEncryptedDataSize");
  }
  return trace.Guarded([&] {
    if (const QUZO_RESULT result = CheckX509KeyUsage(pX509Cert, CERT_KEY_USAGE_KEY_ENCIPHERMENT, true);
        result != QUZO_OK) {
      return trace.Failed("CheckX509KeyUsage", result, "QUZO_OK != nResult");
    }
    trace.Ok("CheckX509KeyUsage");
    // X509_get_pubkey returns a new reference, which the UniquePtr releases on every path.
    const smx::UniquePtr<EVP_PKEY> key(X509_get_pubkey(pX509Cert));
    if (key == nullptr) {
      return trace.OpensslFailed("X509_get_pubkey", QUZO_E_FAIL, "NULL == pEvpPubKey");
    }
    trace.Ok("X509_get_pubkey");
    // The inner call repeats its own checks and traces under its own name; its code comes back
    // unchanged, with one more trace line here.
    const QUZO_RESULT result =
        RSAEncrypt(key.get(), pbyPlainData, nPlainDataSize, ppbyEncryptedData, pnEncryptedDataSize);
    if (result != QUZO_OK) {
      return trace.Failed("RSAEncyrpt", result, "QUZO_OK != nResult");
    }
    trace.Ok("RSAEncyrpt");
    return QUZO_OK;
  });
}

}  // extern "C"
