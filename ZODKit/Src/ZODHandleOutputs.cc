// The handle's encrypted outputs: the value (or its SHA-1 text), a device
// fingerprint, the client random, the PIN block and the salted SM3 hash.
#include <openssl/obj_mac.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/GlobalData.h"
#include "ZODKit/Src/HandleOutputHelpers.h"
#include "ZODKit/Src/Misc.h"
#include "ZODKit/Src/PublicKeyEncryption.h"
#include "ZODKit/Src/ZODHandle.h"
#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/common/byte_writer.h"
#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/Base64UtilityInternal.h"
#include "libs/smkernel/HashingInternal.h"
#include "libs/smkernel/SM3ZHashing.h"
#include "libs/smkernel/SM4DataEncryptionInternal.h"
#include "libs/smkernel/SymmetricEncryptionInternal.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

using zodkit::HasServerRandom;
using zodkit::HasValue;
using zodkit::NewText;
using zodkit::TextBytes;

constexpr size_t kRandomLen = ZODHandle::kRandomSize;
// An SM2 public key: x then y, 32 bytes each.
constexpr size_t kSm2CoordinateLen = 32;
constexpr size_t kSm2PublicKeyLen = 2 * kSm2CoordinateLen;
// x1 || y1 and C3 of an SM2 ciphertext.
constexpr size_t kSm2C1Len = 64;
constexpr size_t kSm2C3Len = 32;
// The PIN field of ISO 9564-1 format 0 holds at most 12 digits.
constexpr size_t kPinBlockLen = 8;
constexpr size_t kMaxPinDigits = 12;
// Salt of the value's hash, hashed without its terminator.
constexpr char kHashSalt[] = "qomb_rift_yale";
constexpr size_t kSm3Len = 32;

// The two randoms of a handle, decrypted for one call.
struct Randoms {
  smx::SecretBuffer server;
  smx::SecretBuffer client;
};

// Decrypts one protected random, which must open to 16 bytes.
QUZO_RESULT DecryptRandom(const ZODHandle& handle, std::span<const uint8_t> protected_random,
                          smx::SecretBuffer& out) {
  const QUZO_RESULT code =
      handle.SymDecryptValue(protected_random.data(), static_cast<int>(protected_random.size()), out);
  if (code != QUZO_OK) return code;
  return out.size() == kRandomLen ? QUZO_OK : QUZO_E_DECRYPT_FAILED;
}

// Decrypts SR, then CR, each with its own step line.
QUZO_RESULT DecryptRandoms(const ZODHandle& handle, const zodkit::CoreTrace& trace, Randoms& randoms) {
  QUZO_RESULT code = DecryptRandom(handle, handle.GetProtectedServerRandom(), randoms.server);
  if (code != QUZO_OK) return trace.Failed("SymDecryptValue for server random", code);
  trace.Ok("SymDecryptValue for server random");
  code = DecryptRandom(handle, handle.GetProtectedClientRandom(), randoms.client);
  if (code != QUZO_OK) return trace.Failed("SymDecryptValue for client random", code);
  trace.Ok("SymDecryptValue for client random");
  return QUZO_OK;
}

// `a` followed by `b`.
smx::SecretBuffer Concat(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  smx::SecretBuffer out(a);
  out.Append(b);
  return out;
}

