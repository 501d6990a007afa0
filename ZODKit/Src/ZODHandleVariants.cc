// The customer-variant members of ZODHandle: Morv_ (character-class rules,
// the plain value), Orvane_ (SM2 encryption of the value with appended
// random bytes) and Runo_ (a text server random, a PKCS#1-style block that
// carries it, a salted MD5 hash, a strength grade, and the authentication of
// a server public key).
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "ZODKit/Src/CharacterClassRule.h"
#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/GlobalData.h"
#include "ZODKit/Src/HandleOutputHelpers.h"
#include "ZODKit/Src/Misc.h"
#include "ZODKit/Src/PublicKeyEncryption.h"
#include "ZODKit/Src/WeakPasswordCheck.h"
#include "ZODKit/Src/ZODHandle.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/Base64UtilityInternal.h"
#include "libs/smkernel/HashingInternal.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

using zodkit::HasServerRandom;
using zodkit::HasValue;
using zodkit::NewText;
using zodkit::TextBytes;

constexpr char kUsableStep[] = "Check ZODHandle is usable";
constexpr char kNoValueStep[] = "Check m_pbyTempEncryptedValue and m_nTempEncryptedValueSize";
constexpr char kSm2KeySizeStep[] = "Check SM2 public key size is 64";

// An SM2 public key: x then y, 32 bytes each.
constexpr size_t kSm2CoordinateLen = 32;
constexpr size_t kSm2PublicKeyLen = 2 * kSm2CoordinateLen;
// The Runo_ block: one RSA-1024 modulus, 00 02 P R 00 value.
constexpr size_t kRunoBlockLen = 128;
constexpr size_t kRunoBlockOverhead = 3;  // 00 02 ... 00
// The longest P the block format admits.
constexpr size_t kMaxRunoPaddingValueLen = 126;
// The fewest random bytes behind P. PKCS#1 v1.5 asks at least 8 bytes of
// padding string (RFC 8017 §7.2.1); P is public (the server random), so only
// the random bytes hide the value: with one of them, anyone holding the
// ciphertext, the public key and the server random could confirm a guessed
// value in at most 255 encryptions.
constexpr size_t kMinRunoFillLen = 8;

// Reads the value into `value`, traced as "GetSrcValue".
QUZO_RESULT ReadValue(const ZODHandle& handle, const zodkit::CoreTrace& trace, smx::SecretBuffer& value) {
  const QUZO_RESULT code = handle.GetSrcValue(value);
  if (code != QUZO_OK) return trace.Failed("GetSrcValue", code);
  trace.Ok("GetSrcValue");
  return QUZO_OK;
}

// SM2 encryption (x1 || y1 || C3 || C2) of `plain` to a 64-byte key.
QUZO_RESULT Sm2Encrypt(std::span<const uint8_t> key, std::span<const uint8_t> plain,
                       smx::SecretBuffer* cipher) {
  if (key.size() != kSm2PublicKeyLen || plain.size() > static_cast<size_t>(INT_MAX)) {
    return QUZO_E_INVALIDARG;
  }
  u8* bytes = nullptr;
  int len = 0;
  const QUZO_RESULT code =
      SM2_Encrypt_C1C3C2(plain.data(), static_cast<int>(plain.size()), key.data(), kSm2CoordinateLen,
                         key.data() + kSm2CoordinateLen, kSm2CoordinateLen, &bytes, &len);
  if (code != QUZO_OK) return code;
  // Ciphertext: nothing to wipe.
  const std::unique_ptr<u8[]> owned(bytes);
  *cipher = smx::SecretBuffer(std::span<const uint8_t>(bytes, static_cast<size_t>(len)));
  return QUZO_OK;
}

// RSA encryption of the block as it stands (no padding): the block must be
// as long as the modulus.
QUZO_RESULT RsaEncryptRaw(std::span<const uint8_t> key, std::span<const uint8_t> block,
                          smx::SecretBuffer* cipher) {
  if (key.size() > static_cast<size_t>(INT_MAX)) return QUZO_E_INVALIDARG;
  u8* bytes = nullptr;
  int len = 0;
  const QUZO_RESULT code = RSA_Encrypt_ByPubKey(key.data(), static_cast<int>(key.size()), block.data(),
                                                static_cast<int>(block.size()), &bytes, &len, RSA_NO_PADDING);
  if (code != QUZO_OK) return code;
  const std::unique_ptr<u8[]> owned(bytes);
  *cipher = smx::SecretBuffer(std::span<const uint8_t>(bytes, static_cast<size_t>(len)));
  return QUZO_OK;
}

