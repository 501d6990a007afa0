#include "libs/smkernel/SM4DataEncryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/kdf/sm2_kdf.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/sm4/sm4.h"
#include "crypto/sm/sm4/sm4_modes.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM4DataEncryptionInternal.h"

namespace {

constexpr int kBlockLen = 16;
constexpr int kKeyLen = 16;
constexpr int kIvLen = 16;
// Every output of this file is at most the input plus one block; its length
// must still fit the interface's int.
constexpr int kMaxDataLen = INT_MAX - kBlockLen;

using Schedule = std::span<uint32_t, smx::sm4::kNumRoundKeys>;

uint32_t LoadBigEndian(const u8* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void StoreBigEndian(uint32_t v, u8* p) {
  p[0] = static_cast<u8>(v >> 24);
  p[1] = static_cast<u8>(v >> 16);
  p[2] = static_cast<u8>(v >> 8);
  p[3] = static_cast<u8>(v);
}

// SM4_Init_Key's steps, traced by `trace`: expands the 16 bytes at `key`
// (four big-endian words) into `rk`, reversed unless `encrypt`. On a failure
// `rk` holds no key material.
QUZO_RESULT ExpandKey(const smkernel::KernelTrace& trace, const u8* key, bool encrypt, Schedule rk) {
  uint32_t mk[4];
  for (int i = 0; i < 4; ++i) mk[i] = LoadBigEndian(key + 4 * i);
  const int expanded = _SM4_ExtendKey(mk, rk.data());
  OPENSSL_cleanse(mk, sizeof(mk));
  if (1 != expanded) {
    smx::sm4::CleanseRoundKeys(rk);
    return trace.Failed("_SM4_ExtendKey", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("_SM4_ExtendKey");
  // The decryption schedule is the encryption schedule reversed.
  if (!encrypt) {
    if (1 != _SM4_InvertRoundKey(rk.data())) {
      smx::sm4::CleanseRoundKeys(rk);
      return trace.Failed("_SM4_InvertRoundKey", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM4_InvertRoundKey");
  }
  return QUZO_OK;
}

// SM4_Init_Key into a schedule the caller holds, traced under that name.
QUZO_RESULT InitKey(const u8* key, bool encrypt, Schedule rk) {
  const smkernel::KernelTrace trace("SM4_Init_Key");
  return ExpandKey(trace, key, encrypt, rk);
}

// The EVP steps shared by SM4_Encrypt_CBC and SM4_Decrypt_CBC: one pass of
// SM4-CBC with PKCS#7 padding over `in` into `out`, which has room for
// in.size() + 16 bytes. On success *out_len is the number of bytes written.
QUZO_RESULT CbcPadded(const smkernel::KernelTrace& trace, bool encrypt, std::span<const u8> in, const u8* iv,
                      const u8* key, u8* out, int* out_len) {
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr) {
    return trace.OpensslFailed("EVP_CIPHER_CTX_new", QUZO_E_FAIL, "NULL == pCTX");
  }
  trace.Ok("EVP_CIPHER_CTX_new");
  // Our own SM4-CBC from the provider "smx"; padding stays at its default,
  // PKCS#7.
  if (1 != EVP_CipherInit_ex(ctx.get(), smx::EVP_sm4_cbc(), nullptr, key, iv, encrypt ? 1 : 0)) {
    return trace.OpensslFailed(encrypt ? "EVP_EncryptInit_ex" : "EVP_DecryptInit_ex", QUZO_E_FAIL,
                               "1 != nResult");
  }
  trace.Ok(encrypt ? "EVP_EncryptInit_ex" : "EVP_DecryptInit_ex");
  int update_len = 0;
  if (!in.empty()) {
    if (1 != EVP_CipherUpdate(ctx.get(), out, &update_len, in.data(), static_cast<int>(in.size()))) {
      return trace.OpensslFailed(encrypt ? "EVP_EncryptUpdate" : "EVP_DecryptUpdate", QUZO_E_FAIL,
                                 "1 != nResult");
    }
  }
  trace.Ok(encrypt ? "EVP_EncryptUpdate" : "EVP_DecryptUpdate");
  // The final step adds the padding, or checks and strips it: a wrong key, a
  // corrupted last block or a length that is not whole blocks fails here.
  int final_len = 0;
  if (1 != EVP_CipherFinal_ex(ctx.get(), out + update_len, &final_len)) {
    return trace.OpensslFailed(encrypt ? "EVP_EncryptFinal_ex" : "EVP_DecryptFinal_ex", QUZO_E_FAIL,
                               "1 != nResult");
  }
  trace.Ok(encrypt ? "EVP_EncryptFinal_ex" : "EVP_DecryptFinal_ex");
  *out_len = update_len + final_len;
  return QUZO_OK;
}

// SM4_Encrypt_CBC once its arguments are checked: the ciphertext into *out.
QUZO_RESULT EncryptCbc(const smkernel::KernelTrace& trace, std::span<const u8> plain, const u8* iv,
                       const u8* key, smx::SecretBuffer* out) {
  // 1 to 16 bytes of padding: the input rounded down to whole blocks, plus
  // one block.
  smx::SecretBuffer result(plain.size() / kBlockLen * kBlockLen + kBlockLen);
  trace.Ok("New memory");
  int result_len = 0;
  const QUZO_RESULT code = CbcPadded(trace, true, plain, iv, key, result.data(), &result_len);
  if (code != QUZO_OK) return code;
  result.Resize(static_cast<size_t>(result_len));
  *out = std::move(result);
  return QUZO_OK;
}

// SM4_Decrypt_CBC once its arguments are checked: the plaintext into *out,
// whose storage keeps cipher.size() + 16 bytes, zero after the plaintext.
QUZO_RESULT DecryptCbc(const smkernel::KernelTrace& trace, std::span<const u8> cipher, const u8* iv,
                       const u8* key, smx::SecretBuffer* out) {
  // One block larger than the input: the room the final step may need.
  smx::SecretBuffer result(cipher.size() + kBlockLen);
  trace.Ok("New memory");
  int result_len = 0;
  const QUZO_RESULT code = CbcPadded(trace, false, cipher, iv, key, result.data(), &result_len);
  if (code != QUZO_OK) return code;
  // Shrinking wipes the padding the final step left behind.
  result.Resize(static_cast<size_t>(result_len));
  *out = std::move(result);
  return QUZO_OK;
}

// SM4_Encrypt_Nopadding and SM4_Decrypt_Nopadding, which differ only in
// direction and in their step texts.
QUZO_RESULT Nopadding(const char* function, bool encrypt, const u8* data, int len, const u8* iv, int iv_len,
                      const u8* key, int key_len, SM4EncrytType type, u8** out, int* out_len) {
  const smkernel::KernelTrace trace(function);
  const bool cbc = type == SM4_CBC;
  if (len % kBlockLen != 0) {
    return encrypt ? trace.Failed("Check Parameters(nPlainDataSize)", QUZO_E_INVALIDARG,
                                  "0 != nPlainDataSize % 16")
                   : trace.Failed("Check Parameters(nEncryptedDataSize)", QUZO_E_INVALIDARG,
                                  "0 != nEncryptedDataSize %16");
  }
  if (len < 0 || (data == nullptr && len > 0)) {
    return encrypt ? trace.Failed("Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
                                  "nPlainDataSize < 0 || NULL == pbyPlainData")
                   : trace.Failed("Check Parameters(pbyEncryptedData)", QUZO_E_INVALIDARG,
                                  "nEncryptedDataSize < 0 || NULL == pbyEncryptedData");
  }
  if (cbc && iv_len != kIvLen) {
    return trace.Failed("Check Parameters(IVSize)", QUZO_E_INVALIDARG,
                        "(16 != nIVSize && SM4_CBC == nSymType)");
  }
  if (key_len != kKeyLen) {
    return trace.Failed("Check Parameters(nSymKeySize)", QUZO_E_INVALIDARG, "16 != nSymKeySize");
  }
  if (key == nullptr) {
    return trace.Failed("Check Parameters(pbySymKey)", QUZO_E_INVALIDARG, "NULL == pbySymKey");
  }
  return trace.Guarded([&] {
    // A key object holds the schedule, so it is wiped on every way out.
    smx::sm4::Key schedule;
    const QUZO_RESULT init = InitKey(key, encrypt, schedule.mutable_round_keys());
    if (init != QUZO_OK) {
      return trace.Failed(encrypt ? "SM4_Init_Key(Encrypt)" : "SM4_Init_Key(Decrypt)", init,
                          "QUZO_OK != nResult");
    }
    trace.Ok(encrypt ? "SM4_Init_Key(Encrypt)" : "SM4_Init_Key(Decrypt)");

    // The chaining block starts as the caller's IV, which is never changed,
    // or as 16 zero bytes when none is given.
    std::array<uint8_t, kBlockLen> chain{};
    if (cbc && iv != nullptr) std::memcpy(chain.data(), iv, kBlockLen);

    const size_t num_bytes = static_cast<size_t>(len);
    smx::SecretBuffer result(num_bytes);
    trace.Ok("New memory");

    // The whole message in one call of the mode loops: the same result as
    // block by block, and decryption and ECB run many blocks side by side.
    // So the block step reports one line per call, not per block.
    const std::span<const uint8_t> in(data, num_bytes);
    const smx::sm4::RoundKeys round_keys = schedule.round_keys();
    bool ok;
    if (!cbc) {
      ok = smx::sm4::EcbCrypt(round_keys, result.span(), in);
    } else if (encrypt) {
      ok = smx::sm4::CbcEncrypt(round_keys, chain, result.span(), in);
    } else {
      ok = smx::sm4::CbcDecrypt(round_keys, chain, result.span(), in);
    }
    const char* block_step = cbc ? "SM4_cbc_encrypt" : "SM4_ecb_encrypt";
    if (!ok) {
      return trace.Failed(block_step, QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok(block_step);

    if (out != nullptr && out_len != nullptr) {
      *out = result.Release();
      *out_len = len;
    }
    return QUZO_OK;
  });
}

// SM4EncryptByPin and SM4DecryptByPin: D = KDF(PIN, 256 bits), then the
// padded CBC form under IV = D[0..15], key = D[16..31]. D is wiped on return.
QUZO_RESULT ByPin(const char* function, bool encrypt, const u8* data, int len, const char* pin, u8** out,
                  int* out_len) {
  const smkernel::KernelTrace trace(function);
  if (pin == nullptr) {
    return trace.Failed("Check Parameters(pszPin)", QUZO_E_INVALIDARG, "NULL == pszPin");
  }
  const size_t pin_len = std::strlen(pin);
  if (pin_len > UINT_MAX) {
    return trace.Failed("Check Parameters(pszPin)", QUZO_E_INVALIDARG, "strlen(pszPin) > UINT_MAX");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer derived(2 * kBlockLen);
    if (1 != _SM2_KDF(reinterpret_cast<const unsigned char*>(pin), static_cast<unsigned int>(pin_len),
                      8 * static_cast<int>(derived.size()), derived.data())) {
      return trace.Failed("_SM2_KDF", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_KDF");
    const u8* iv = derived.data();
    const u8* key = derived.data() + kIvLen;
    QUZO_RESULT result;
    if (encrypt) {
      result = SM4_Encrypt_CBC(data, len, iv, kIvLen, key, kKeyLen, out, out_len);
    } else {
      result = SM4_Decrypt_CBC(data, len, iv, kIvLen, key, kKeyLen, out, out_len);
    }
    const char* step = encrypt ? "SM4_Encrypt_CBC" : "SM4_Decrypt_CBC";
    if (result != QUZO_OK) {
      return trace.Failed(step, result, "QUZO_OK != nResult");
    }
    trace.Ok(step);
    return QUZO_OK;
  });
}

}  // namespace

extern "C" {

QUZO_RESULT SM4_Encrypt_CBC(const u8* pbyPlainData, int nPlainDataSize, const u8* pbyIV, int nIVSize,
                            const u8* pbySymKey, int nSymKeySize, u8** ppbyEncryptedData,
                            int* pnEncryptedDataSize) {
  const smkernel::KernelTrace trace("SM4_Encrypt_CBC");
  if (pbyPlainData == nullptr || nPlainDataSize == 0) {
    return trace.Failed("Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == pbyPlainData || 0 == nPlainDataSize");
  }
  if (nPlainDataSize < 0 || nPlainDataSize > kMaxDataLen) {
    return trace.Failed("Check Parameters(nPlainDataSize)", QUZO_E_INVALIDARG,
                        "nPlainDataSize < 0 || nPlainDataSize > INT_MAX - 16");
  }
  // Sizes above 16 are accepted: the first 16 bytes of each are used.
  if (pbyIV == nullptr || nIVSize < kIvLen) {
    return trace.Failed("Check Parameters(IVSize)", QUZO_E_INVALIDARG, "NULL == pbyIV || 16 > nIVSize");
  }
  if (pbySymKey == nullptr || nSymKeySize < kKeyLen) {
    return trace.Failed("Check Parameters(nSymKeySize)", QUZO_E_INVALIDARG,
                        "NULL == pbySymKey || 16 > nSymKeySize");
  }
  if (ppbyEncryptedData == nullptr || pnEncryptedDataSize == nullptr) {
    return trace.Failed("Check Parameters(ppbyEncryptedData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyEncryptedData || NULL == pnEncryptedDataSize");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer result;
    const QUZO_RESULT code =
        EncryptCbc(trace, {pbyPlainData, static_cast<size_t>(nPlainDataSize)}, pbyIV, pbySymKey, &result);
    if (code != QUZO_OK) return code;
    *pnEncryptedDataSize = static_cast<int>(result.size());
    *ppbyEncryptedData = result.Release();
    return QUZO_OK;
  });
}

QUZO_RESULT SM4_Decrypt_CBC(const u8* pbyEncryptedData, int nEncryptedDataSize, const u8* pbyIV, int nIVSize,
                            const u8* pbySymKey, int nSymKeySize, u8** ppbyPlainData, int* pnPlainDataSize) {
  const smkernel::KernelTrace trace("SM4_Decrypt_CBC");
  if (nIVSize != kIvLen) {
    return trace.Failed("Check Parameters(IVSize)", QUZO_E_INVALIDARG, "16 != nIVSize");
  }
  if (nSymKeySize != kKeyLen) {
    return trace.Failed("Check Parameters(nSymKeySize)", QUZO_E_INVALIDARG, "16 != nSymKeySize");
  }
  if (pbyIV == nullptr || pbySymKey == nullptr) {
    return trace.Failed("Check Parameters(pbyIV)", QUZO_E_INVALIDARG, "NULL == pbyIV || NULL == pbySymKey");
  }
  if (nEncryptedDataSize < 0 || nEncryptedDataSize > kMaxDataLen ||
      (pbyEncryptedData == nullptr && nEncryptedDataSize > 0)) {
    return trace.Failed("Check Parameters(pbyEncryptedData)", QUZO_E_INVALIDARG,
                        "nEncryptedDataSize < 0 || nEncryptedDataSize > INT_MAX - 16 || "
                        "(NULL == pbyEncryptedData && nEncryptedDataSize > 0)");
  }
  if (ppbyPlainData == nullptr || pnPlainDataSize == nullptr) {
    return trace.Failed("Check Parameters(ppbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyPlainData || NULL == pnPlainDataSize");
  }
  return trace.Guarded([&] {
    const size_t num_bytes = static_cast<size_t>(nEncryptedDataSize);
    smx::SecretBuffer result;
    const QUZO_RESULT code = DecryptCbc(trace, {pbyEncryptedData, num_bytes}, pbyIV, pbySymKey, &result);
    if (code != QUZO_OK) return code;
    // Handed out as it was allocated: one block larger than the input, zero
    // after the plaintext, so a text plaintext reads as a zero-terminated
    // string.
    const size_t plain_len = result.size();
    result.Resize(num_bytes + kBlockLen);
    *pnPlainDataSize = static_cast<int>(plain_len);
    *ppbyPlainData = result.Release();
    return QUZO_OK;
  });
}

QUZO_RESULT SM4_Encrypt_Nopadding(const u8* pbyPlainData, int nPlainDataSize, const u8* pbyIV, int nIVSize,
                                  const u8* pbySymKey, int nSymKeySize, SM4EncrytType nSymType,
                                  u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  return Nopadding("SM4_Encrypt_Nopadding", true, pbyPlainData, nPlainDataSize, pbyIV, nIVSize, pbySymKey,
                   nSymKeySize, nSymType, ppbyEncryptedData, pnEncryptedDataSize);
}

QUZO_RESULT SM4_Decrypt_Nopadding(const u8* pbyEncryptedData, int nEncryptedDataSize, const u8* pbyIV,
                                  int nIVSize, const u8* pbySymKey, int nSymKeySize, SM4EncrytType nSymType,
                                  u8** ppbyPlainData, int* pnPlainDataSize) {
  return Nopadding("SM4_Decrypt_Nopadding", false, pbyEncryptedData, nEncryptedDataSize, pbyIV, nIVSize,
                   pbySymKey, nSymKeySize, nSymType, ppbyPlainData, pnPlainDataSize);
}

QUZO_RESULT SM4_Init_Key(const u8* pbyKey, int /*nKeySize*/, int bEncrypt, uint32_t** ppRoundKeys) {
  const smkernel::KernelTrace trace("SM4_Init_Key");
  if (pbyKey == nullptr) {
    return trace.Failed("Check Parameters(pbyKey)", QUZO_E_INVALIDARG, "NULL == pbyKey");
  }
  return trace.Guarded([&] {
    std::unique_ptr<uint32_t[]> rk(new uint32_t[SM4_NUM_ROUND_KEYS]());
    const Schedule schedule(rk.get(), smx::sm4::kNumRoundKeys);
    const QUZO_RESULT code = ExpandKey(trace, pbyKey, bEncrypt != 0, schedule);
    if (code != QUZO_OK) return code;
    if (ppRoundKeys == nullptr) {
      // Nobody takes the schedule: it is wiped before it is released.
      smx::sm4::CleanseRoundKeys(schedule);
      return QUZO_OK;
    }
    *ppRoundKeys = rk.release();
    return QUZO_OK;
  });
}

int SM4_ecb_encrypt(const u8 in[16], const uint32_t* roundKeys, u8 out[16]) {
  if (in == nullptr || roundKeys == nullptr || out == nullptr) return 0;
  uint32_t words[4];
  for (int i = 0; i < 4; ++i) words[i] = LoadBigEndian(in + 4 * i);
  const int result = _SM4_CipherPlaintextTransform(words, roundKeys, words);
  if (result == 1) {
    for (int i = 0; i < 4; ++i) StoreBigEndian(words[i], out + 4 * i);
  }
  OPENSSL_cleanse(words, sizeof(words));
  return result;
}

QUZO_RESULT SM4EncryptByPin(const u8* pbyPlainData, int nPlainDataSize, const char* pszPin,
                            u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  return ByPin("SM4EncryptByPin", true, pbyPlainData, nPlainDataSize, pszPin, ppbyEncryptedData,
               pnEncryptedDataSize);
}

QUZO_RESULT SM4DecryptByPin(const u8* pbyEncryptedData, int nEncryptedDataSize, const char* pszPin,
                            u8** ppbyPlainData, int* pnPlainDataSize) {
  return ByPin("SM4DecryptByPin", false, pbyEncryptedData, nEncryptedDataSize, pszPin, ppbyPlainData,
               pnPlainDataSize);
}

}  // extern "C"

namespace smkernel {

QUZO_RESULT Sm4CbcEncrypt(std::span<const uint8_t> plain, Sm4Block iv, Sm4Block key, smx::SecretBuffer* out) {
  const KernelTrace trace("SM4_Encrypt_CBC");
  if (plain.empty()) {
    return trace.Failed("Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == pbyPlainData || 0 == nPlainDataSize");
  }
  if (plain.size() > static_cast<size_t>(kMaxDataLen)) {
    return trace.Failed("Check Parameters(nPlainDataSize)", QUZO_E_INVALIDARG,
                        "nPlainDataSize > INT_MAX - 16");
  }
  if (out == nullptr) {
    return trace.Failed("Check Parameters(ppbyEncryptedData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyEncryptedData || NULL == pnEncryptedDataSize");
  }
  return EncryptCbc(trace, plain, iv.data(), key.data(), out);
}

QUZO_RESULT Sm4CbcDecrypt(std::span<const uint8_t> cipher, Sm4Block iv, Sm4Block key,
                          smx::SecretBuffer* out) {
  const KernelTrace trace("SM4_Decrypt_CBC");
  if (cipher.size() > static_cast<size_t>(kMaxDataLen)) {
    return trace.Failed("Check Parameters(pbyEncryptedData)", QUZO_E_INVALIDARG,
                        "nEncryptedDataSize < 0 || nEncryptedDataSize > INT_MAX - 16 || "
                        "(NULL == pbyEncryptedData && nEncryptedDataSize > 0)");
  }
  if (out == nullptr) {
    return trace.Failed("Check Parameters(ppbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyPlainData || NULL == pnPlainDataSize");
  }
  return DecryptCbc(trace, cipher, iv.data(), key.data(), out);
}

}  // namespace smkernel
