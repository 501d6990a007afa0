// Free helpers of the secure input core: its random source and the
// PIN-derived SM4 form over a PIN given as bytes with a length.
//
// Results are the core's codes (libs/smkernel/ResultCodes.h); each step
// writes one core trace line (CoreTrace.h). Buffers handed out are new[]
// allocations owned by the caller (delete[]); nothing is handed out on a
// failure.
#ifndef ZODKIT_SRC_GLOBAL_DATA_H_
#define ZODKIT_SRC_GLOBAL_DATA_H_

#include <cstdint>
#include <span>

#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

// Fills the nRandomDataSize bytes at pbyRandomData from the crypto library's
// generator, after feeding it the calendar time. With bNoZero every zero byte
// is replaced by the next non-zero byte the generator gives, so each byte is
// uniform over 1..255.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL buffer, a size below 1, or a
// generator that fails to deliver; QUZO_E_FAIL when the generator reports
// that it is not seeded or keeps delivering zero bytes in no-zero mode. On a
// failure the buffer is wiped.
QUZO_RESULT GenRandomData(u8* pbyRandomData, int nRandomDataSize, bool bNoZero);

// The PIN-derived SM4 form of the kernel (SM4EncryptByPin) with the PIN given
// as nPinSize bytes: D = SM3(PIN || 00000001), the SM2 KDF for 256 bits;
// SM4-CBC with PKCS#7 padding under IV = D[0..15], key = D[16..31]. D is
// wiped before return. The ciphertext is handed out in *ppbyEncryptedData
// (get1: new[], the caller deletes[]).
// Returns QUZO_OK; QUZO_E_INVALIDARG for a negative PIN size or a NULL PIN
// with a positive size; QUZO_E_FAIL when the derivation fails; otherwise
// SM4_Encrypt_CBC's code, unchanged.
QUZO_RESULT SM4EncryptByPin_CBC(const u8* pbyPlainData, int nPlainDataSize, const u8* pbyPin, int nPinSize,
                                u8** ppbyEncryptedData, int* pnEncryptedDataSize);

// The decrypting twin. The plaintext is handed out in a new[] buffer of
// nEncryptedDataSize + 16 bytes, zero after the plaintext (get1; it is a
// plain copy: wipe it with OPENSSL_cleanse before delete[]).
// Returns as SM4EncryptByPin_CBC, with SM4_Decrypt_CBC's code.
[[nodiscard]] QUZO_RESULT SM4DecryptByPin_CBC(const u8* pbyEncryptedData, int nEncryptedDataSize,
                                              const u8* pbyPin, int nPinSize, u8** ppbyPlainData,
                                              int* pnPlainDataSize);

namespace zodkit {

// SM4EncryptByPin_CBC and SM4DecryptByPin_CBC for C++ callers: spans in, the
// result in a SecretBuffer, so no caller has to know how large a buffer the
// kernel allocates in order to wipe it. Same codes and step lines, written
// under those names; `*out` is replaced only on success. An empty `plain`
// fails the kernel's encryption with QUZO_E_INVALIDARG. They do not catch:
// they run beneath a flat function, whose one guard turns an exception (out
// of memory) into its generic failure.
[[nodiscard]] QUZO_RESULT Sm4EncryptByPin(std::span<const uint8_t> plain, std::span<const uint8_t> pin,
                                          smx::SecretBuffer* out);
[[nodiscard]] QUZO_RESULT Sm4DecryptByPin(std::span<const uint8_t> cipher, std::span<const uint8_t> pin,
                                          smx::SecretBuffer* out);

}  // namespace zodkit

#endif  // ZODKIT_SRC_GLOBAL_DATA_H_