// One-line Base64 of `bytes` into *out, traced as `step`.
QUZO_RESULT Base64Out(const zodkit::CoreTrace& trace, const char* step, std::span<const uint8_t> bytes,
                      char** out) {
  smx::SecretBuffer text;
  const QUZO_RESULT code = smkernel::EncodeBase64(bytes, ATL_BASE64_FLAG_NOCRLF, &text);
  if (code != QUZO_OK) return trace.Failed(step, code);
  *out = NewText(text.span());
  trace.Ok(step);
  return QUZO_OK;
}

// RSA PKCS#1 v1.5 verification with SHA-1 of `text` under a key given as
// RSAPublicKey DER.
QUZO_RESULT VerifySha1(std::span<const uint8_t> text, const std::vector<uint8_t>& key,
                       const std::vector<uint8_t>& signature) {
  if (text.size() > static_cast<size_t>(INT_MAX) || key.size() > static_cast<size_t>(INT_MAX) ||
      signature.size() > static_cast<size_t>(INT_MAX)) {
    return QUZO_E_INVALIDARG;
  }
  // The kernel's hash selector 64 is the library's number for SHA-1.
  return RSA_VerifyPKCS1SignatureByPublicKey(text.data(), static_cast<int>(text.size()), key.data(),
                                             static_cast<int>(key.size()), NID_sha1, signature.data(),
                                             static_cast<int>(signature.size()));
}

}  // namespace

QUZO_RESULT ZODHandle::Morv_getSrcValue(u8** ppbySrcValue, int* pnSrcValueSize) const {
  return GetSrcValue(ppbySrcValue, pnSrcValueSize);
}

QUZO_RESULT ZODHandle::Morv_passwordIsValid(const char* pszRules, int nMinLength) const {
  const zodkit::CoreTrace trace("Morv_passwordIsValid");
  if (pszRules == nullptr) return trace.Failed("Check pszRules", QUZO_E_INVALIDARG);
  smx::SecretBuffer value;
  const QUZO_RESULT read = IsUsable() ? GetSrcValue(value) : QUZO_E_FAIL;
  // The length comes first, without a line: a value that could not be read
  // counts as empty.
  const size_t len = read == QUZO_OK ? value.size() : 0;
  if (nMinLength > 0 && len < static_cast<size_t>(nMinLength)) return ZOD_E_VALUE_TOO_SHORT;
  if (read != QUZO_OK) return trace.Failed("GetSrcValue", read);
  trace.Ok("GetSrcValue");
  const zodkit::CharacterClasses classes = zodkit::ClassifyBytes(value.span());
  return static_cast<QUZO_RESULT>(zodkit::EvaluateClassRules(pszRules, classes));
}

QUZO_RESULT ZODHandle::Orvane_Sm2Encrypt_AddRandom(const char* pszPublicKey, const u8* pbyRandom,
                                                   int nRandomSize, char** ppszEncryptedValue) const {
  const zodkit::CoreTrace trace("Orvane_Sm2Encrypt_AddRandom");
  if (pszPublicKey == nullptr) return trace.Failed("Check pszPublicKey", QUZO_E_INVALIDARG);
  if (ppszEncryptedValue == nullptr) return trace.Failed("Check encryptedValue", QUZO_E_INVALIDARG);
  if (nRandomSize < 0 || (pbyRandom == nullptr && nRandomSize > 0)) {
    return trace.Failed("Check pbyRandom and nRandomSize", QUZO_E_INVALIDARG);
  }
  if (!IsUsable()) return trace.Failed(kUsableStep, QUZO_E_FAIL);
  static constexpr char kConvertStep[] = "convert pszPublicKey to pbyPublicKey for serverPublicKey(string)'";
  std::vector<uint8_t> key;
  QUZO_RESULT code = zodkit::HexTextToBytes(pszPublicKey, key);
  if (code != QUZO_OK) return trace.Failed(kConvertStep, code);
  trace.Ok(kConvertStep);
  // The key is read as x || y: anything but 64 bytes is no SM2 key.
  if (key.size() != kSm2PublicKeyLen) return trace.Failed(kSm2KeySizeStep, QUZO_E_INVALIDARG);
  if (!HasValue(*this)) return trace.Failed(kNoValueStep, ZOD_E_NO_VALUE);
  smx::SecretBuffer message;
  code = ReadValue(*this, trace, message);
  if (code != QUZO_OK) return code;
  message.Append(std::span<const uint8_t>(pbyRandom, static_cast<size_t>(nRandomSize)));

  smx::SecretBuffer cipher;
  code = Sm2Encrypt(key, message.span(), &cipher);
  if (code != QUZO_OK) return trace.Failed("SM2_Encrypt_C1C3C2 for Orvane", code);
  trace.Ok("SM2_Encrypt_C1C3C2 for Orvane");
  return Base64Out(trace, "Base64EncodeEx for Orvane", cipher.span(), ppszEncryptedValue);
}

