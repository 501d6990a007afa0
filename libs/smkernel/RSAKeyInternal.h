// RSA keys for the kernel's RSA operations (RSAEncryption.h, RSASignature.h),
// which work on EVP_PKEY through the library's non-deprecated EVP
// interfaces (the by-key signers excepted: RSAKeyBridge.cc).
#ifndef SMKERNEL_RSA_KEY_INTERNAL_H_
#define SMKERNEL_RSA_KEY_INTERNAL_H_

#include <openssl/crypto.h>
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// The smallest modulus, in bytes, that the encrypting operations accept
// (1024 bits).
inline constexpr int kMinRsaEncryptionKeyLen = 128;

// Whether `key` (not NULL) holds an rsaEncryption key (an RSA-PSS key
// serves neither PKCS#1 v1.5 encryption nor PKCS#1 v1.5 signatures).
[[nodiscard]] bool IsRsaKey(const EVP_PKEY* key);

// The opening checks of RSAEncrypt and RSADecrypt: `key` holds an RSA key
// (else `failure` at `key_step` with `key_reason`) whose modulus is at least
// kMinRsaEncryptionKeyLen bytes (else `failure` at "RSA_size"); traces the
// key length and stores it in *key_len.
[[nodiscard]] QUZO_RESULT CheckRsaEncryptionKey(const KernelTrace& trace, EVP_PKEY* key, QUZO_RESULT failure,
                                                const char* key_step, const char* key_reason,
                                                size_t* key_len);

// A new[] buffer of `len` bytes handed out by a flat kernel function that
// held a secret (a digest, a decrypted key): wiped, then released.
class WipedArray {
 public:
  WipedArray() = default;
  WipedArray(u8* data, size_t len) : data_(data), len_(len) {}
  ~WipedArray() { Reset(); }
  WipedArray(const WipedArray&) = delete;
  WipedArray& operator=(const WipedArray&) = delete;
  WipedArray(WipedArray&& other) noexcept : data_(other.data_), len_(other.len_) {
    other.data_ = nullptr;
    other.len_ = 0;
  }
  WipedArray& operator=(WipedArray&& other) noexcept {
    if (this != &other) {
      Reset(other.data_, other.len_);
      other.data_ = nullptr;
      other.len_ = 0;
    }
    return *this;
  }

  u8* get() const { return data_; }
  size_t size() const { return len_; }
  std::span<const uint8_t> span() const { return {data_, len_}; }
  // Wipes and releases the buffer held, then holds `data`.
  void Reset(u8* data = nullptr, size_t len = 0) noexcept {
    if (data_ != nullptr) {
      OPENSSL_cleanse(data_, len_);
      delete[] data_;
    }
    data_ = data;
    len_ = len;
  }

 private:
  u8* data_ = nullptr;
  size_t len_ = 0;
};

}  // namespace smkernel

#endif  // SMKERNEL_RSA_KEY_INTERNAL_H_