// Encrypts `plain` under the session key cut from the randoms: with `sm4`,
// SM4-CBC under key SR[0..7] || CR[0..7] and IV SR[8..15] || CR[8..15];
// otherwise 3DES-EDE-CBC under key SR[0..11] || CR[0..11] and IV
// SR[12..15] || CR[12..15]. Returns the cipher's code.
QUZO_RESULT SessionEncrypt(bool sm4, const Randoms& randoms, std::span<const uint8_t> plain,
                           smx::SecretBuffer* cipher) {
  const std::span<const uint8_t> sr = randoms.server.span();
  const std::span<const uint8_t> cr = randoms.client.span();
  if (sm4) {
    const smx::SecretBuffer key = Concat(sr.first(8), cr.first(8));
    const smx::SecretBuffer iv = Concat(sr.subspan(8, 8), cr.subspan(8, 8));
    return smkernel::Sm4CbcEncrypt(plain, smkernel::Sm4Block(iv.data(), smkernel::kSm4BlockLen),
                                   smkernel::Sm4Block(key.data(), smkernel::kSm4BlockLen), cipher);
  }
  const smx::SecretBuffer key = Concat(sr.first(12), cr.first(12));
  const smx::SecretBuffer iv = Concat(sr.subspan(12, 4), cr.subspan(12, 4));
  // The kernel's selector 44 is the library's number for 3DES-EDE-CBC.
  return smkernel::EncryptBySelector(NID_des_ede3_cbc, iv.span(), key.span(), plain, cipher);
}

// One-line Base64 of `bytes` into *out; the codec's code.
QUZO_RESULT Base64Out(std::span<const uint8_t> bytes, unsigned long flags, char** out) {
  smx::SecretBuffer text;
  const QUZO_RESULT code = smkernel::EncodeBase64(bytes, flags, &text);
  if (code != QUZO_OK) return code;
  *out = NewText(text.span());
  return QUZO_OK;
}

// A public key text (Base64 when nStringType is 0, else hexadecimal) to bytes.
QUZO_RESULT DecodeKeyText(const char* text, int nStringType, std::vector<uint8_t>& out) {
  if (nStringType != 0) return zodkit::HexTextToBytes(text, out);
  const size_t text_len = std::strlen(text);
  if (text_len > static_cast<size_t>(INT32_MAX)) return QUZO_E_INVALIDARG;
  smx::SecretBuffer decoded;
  const QUZO_RESULT code = smkernel::DecodeBase64({text, text_len}, &decoded);
  if (code != QUZO_OK) return code;
  out.assign(decoded.span().begin(), decoded.span().end());
  return QUZO_OK;
}

// Encrypts `plain` to a public key: SM2 (which needs exactly 64 key bytes) or
// RSA with PKCS#1 v1.5 padding.
QUZO_RESULT PublicKeyEncrypt(bool sm2, std::span<const uint8_t> key, std::span<const uint8_t> plain,
                             smx::SecretBuffer* cipher) {
  const int plain_len = static_cast<int>(plain.size());
  u8* bytes = nullptr;
  int len = 0;
  QUZO_RESULT code;
  if (sm2) {
    if (key.size() != kSm2PublicKeyLen) return QUZO_E_INVALIDARG;
    code = SM2_Encrypt_C1C3C2(plain.data(), plain_len, key.data(), kSm2CoordinateLen,
                              key.data() + kSm2CoordinateLen, kSm2CoordinateLen, &bytes, &len);
  } else {
    if (key.size() > static_cast<size_t>(INT32_MAX)) return QUZO_E_INVALIDARG;
    code = RSA_Encrypt_ByPubKey(key.data(), static_cast<int>(key.size()), plain.data(), plain_len, &bytes,
                                &len, 1);
  }
  if (code != QUZO_OK) return code;
  // Ciphertext, exactly `len` bytes: nothing to wipe.
  const std::unique_ptr<u8[]> owned(bytes);
  *cipher = smx::SecretBuffer(std::span<const uint8_t>(bytes, static_cast<size_t>(len)));
  return QUZO_OK;
}

// The preconditions of the outputs made from the value under the session
// key, checked and traced in this order: a usable handle, a value, a server
// random. Returns QUZO_OK or the failing check's code.
QUZO_RESULT CheckValueAndServerRandom(const ZODHandle& handle, const zodkit::CoreTrace& trace) {
  if (!handle.IsUsable()) return trace.Failed("Check ZODHandle is usable", QUZO_E_FAIL);
  if (!HasValue(handle)) {
    return trace.Failed("Check m_pbyTempEncryptedValue and m_nTempEncryptedValueSize", ZOD_E_NO_VALUE);
  }
  if (!HasServerRandom(handle)) {
    return trace.Failed("Check m_pbyServerRandom and m_nServerRandomSize", ZOD_E_NO_SERVER_RANDOM);
  }
  return QUZO_OK;
}

