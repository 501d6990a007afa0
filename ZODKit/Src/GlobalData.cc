#include "ZODKit/Src/GlobalData.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <ctime>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/RandomSource.h"
#include "crypto/sm/kdf/sm2_kdf.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "libs/smkernel/SM4DataEncryptionInternal.h"

namespace {

constexpr size_t kDerivedLen = 32;  // IV and key
constexpr size_t kIvLen = smkernel::kSm4BlockLen;
constexpr size_t kKeyLen = smkernel::kSm4BlockLen;

// Bytes drawn per refill while replacing zero bytes.
constexpr size_t kRefillLen = 64;

// Replaces each zero byte of `buf` by the next non-zero byte of the generator:
// rejection sampling, so the bytes stay uniform over 1..255. A working
// generator needs about len / 255 replacement bytes; far more (len / 16 + 256)
// means it is broken, and so does a failed draw: false then.
bool ReplaceZeroBytes(u8* buf, size_t len) {
  std::array<u8, kRefillLen> fresh{};
  size_t next = fresh.size();
  size_t draws_left = len / 16 + 256;
  bool ok = true;
  for (size_t i = 0; ok && i < len; ++i) {
    while (buf[i] == 0) {
      if (draws_left-- == 0) {
        ok = false;
        break;
      }
      if (next == fresh.size()) {
        if (ZODRandomBytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
          ok = false;
          break;
        }
        next = 0;
      }
      buf[i] = fresh[next++];
    }
  }
  OPENSSL_cleanse(fresh.data(), fresh.size());
  return ok;
}

// SM4EncryptByPin_CBC and SM4DecryptByPin_CBC, traced by `trace`: the KDF,
// then the kernel's padded SM4-CBC under IV = D[0..15], key = D[16..31]
// through `cipher` (called with IV and key, returning the kernel's code): the
// flat kernel functions for the flat forms, the kernel's C++ layer for the
// C++ forms. Only the flat forms guard; the C++ forms run beneath a member
// whose flat function holds the guard.
template <typename Cipher>
QUZO_RESULT ByPin(const zodkit::CoreTrace& trace, bool encrypt, const u8* pin, int pin_len, Cipher&& cipher) {
  if (pin_len < 0 || (pin == nullptr && pin_len > 0)) {
    return trace.Failed("Check pbyPin and nPinSize", QUZO_E_INVALIDARG);
  }
  const char* kdf_step = encrypt ? "Get session key for encrypt" : "Get session key for decrypt";
  smx::SecretBuffer derived(kDerivedLen);
  if (1 != _SM2_KDF(pin, static_cast<unsigned int>(pin_len), 8 * kDerivedLen, derived.data())) {
    return trace.Failed(kdf_step, QUZO_E_FAIL);
  }
  trace.Ok(kdf_step);
  const smkernel::Sm4Block iv(derived.data(), kIvLen);
  const smkernel::Sm4Block key(derived.data() + kIvLen, kKeyLen);
  const QUZO_RESULT result = cipher(iv, key);
  const char* step = encrypt ? "SM4_Encrypt_CBC" : "SM4_Decrypt_CBC";
  if (result != QUZO_OK) {
    return trace.Failed(step, result);
  }
  trace.Ok(step);
  return QUZO_OK;
}

// A span's length as the int of the flat forms; longer ones are refused as a
// negative size is.
int PinLenAsInt(std::span<const uint8_t> pin) {
  return pin.size() > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(pin.size());
}

}  // namespace

QUZO_RESULT GenRandomData(u8* pbyRandomData, int nRandomDataSize, bool bNoZero) {
  const zodkit::CoreTrace trace("GenRandomData");
  if (pbyRandomData == nullptr) {
    return trace.Failed("Check pbyRandomData", QUZO_E_INVALIDARG);
  }
  if (nRandomDataSize < 1) {
    return trace.Failed("Check nRandomDataSize", QUZO_E_INVALIDARG);
  }
  const size_t len = static_cast<size_t>(nRandomDataSize);
  // The time adds a little input to the library's generator; its seed comes
  // from the operating system either way.
  const time_t now = std::time(nullptr);
  RAND_seed(&now, sizeof(now));
  if (RAND_status() != 1) {
    return trace.Failed("RAND_status", QUZO_E_FAIL);
  }
  trace.Ok("RAND_status");
  if (ZODRandomBytes(pbyRandomData, nRandomDataSize) != 1) {
    OPENSSL_cleanse(pbyRandomData, len);
    return trace.Failed("RAND_bytes", QUZO_E_INVALIDARG);
  }
  trace.Ok("RAND_bytes");
  if (bNoZero) {
    if (!ReplaceZeroBytes(pbyRandomData, len)) {
      OPENSSL_cleanse(pbyRandomData, len);
      return trace.Failed("Replace zero bytes", QUZO_E_FAIL);
    }
    trace.Ok("Replace zero bytes");
  }
  return QUZO_OK;
}

QUZO_RESULT SM4EncryptByPin_CBC(const u8* pbyPlainData, int nPlainDataSize, const u8* pbyPin, int nPinSize,
                                u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  const zodkit::CoreTrace trace("SM4EncryptByPin_CBC");
  return trace.Guarded([&] {
    return ByPin(trace, true, pbyPin, nPinSize, [&](smkernel::Sm4Block iv, smkernel::Sm4Block key) {
      return SM4_Encrypt_CBC(pbyPlainData, nPlainDataSize, iv.data(), kIvLen, key.data(), kKeyLen,
                             ppbyEncryptedData, pnEncryptedDataSize);
    });
  });
}

QUZO_RESULT SM4DecryptByPin_CBC(const u8* pbyEncryptedData, int nEncryptedDataSize, const u8* pbyPin,
                                int nPinSize, u8** ppbyPlainData, int* pnPlainDataSize) {
  const zodkit::CoreTrace trace("SM4DecryptByPin_CBC");
  return trace.Guarded([&] {
    return ByPin(trace, false, pbyPin, nPinSize, [&](smkernel::Sm4Block iv, smkernel::Sm4Block key) {
      return SM4_Decrypt_CBC(pbyEncryptedData, nEncryptedDataSize, iv.data(), kIvLen, key.data(), kKeyLen,
                             ppbyPlainData, pnPlainDataSize);
    });
  });
}

namespace zodkit {

QUZO_RESULT Sm4EncryptByPin(std::span<const uint8_t> plain, std::span<const uint8_t> pin,
                            smx::SecretBuffer* out) {
  const CoreTrace trace("SM4EncryptByPin_CBC");
  return ByPin(trace, true, pin.data(), PinLenAsInt(pin), [&](smkernel::Sm4Block iv, smkernel::Sm4Block key) {
    return smkernel::Sm4CbcEncrypt(plain, iv, key, out);
  });
}

QUZO_RESULT Sm4DecryptByPin(std::span<const uint8_t> cipher, std::span<const uint8_t> pin,
                            smx::SecretBuffer* out) {
  const CoreTrace trace("SM4DecryptByPin_CBC");
  return ByPin(trace, false, pin.data(), PinLenAsInt(pin),
               [&](smkernel::Sm4Block iv, smkernel::Sm4Block key) {
                 return smkernel::Sm4CbcDecrypt(cipher, iv, key, out);
               });
}

}  // namespace zodkit