QUZO_RESULT ZODHandle::Runo_SetServerRandom(const char* pszServerRandom) {
  const zodkit::CoreTrace trace("Runo_SetServerRandom");
  // As SetServerRandom: cleared first, replaced only on success.
  ClearServerRandom();
  if (pszServerRandom == nullptr || *pszServerRandom == '\0') {
    return trace.Failed("Check pszServerRandom", QUZO_E_INVALIDARG);
  }
  const size_t len = std::strlen(pszServerRandom);
  // Any length the protection's int sizes can carry.
  if (len > static_cast<size_t>(INT_MAX - 16))
    return trace.Failed("Check pszServerRandom", QUZO_E_INVALIDARG);
  const QUZO_RESULT code =
      StoreServerRandom(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pszServerRandom), len));
  if (code != QUZO_OK) return trace.Failed("EncryptSrcValue for server key", code);
  trace.Ok("EncryptSrcValue for server key");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::RunoPaddingValue(smx::SecretBuffer& out) const {
  const zodkit::CoreTrace trace("Runo_GetServerRandomPaddingValue");
  if (!IsUsable()) return trace.Failed(kUsableStep, QUZO_E_FAIL);
  if (!HasServerRandom(*this)) {
    return trace.Failed("Check m_pbyServerRandom and m_nServerRandomSize", ZOD_E_NO_SERVER_RANDOM);
  }
  smx::SecretBuffer server_random;
  const QUZO_RESULT code = SymDecryptValue(m_pbyServerRandom.get(), m_nServerRandomSize, server_random);
  if (code != QUZO_OK) return trace.Failed("SymDecryptValue for server random", code);
  trace.Ok("SymDecryptValue for server random");
  // The length in decimal, at least two digits; it fits an int.
  char digits[16] = {};
  const int num_digits = std::snprintf(digits, sizeof(digits), "%02zu", server_random.size());
  smx::SecretBuffer padding(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(digits), static_cast<size_t>(num_digits)));
  padding.Append(server_random.span());
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  out = std::move(padding);
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::Runo_GetServerRandomPaddingValue(u8** ppbyPaddingValue,
                                                        int* pnPaddingValueSize) const {
  if (ppbyPaddingValue == nullptr || pnPaddingValueSize == nullptr) {
    const zodkit::CoreTrace trace("Runo_GetServerRandomPaddingValue");
    return trace.Failed("Check ppbyPaddingValue and pnPaddingValueSize", QUZO_E_INVALIDARG);
  }
  smx::SecretBuffer padding;
  const QUZO_RESULT code = RunoPaddingValue(padding);
  if (code != QUZO_OK) return code;
  auto out = std::make_unique<u8[]>(padding.size());
  std::memcpy(out.get(), padding.data(), padding.size());
  *ppbyPaddingValue = out.release();
  *pnPaddingValueSize = static_cast<int>(padding.size());
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::Runo_GetEncryptedValue(int cipherType, const char* pszPublicKey,
                                              char** ppszEncryptedValue) const {
  const zodkit::CoreTrace trace("Runo_GetEncryptedValue");
  // Only SM2 (1) and RSA (0) exist: another type is refused before any work.
  if (cipherType != 0 && cipherType != 1) return trace.Failed("Cipher type is error", QUZO_E_INVALIDARG);
  if (!IsUsable()) return trace.Failed(kUsableStep, QUZO_E_FAIL);
  if (!HasValue(*this)) return trace.Failed(kNoValueStep, ZOD_E_NO_VALUE);
  if (!HasServerRandom(*this)) return trace.Failed("Check m_pbyServerRandom", ZOD_E_NO_SERVER_RANDOM);
  if (pszPublicKey == nullptr) return trace.Failed("Check publicKey", ZOD_E_NO_PUBLIC_KEY);
  if (ppszEncryptedValue == nullptr) return trace.Failed("Encrypted value is null", QUZO_E_INVALIDARG);
  trace.Ok("Encrypted value is null");

  std::vector<uint8_t> key;
  QUZO_RESULT code = zodkit::HexTextToBytes(pszPublicKey, key);
  if (code != QUZO_OK) return trace.Failed("ConvertStringToBinaryData for public key", code);
  trace.Ok("ConvertStringToBinaryData for public key");
  const bool sm2 = cipherType == 1;
  if (sm2 && key.size() != kSm2PublicKeyLen) return trace.Failed(kSm2KeySizeStep, QUZO_E_INVALIDARG);
  smx::SecretBuffer stored;
  code = ReadValue(*this, trace, stored);
  if (code != QUZO_OK) return code;
  const std::span<const uint8_t> value = TextBytes(stored.span());

  smx::SecretBuffer padding;
  if (RunoPaddingValue(padding) != QUZO_OK) return trace.Failed("GetServerRandomPaddingValue", QUZO_E_FAIL);
  trace.Ok("GetServerRandomPaddingValue");
  // 00 02 P R 00 value in 128 bytes: R takes what P and the value leave, and
  // must be at least kMinRunoFillLen bytes. The branch on the value's length
  // hides nothing: every key already reports the length to the page.
  if (padding.size() > kMaxRunoPaddingValueLen ||
      padding.size() + value.size() + kMinRunoFillLen > kRunoBlockLen - kRunoBlockOverhead) {
    return trace.Failed("Check server random padding length", ZOD_E_PADDING_LENGTH);
  }
  trace.Ok("Check server random padding length");
  const size_t fill_len = kRunoBlockLen - kRunoBlockOverhead - padding.size() - value.size();

  smx::SecretBuffer block(kRunoBlockLen);
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  // PKCS#1 v1.5 demands a padding string without zero bytes.
  u8* fill = block.data() + 2 + padding.size();
  if (GenRandomData(fill, static_cast<int>(fill_len), true) != QUZO_OK) {
    return trace.Failed("GenRandomData", QUZO_E_FAIL);
  }
  trace.Ok("GenRandomData");
  block[0] = 0x00;
  block[1] = 0x02;
  std::memcpy(block.data() + 2, padding.data(), padding.size());
  block[2 + padding.size() + fill_len] = 0x00;
  if (!value.empty()) std::memcpy(block.data() + kRunoBlockLen - value.size(), value.data(), value.size());

  smx::SecretBuffer cipher;
  const char* step = sm2 ? "SM2_Encrypt_C1C3C2 for client Random" : "RSA_Encrypt_ByPubKey for padding value";
  code = sm2 ? Sm2Encrypt(key, block.span(), &cipher) : RsaEncryptRaw(key, block.span(), &cipher);
  if (code != QUZO_OK) return trace.Failed(step, code);
  trace.Ok(step);
  return Base64Out(trace, "Base64EncodeEx", cipher.span(), ppszEncryptedValue);
}

QUZO_RESULT ZODHandle::Runo_GetPasswordHashWithSalt(const char* pszSalt, char** ppszHashValue) const {
  const zodkit::CoreTrace trace("Runo_GetPasswordHashWithSalt");
  if (pszSalt == nullptr || *pszSalt == '\0') return trace.Failed("Check pszSalt", ZOD_E_NO_SERVER_RANDOM);
  if (ppszHashValue == nullptr) return trace.Failed("Check ppszHashValue", ZOD_E_NO_SERVER_RANDOM);
  if (!IsUsable()) return trace.Failed(kUsableStep, QUZO_E_FAIL);
  if (!HasValue(*this)) return trace.Failed(kNoValueStep, ZOD_E_NO_VALUE);
  smx::SecretBuffer stored;
  QUZO_RESULT code = ReadValue(*this, trace, stored);
  if (code != QUZO_OK) return code;

  smx::SecretBuffer salted(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pszSalt), std::strlen(pszSalt)));
  salted.Append(TextBytes(stored.span()));
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  smx::SecretBuffer digest;
  // The kernel's hash selector 4 is the library's number for MD5.
  code = smkernel::HashData(NID_md5, salted.span(), &digest);
  if (code != QUZO_OK) return trace.Failed("CalculateDataHash for src value", code);
  trace.Ok("CalculateDataHash for src value");
  code =
      ConvertBinaryDataToString(digest.data(), static_cast<int>(digest.size()), true, false, ppszHashValue);
  if (code != QUZO_OK) return trace.Failed("ConvertBinaryDataToString for password hash", code);
  trace.Ok("ConvertBinaryDataToString for password hash");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::Runo_GetPasswordStrength(int* pnPasswordStrength) const {
  const zodkit::CoreTrace trace("Runo_GetPasswordStrength");
  if (pnPasswordStrength == nullptr) return trace.Failed("Check pnPasswordStrength", QUZO_E_INVALIDARG);
  if (!IsUsable()) return trace.Failed(kUsableStep, QUZO_E_FAIL);
  if (!HasValue(*this)) return trace.Failed(kNoValueStep, ZOD_E_NO_VALUE);
  smx::SecretBuffer stored;
  const QUZO_RESULT code = ReadValue(*this, trace, stored);
  if (code != QUZO_OK) return code;
  const std::span<const uint8_t> text = TextBytes(stored.span());
  const zodkit::CharacterClasses classes = zodkit::ClassifyBytes(text);
  const int num_classes = static_cast<int>(classes.lower) + static_cast<int>(classes.upper) +
                          static_cast<int>(classes.digit) + static_cast<int>(classes.other_printable);
  const bool weak =
      PassStrengthCheck(reinterpret_cast<const char*>(text.data()), static_cast<unsigned>(text.size())) == 1;
  *pnPasswordStrength = weak ? 0 : std::min(num_classes, 3);
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::Runo_VerifyPublicKey(const char* pszProductVerifyPublicKey,
                                            const char* pszTestVerifyPublicKey, const char* pszPublicKey,
                                            const char* pszPublicKeySig, bool* pbIsProduct) {
  const zodkit::CoreTrace trace("Runo_VerifyPublicKey");
  if (pszProductVerifyPublicKey == nullptr) {
    return trace.Failed("Check pszProductVerifyPublicKey", QUZO_E_INVALIDARG);
  }
  if (pszTestVerifyPublicKey == nullptr)
    return trace.Failed("Check pszTestVerifyPublicKey", QUZO_E_INVALIDARG);
  if (pszPublicKey == nullptr) return trace.Failed("Check pszPublicKey", QUZO_E_INVALIDARG);
  if (pszPublicKeySig == nullptr) return trace.Failed("Check pbyPublicKeySig", QUZO_E_INVALIDARG);
  if (pbIsProduct == nullptr) return trace.Failed("Check pbIsProduct", QUZO_E_INVALIDARG);

  std::vector<uint8_t> signature;
  QUZO_RESULT code = zodkit::HexTextToBytes(pszPublicKeySig, signature);
  if (code != QUZO_OK) return trace.Failed("ConvertStringToBinaryData for publickey sig", code);
  trace.Ok("ConvertStringToBinaryData for publickey sig");
  std::vector<uint8_t> key;
  code = zodkit::HexTextToBytes(pszProductVerifyPublicKey, key);
  if (code != QUZO_OK) return trace.Failed("ConvertStringToBinaryData for RSA_VERIFY_PUBLIC_KEY", code);
  trace.Ok("ConvertStringToBinaryData for RSA_VERIFY_PUBLIC_KEY");

  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(pszPublicKey),
                                      std::strlen(pszPublicKey));
  if (VerifySha1(text, key, signature) == QUZO_OK) {
    *pbIsProduct = true;
    TRACE(TRACE_INFO, "%s", "RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_PRODUCT success");
    return QUZO_OK;
  }
  TRACE(TRACE_INFO, "%s", "RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_PRODUCT failed");
  *pbIsProduct = false;
  code = zodkit::HexTextToBytes(pszTestVerifyPublicKey, key);
  if (code != QUZO_OK) return trace.Failed("ConvertStringToBinaryData for RSA_VERIFY_PUBLIC_KEY_TEST", code);
  trace.Ok("ConvertStringToBinaryData for RSA_VERIFY_PUBLIC_KEY_TEST");
  code = VerifySha1(text, key, signature);
  if (code != QUZO_OK)
    return trace.Failed("RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_TEST", code);
  trace.Ok("RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_TEST");
  return QUZO_OK;
}