// The last two steps of an encrypted output: `encrypt` (returning a
// QUZO_RESULT) fills a cipher buffer, traced as `step`, and the cipher's
// one-line Base64 text goes to *out, traced as `base64_step`.
template <typename Encrypt>
QUZO_RESULT EncryptToBase64(const zodkit::CoreTrace& trace, const char* step, Encrypt&& encrypt,
                            const char* base64_step, char** out) {
  smx::SecretBuffer cipher;
  QUZO_RESULT code = encrypt(&cipher);
  if (code != QUZO_OK) return trace.Failed(step, code);
  trace.Ok(step);
  code = Base64Out(cipher.span(), ATL_BASE64_FLAG_NOCRLF, out);
  if (code != QUZO_OK) return trace.Failed(base64_step, code);
  trace.Ok(base64_step);
  return QUZO_OK;
}

// Steps 4 to 7 of the value and the fingerprint, once the text to protect is
// known: the randoms, the plaintext by output type, the session encryption
// and the Base64 text.
QUZO_RESULT EncryptTextOut(const ZODHandle& handle, const zodkit::CoreTrace& trace, int cipherType,
                           int outputValueType, std::span<const uint8_t> text, char** out) {
  Randoms randoms;
  QUZO_RESULT code = DecryptRandoms(handle, trace, randoms);
  if (code != QUZO_OK) return code;

  smx::SecretBuffer plain;
  if (outputValueType == 2) {
    smx::SecretBuffer digest;
    // The kernel's hash selector 64 is the library's number for SHA-1.
    code = smkernel::HashData(NID_sha1, text, &digest);
    if (code != QUZO_OK) return trace.Failed("CalculateDataHash", code);
    trace.Ok("CalculateDataHash");
    code = smkernel::EncodeBase64(digest.span(), ATL_BASE64_FLAG_NOCRLF, &plain);
    if (code != QUZO_OK) return trace.Failed("Base64EncodeEx for sha1 src value", code);
    trace.Ok("Base64EncodeEx for sha1 src value");
  } else if (outputValueType == 1) {
    plain = smx::SecretBuffer(text);
    trace.Ok("ALLOCATE_MEMORY : New buffer");
  } else {
    return trace.Failed("Unknown output value type", ZOD_E_UNKNOWN_OUTPUT_TYPE);
  }

  const bool sm4 = cipherType != 0;
  const char* step = sm4 ? "SM4_Encrypt_CBC for plain data" : "SymEncrypt for plain data";
  return EncryptToBase64(
      trace, step,
      [&](smx::SecretBuffer* cipher) { return SessionEncrypt(sm4, randoms, plain.span(), cipher); },
      "Base64EncodeEx", out);
}

}  // namespace

QUZO_RESULT ZODHandle::GetEncryptedValue(int cipherType, int outputValueType,
                                         char** ppszEncryptedValue) const {
  const zodkit::CoreTrace trace("GetEncryptedValue");
  if (ppszEncryptedValue == nullptr) return trace.Failed("Check ppszEncryptedValue", QUZO_E_INVALIDARG);
  if (const QUZO_RESULT code = CheckValueAndServerRandom(*this, trace); code != QUZO_OK) return code;
  smx::SecretBuffer value;
  const QUZO_RESULT code = GetSrcValue(value);
  if (code != QUZO_OK) return trace.Failed("GetSrcValue", code);
  trace.Ok("GetSrcValue");
  return EncryptTextOut(*this, trace, cipherType, outputValueType, TextBytes(value.span()),
                        ppszEncryptedValue);
}

QUZO_RESULT ZODHandle::GetEncryptedDeviceFingerprintValue(int cipherType, int outputValueType,
                                                          char** ppszEncryptedValue,
                                                          const char* pszInfo) const {
  const zodkit::CoreTrace trace("GetEncryptedDeviceFingerprintValue");
  if (ppszEncryptedValue == nullptr) return trace.Failed("Check ppszEncryptedValue", QUZO_E_INVALIDARG);
  if (pszInfo == nullptr) return trace.Failed("Check pszInfo", QUZO_E_INVALIDARG);
  if (!IsUsable()) return trace.Failed("Check ZODHandle is usable", QUZO_E_FAIL);
  if (!HasServerRandom(*this)) {
    return trace.Failed("Check m_pbyServerRandom and m_nServerRandomSize", ZOD_E_NO_SERVER_RANDOM);
  }
  const std::span<const uint8_t> info(reinterpret_cast<const uint8_t*>(pszInfo), std::strlen(pszInfo));
  return EncryptTextOut(*this, trace, cipherType, outputValueType, info, ppszEncryptedValue);
}

QUZO_RESULT ZODHandle::GetEncryptedClientRandom(int cipherType, const char* pszPublicKey, int nStringType,
                                                char** ppszEncryptedClientRandom) const {
  const zodkit::CoreTrace trace("GetEncryptedClientRandom");
  if (pszPublicKey == nullptr) return trace.Failed("Check pszBase64PublicKey", QUZO_E_INVALIDARG);
  if (ppszEncryptedClientRandom == nullptr) {
    return trace.Failed("Check ppszEncryptedClientRandom", QUZO_E_INVALIDARG);
  }
  if (!IsUsable()) return trace.Failed("Check ZODHandle is usable", QUZO_E_FAIL);
  static constexpr char kConvertStep[] = "convert pszPublicKey to pbyPublicKey for serverPublicKey(string)'";
  std::vector<uint8_t> key;
  QUZO_RESULT code = DecodeKeyText(pszPublicKey, nStringType, key);
  TRACE(TRACE_INFO, "nStringType is %d", nStringType);
  if (code != QUZO_OK) return trace.Failed(kConvertStep, code);
  trace.Ok(kConvertStep);
  const bool sm2 = cipherType != 0;
  // The key is read as x || y: anything but 64 bytes is no SM2 key.
  if (sm2 && key.size() != kSm2PublicKeyLen) {
    return trace.Failed("Check SM2 public key size is 64", QUZO_E_INVALIDARG);
  }

  smx::SecretBuffer client_random;
  code = DecryptRandom(*this, GetProtectedClientRandom(), client_random);
  if (code != QUZO_OK) return trace.Failed("SymDecryptValue for client random data", code);
  trace.Ok("SymDecryptValue for client random data");

  const char* step = sm2 ? "SM2_Encrypt_C1C3C2 for client Random" : "RSA_Encrypt for client Random";
  return EncryptToBase64(
      trace, step,
      [&](smx::SecretBuffer* cipher) { return PublicKeyEncrypt(sm2, key, client_random.span(), cipher); },
      "Base64EncodeEx for encrypted client Random", ppszEncryptedClientRandom);
}

QUZO_RESULT ZODHandle::GetEncryptedClientRandomC1C2C3(int cipherType, const char* pszPublicKey,
                                                      int nStringType,
                                                      char** ppszEncryptedClientRandom) const {
  const zodkit::CoreTrace trace("GetEncryptedClientRandomC1C2C3");
  if (ppszEncryptedClientRandom == nullptr) {
    return trace.Failed("Check ppszEncryptedClientRandom", QUZO_E_INVALIDARG);
  }
  char* text = nullptr;
  QUZO_RESULT code = GetEncryptedClientRandom(cipherType, pszPublicKey, nStringType, &text);
  if (code != QUZO_OK) return trace.Failed("GetEncryptedClientRandom", code);
  // The Base64 text of a ciphertext: nothing to wipe.
  std::unique_ptr<char[]> c1c3c2_text(text);
  trace.Ok("GetEncryptedClientRandom");
  if (cipherType != 1) {
    *ppszEncryptedClientRandom = c1c3c2_text.release();
    return QUZO_OK;
  }

  smx::SecretBuffer cipher;
  code = smkernel::DecodeBase64(c1c3c2_text.get(), &cipher);
  if (code != QUZO_OK) return trace.Failed("Base64DecodeEx", code);
  trace.Ok("Base64DecodeEx");
  // x1 || y1 || C3 || C2  ->  x1 || y1 || C2 || C3, with at least one byte
  // of C2.
  smx::ByteReader reader(cipher.span());
  std::span<const uint8_t> c1, c3;
  if (!reader.ReadSpan(&c1, kSm2C1Len) || !reader.ReadSpan(&c3, kSm2C3Len) || reader.empty()) {
    return trace.Failed("Base64DecodeEx", QUZO_E_FAIL);
  }
  const std::span<const uint8_t> c2 = reader.ReadRest();
  std::vector<uint8_t> c1c2c3;
  c1c2c3.reserve(cipher.size());
  smx::ByteWriter writer(&c1c2c3);
  if (!writer.AddBytes(c1) || !writer.AddBytes(c2) || !writer.AddBytes(c3)) {
    return trace.Failed("ALLOCATE_MEMORY : New buffer", QUZO_E_FAIL);
  }
  trace.Ok("ALLOCATE_MEMORY : New buffer");

  code = Base64Out(c1c2c3, ATL_BASE64_FLAG_NOCRLF, ppszEncryptedClientRandom);
  if (code != QUZO_OK) return trace.Failed("Base64EncodeEx", code);
  trace.Ok("Base64EncodeEx");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::GetEncryptedValueWithPinPublicKey(int cipherType, const char* pszPinPublicKey,
                                                         char** ppszEncryptedValue) const {
  const zodkit::CoreTrace trace("GetEncryptedValueWithPinPublicKey");
  if (pszPinPublicKey == nullptr) return trace.Failed("Check pszPinPublicKey", QUZO_E_INVALIDARG);
  if (ppszEncryptedValue == nullptr) return trace.Failed("Check ppszEncryptedValue", QUZO_E_INVALIDARG);
  if (const QUZO_RESULT code = CheckValueAndServerRandom(*this, trace); code != QUZO_OK) return code;
  std::vector<uint8_t> key;
  QUZO_RESULT code = zodkit::HexTextToBytes(pszPinPublicKey, key);
  if (code != QUZO_OK) return trace.Failed("ConvertStringToBinaryData for pinPublicKey", code);
  trace.Ok("ConvertStringToBinaryData for pinPublicKey");
  smx::SecretBuffer value;
  code = GetSrcValue(value);
  if (code != QUZO_OK) return trace.Failed("GetSrcValue", code);
  trace.Ok("GetSrcValue");
  Randoms randoms;
  code = DecryptRandoms(*this, trace, randoms);
  if (code != QUZO_OK) return code;

  // ISO 9564-1 format 0 PIN field: control nibble 0, the length nibble, the
  // digits (the low four bits of each byte), F fill.
  const std::span<const uint8_t> text = TextBytes(value.span());
  const size_t num_digits = std::min(text.size(), kMaxPinDigits);
  smx::SecretBuffer pin_block(kPinBlockLen);
  std::fill(pin_block.span().begin(), pin_block.span().end(), 0xFF);
  pin_block[0] = static_cast<uint8_t>(num_digits);
  for (size_t i = 0; i < num_digits; ++i) {
    uint8_t& slot = pin_block[1 + i / 2];
    const uint8_t digit = text[i] & 0x0F;
    slot = i % 2 == 0 ? static_cast<uint8_t>((slot & 0x0F) | (digit << 4))
                      : static_cast<uint8_t>((slot & 0xF0) | digit);
  }

  const bool sm2 = cipherType == 1;
  const char* step = sm2 ? "SM2_Encrypt_C1C3C2 pin Mode" : "RSA_Encrypt Pin Mode";
  smx::SecretBuffer pin_cipher;
  code = PublicKeyEncrypt(sm2, key, pin_block.span(), &pin_cipher);
  if (code != QUZO_OK) return trace.Failed(step, code);
  trace.Ok(step);

  char* hex = nullptr;
  code = ConvertBinaryDataToString(pin_cipher.data(), static_cast<int>(pin_cipher.size()), &hex, false);
  if (code != QUZO_OK) return trace.Failed("ConvertBinaryDataToString for encrypted pin string", code);
  // Two digits a byte of ciphertext: nothing to wipe.
  const std::unique_ptr<char[]> owned_hex(hex);
  const std::span<const uint8_t> pin_text(reinterpret_cast<const uint8_t*>(hex), 2 * pin_cipher.size());
  trace.Ok("ConvertBinaryDataToString for encrypted pin string");

  const char* session_step = sm2 ? "SM4_Encrypt_CBC for PIN encrypted data" : "SymEncrypt for plain data";
  return EncryptToBase64(
      trace, session_step,
      [&](smx::SecretBuffer* cipher) { return SessionEncrypt(sm2, randoms, pin_text, cipher); },
      "Base64EncodeEx", ppszEncryptedValue);
}

QUZO_RESULT ZODHandle::GetBase64HashValue(const u8* pbyData, int nDataSize,
                                          char** ppszBase64HashValue) const {
  const zodkit::CoreTrace trace("GetBase64HashValue");
  if (pbyData == nullptr || nDataSize < 1) return trace.Failed("Check pszPinPublicKey", QUZO_E_INVALIDARG);
  if (ppszBase64HashValue == nullptr) return trace.Failed("Check ppszBase64HashValue", QUZO_E_INVALIDARG);
  if (!IsUsable()) return trace.Failed("Check ZODHandle is usable", QUZO_E_FAIL);
  smx::SecretBuffer value;
  QUZO_RESULT code = GetSrcValue(value);
  if (code != QUZO_OK) return trace.Failed("GetSrcValue", code);
  const std::span<const uint8_t> text = TextBytes(value.span());
  if (text.empty()) return trace.Failed("GetSrcValue", ZOD_E_NO_VALUE);
  trace.Ok("GetSrcValue");

  // H = SM3(SM3(data) || SM3(value) || SM3(salt)), each SM3 without Z.
  smx::SecretBuffer parts(3 * kSm3Len);
  const std::array<std::span<const uint8_t>, 3> inputs = {
      std::span<const uint8_t>(pbyData, static_cast<size_t>(nDataSize)), text,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kHashSalt), sizeof(kHashSalt) - 1)};
  for (size_t i = 0; i < inputs.size(); ++i) {
    code = CalculateSM3Hash(inputs[i].data(), static_cast<int>(inputs[i].size()), nullptr, nullptr,
                            parts.data() + i * kSm3Len, false);
    if (code != QUZO_OK) return trace.Failed("CalculateSM3Hash", code);
    trace.Ok("CalculateSM3Hash");
  }
  smx::SecretBuffer hash(kSm3Len);
  code = CalculateSM3Hash(parts.data(), static_cast<int>(parts.size()), nullptr, nullptr, hash.data(), false);
  if (code != QUZO_OK) return trace.Failed("CalculateSM3Hash", code);
  trace.Ok("CalculateSM3Hash");

  code = Base64Out(hash.span(), ATL_BASE64_FLAG_NONE, ppszBase64HashValue);
  if (code != QUZO_OK) return trace.Failed("Base64EncodeEx", code);
  trace.Ok("Base64EncodeEx");
  return QUZO_OK;
}
