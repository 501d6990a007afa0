/*
 * Keeps one input field's typed value, a server random and a client random only as SM4 ciphertext,
 * under key material made by masking the handle's random session key. Every protect or unprotect
 * step goes through GetTempRandomdData, which works only while the constructor's session key is
 * present. Editing calls (InsertCharacter, DeleteLastCharacter) decrypt the whole value into a
 * SecretBuffer, change it and protect it again, and replace the stored ciphertext only when that
 * succeeds. The plain forms copy into new[] buffers through NewCopy. CheckInputValueMatch has the
 * other handle protect its value under this handle's session key and compares the two ciphertexts.
 */
#include "ZODKit/Src/ZODHandle.h"

#include <openssl/crypto.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/GlobalData.h"
#include "libs/smkernel/Base64UtilityInternal.h"

namespace {

// The masking of a session key into protection key material:
// out[i] = key[i] ^ m with m = (key[len-1] | key[0]) & key[len/2]. `out` has
// the size of `key`.
void MaskKey(std::span<const uint8_t> key, std::span<uint8_t> out) {
  // One mask byte for the whole key, from its last, first and middle bytes; for a 32-byte key
  // these are indices 31, 0 and 16. Example: key[31]=0x0F, key[0]=0x30, key[16]=0x3C gives
  // (0x0F|0x30)&0x3C = 0x3F&0x3C = 0x3C, and every byte is XORed with 0x3C.
  const uint8_t mask = (key[key.size() - 1] | key[0]) & key[key.size() / 2];
  for (size_t i = 0; i < key.size(); ++i) out[i] = key[i] ^ mask;
}

// A copy of `plain` in a new[] buffer, for the forms that hand plain bytes
// out.
u8* NewCopy(std::span<const uint8_t> plain) {
  // new u8[0] is valid for empty input; the memcpy is skipped then, so an empty span's data() is
  // never read.
  u8* copy = new u8[plain.size()];
  if (!plain.empty()) std::memcpy(copy, plain.data(), plain.size());
  return copy;
}

}  // namespace

ZODHandle::ZODHandle() noexcept {
  const zodkit::CoreTrace trace("ZODHandle");
  // A guard of its own, beneath InitializeZODHandle's: a constructor cannot
  // return a code, and this one promises not to throw, so running out of
  // memory makes a handle that is not usable, as a failed generator does.
  construction_result_ = trace.Guarded([&] {
    // The fresh key stays in a SecretBuffer until every step for it has succeeded; an early return
    // wipes it without touching the members.
    smx::SecretBuffer session_key(kSessionKeySize);
    trace.Ok("ALLOCATE_MEMORY : New buffer");
    QUZO_RESULT result = GenRandomData(session_key.data(), kSessionKeySize, true);
    if (result != QUZO_OK) {
      return trace.Failed("GenRandomData(session key)", result);
    }
    trace.Ok("GenRandomData(session key)");
    // The session key must be in the members before the client random is protected: Protect
    // reaches GetTempRandomdData, which checks these two fields.
    m_pbyClientSessionKey = std::move(session_key);
    m_nClientSessionKeySize = kSessionKeySize;

    smx::SecretBuffer client_random(kRandomSize);
    result = GenRandomData(client_random.data(), kRandomSize, true);
    if (result == QUZO_OK) {
      trace.Ok("GenRandomData(client random)");
      // Protect writes m_pbyClientRandom and its size only on success; the plain client random is
      // wiped when the lambda returns.
      result = Protect(client_random.span(), m_pbyClientRandom, m_nClientRandomSize);
      if (result != QUZO_OK) return trace.Failed("SymEncryptValue(client random)", result);
      trace.Ok("SymEncryptValue(client random)");
      return QUZO_OK;
    }
    return trace.Failed("GenRandomData(client random)", result);
  });
  // A handle without both secrets keeps neither: no operation may run on a
  // session key that has no client random beside it.
  if (construction_result_ != QUZO_OK) {
    m_pbyClientSessionKey.Clear();
    m_nClientSessionKeySize = 0;
  }
}

ZODHandle::~ZODHandle() {
  // SecretBuffer wipes the session key; the other buffers hold ciphertext or
  // the expression.
  m_pbyClientSessionKey.Clear();
}

QUZO_RESULT ZODHandle::GetTempRandomdData(KeyMaterial& out) const {
  const zodkit::CoreTrace trace("GetTempRandomdData");
  // Both the stored size and the buffer's own size must be exactly 32; after a failed construction
  // both are 0, so every protection step fails here.
  if (m_nClientSessionKeySize != kSessionKeySize || m_pbyClientSessionKey.size() != kSessionKeySize) {
    return trace.Failed("Check client session key", QUZO_E_FAIL);
  }
  KeyMaterial material(kSessionKeySize);
  // The material is always 32 bytes, taken from key bytes 31, 0 and 16.
  MaskKey(m_pbyClientSessionKey.span(), material.span());
  // `out` is replaced only after the material is complete, so the failure path above leaves it as
  // the caller passed it.
  out = std::move(material);
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::GetTempRandomdData(u8** ppbyTempRandomData, int* pnTempRandomDataSize) const {
  const zodkit::CoreTrace trace("GetTempRandomdData");
  if (ppbyTempRandomData == nullptr) return trace.Failed("Check ppbyTempRandomData", QUZO_E_INVALIDARG);
  if (pnTempRandomDataSize == nullptr) return trace.Failed("Check pnTempRandomDataSize", QUZO_E_INVALIDARG);
  KeyMaterial material;
  // The pointer form only wraps the SecretBuffer form, so both forms give the same key material
  // and the same codes.
  const QUZO_RESULT result = GetTempRandomdData(material);
  if (result != QUZO_OK) return result;
  *ppbyTempRandomData = NewCopy(material.span());
  *pnTempRandomDataSize = static_cast<int>(material.size());
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::SymEncryptValue(const u8* pbySrcValue, int nSrcValueSize, u8** ppbyEncryptedValue,
                                       int* pnEncryptedValueSize) const {
  const zodkit::CoreTrace trace("SymEncryptValue");
  if (ppbyEncryptedValue == nullptr || pnEncryptedValueSize == nullptr) {
    return trace.Failed("Check ppbyEncryptedValue and pnEncryptedValueSize", QUZO_E_INVALIDARG);
  }
  KeyMaterial material;
  const QUZO_RESULT result = GetTempRandomdData(material);
  // No encryption is tried without key material, so an unusable handle reports the key material's
  // code, not QUZO_E_ENCRYPT_FAILED.
  if (result != QUZO_OK) return trace.Failed("GetTempRandomdData", result);
  trace.Ok("GetTempRandomdData");
  // NULL data or a size below 1 is empty data, which the encryption
  // refuses.
  const std::span<const uint8_t> plain =
      pbySrcValue != nullptr && nSrcValueSize > 0
          ? std::span<const uint8_t>(pbySrcValue, static_cast<size_t>(nSrcValueSize))
          : std::span<const uint8_t>();
  smx::SecretBuffer cipher;
  // Any code from the cipher, including its refusal of empty input, is turned into
  // QUZO_E_ENCRYPT_FAILED.
  if (QUZO_OK != zodkit::Sm4EncryptByPin(plain, material.span(), &cipher)) {
    return trace.Failed("sm4 encrypt", QUZO_E_ENCRYPT_FAILED);
  }
  trace.Ok("sm4 encrypt");
  *pnEncryptedValueSize = static_cast<int>(cipher.size());
  *ppbyEncryptedValue = cipher.Release();
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::SymDecryptValue(const u8* pbyEncryptedValue, int nEncryptedValueSize,
                                       smx::SecretBuffer& out) const {
  const zodkit::CoreTrace trace("SymDecryptValue");
  // Both input checks come before key material is made, so bad input gives QUZO_E_FAIL even on an
  // unusable handle.
  if (pbyEncryptedValue == nullptr) return trace.Failed("Check pbyEncryptedValue", QUZO_E_FAIL);
  if (nEncryptedValueSize < 1) return trace.Failed("Check nEncryptedValueSize", QUZO_E_FAIL);
  KeyMaterial material;
  if (QUZO_OK != GetTempRandomdData(material)) return trace.Failed("GetTempRandomdData", QUZO_E_FAIL);
  trace.Ok("GetTempRandomdData");
  smx::SecretBuffer plain;
  // A wrong key or broken padding shows up here as a failure; `out` is assigned only after this
  // succeeds.
  if (QUZO_OK != zodkit::Sm4DecryptByPin({pbyEncryptedValue, static_cast<size_t>(nEncryptedValueSize)},
                                         material.span(), &plain)) {
    return trace.Failed("sm4 decrypt", QUZO_E_DECRYPT_FAILED);
  }
  trace.Ok("sm4 decrypt");
  // The plaintext keeps the storage of the whole decryption, at least one
  // block more than itself: a keystroke appends to the value in place
  // instead of copying it once more.
  out = std::move(plain);
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::SymDecryptValue(const u8* pbyEncryptedValue, int nEncryptedValueSize,
                                       u8** ppbySrcValue, int* pnSrcValueSize) const {
  const zodkit::CoreTrace trace("SymDecryptValue");
  if (ppbySrcValue == nullptr) return trace.Failed("Check ppbySrcValue", QUZO_E_FAIL);
  if (pnSrcValueSize == nullptr) return trace.Failed("Check pnSrcValueSize", QUZO_E_FAIL);
  smx::SecretBuffer plain;
  // Codes from the SecretBuffer form pass through unchanged, and nothing is written to the outputs
  // on failure.
  const QUZO_RESULT result = SymDecryptValue(pbyEncryptedValue, nEncryptedValueSize, plain);
  if (result != QUZO_OK) return result;
  *ppbySrcValue = NewCopy(plain.span());
  *pnSrcValueSize = static_cast<int>(plain.size());
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::Protect(std::span<const uint8_t> plain, Bytes& out, int& out_len) const {
  // SymEncryptValue's new[] buffer is taken over by a Bytes owner, so it is freed with delete[]
  // whenever `out` is replaced or reset.
  u8* cipher = nullptr;
  int cipher_len = 0;
  const QUZO_RESULT result =
      SymEncryptValue(plain.data(), static_cast<int>(plain.size()), &cipher, &cipher_len);
  if (result != QUZO_OK) return result;
  // `out` and `out_len` are written only after success; callers rely on this to keep their old
  // item on failure.
  out.reset(cipher);
  out_len = cipher_len;
  return QUZO_OK;
}

void ZODHandle::ClearServerRandom() {
  // The pointer and the length are cleared together so that GetProtectedServerRandom never spans a
  // freed buffer.
  m_pbyServerRandom.reset();
  m_nServerRandomSize = 0;
}

void ZODHandle::ClearValue() {
  m_pbyTempEncryptedValue.reset();
  m_nTempEncryptedValueSize = 0;
}

QUZO_RESULT ZODHandle::StoreServerRandom(std::span<const uint8_t> plain) {
  Bytes cipher;
  int cipher_len = 0;
  const QUZO_RESULT result = Protect(plain, cipher, cipher_len);
  if (result != QUZO_OK) return result;
  // The member is replaced only after Protect has succeeded; the plain bytes never enter the
  // member.
  m_pbyServerRandom = std::move(cipher);
  m_nServerRandomSize = cipher_len;
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::SetServerRandom(const char* pszServerRandom) {
  const zodkit::CoreTrace trace("SetServerRandom");
  // Any failure leaves no server random, also not one stored before: it goes
  // first, and only success stores a new one. An exception passing up to the
  // flat function's guard leaves none either.
  ClearServerRandom();
  // The check runs after the clear, so even refused text removes an earlier server random.
  if (pszServerRandom == nullptr || *pszServerRandom == '\0') {
    return trace.Failed("Check pszServerRandom", QUZO_E_INVALIDARG);
  }
  const size_t text_len = std::strlen(pszServerRandom);
  // Keeps the text length representable as int, the size type of the handle's other byte
  // interfaces.
  if (text_len > INT_MAX) return trace.Failed("Check pszServerRandom", QUZO_E_INVALIDARG);
  smx::SecretBuffer plain;
  QUZO_RESULT code = smkernel::DecodeBase64({pszServerRandom, text_len}, &plain);
  if (code != QUZO_OK) return trace.Failed("Base64DecodeEx for base64 server random", code);
  trace.Ok("Base64DecodeEx for base64 server random");
  // Example: 24 Base64 characters without padding decode to 18 bytes and are refused; 24
  // characters ending in "==" decode to 16 bytes and pass.
  if (plain.size() != static_cast<size_t>(kRandomSize)) {
    return trace.Failed("Check server random size is 16", ZOD_E_SERVER_RANDOM_SIZE);
  }
  trace.Ok("Check server random size is 16");
  code = StoreServerRandom(plain.span());
  if (code != QUZO_OK) return trace.Failed("EncryptSrcValue for server key", code);
  trace.Ok("EncryptSrcValue for server key");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::SetHexServerRandom(const char* pszServerRandom) {
  const zodkit::CoreTrace trace("SetHexServerRandom");
  // As SetServerRandom: cleared first, replaced only on success.
  ClearServerRandom();
  if (pszServerRandom == nullptr) return trace.Failed("Check pszServerRandom", QUZO_E_INVALIDARG);
  const size_t text_len = std::strlen(pszServerRandom);
  // Pairs from the start; an odd last character is a piece of its own.
  if ((text_len + 1) / 2 != static_cast<size_t>(kRandomSize)) {
    // Example: 30 characters give (30+1)/2 = 15 pieces and 33 give 17, so both are refused; 31 and
    // 32 give 16.
    return trace.Failed("Check server random size is 16", ZOD_E_SERVER_RANDOM_SIZE);
  }
  trace.Ok("Check server random size is 16");
  smx::SecretBuffer plain(kRandomSize);
  // Three chars so that each piece is a zero-terminated string of at most two characters for
  // strtol.
  std::array<char, 3> piece{};
  for (size_t k = 0; k < static_cast<size_t>(kRandomSize); ++k) {
    piece[0] = pszServerRandom[2 * k];
    // With 31 characters, k = 15 reads character 30, and 2k+1 = 31 is not below 31, so the piece
    // is that one character.
    piece[1] = 2 * k + 1 < text_len ? pszServerRandom[2 * k + 1] : '\0';
    // strtol's own rules, as the format has always been read: white space
    // and a sign may lead, a piece without a digit is 0.
    plain[k] = static_cast<uint8_t>(std::strtol(piece.data(), nullptr, 16) & 0xFF);
  }
  // The last piece held two characters of the server random text, so it is wiped before the array
  // goes out of scope.
  OPENSSL_cleanse(piece.data(), piece.size());
  const QUZO_RESULT code = StoreServerRandom(plain.span());
  if (code != QUZO_OK) return trace.Failed("EncryptSrcValue for server key", code);
  trace.Ok("EncryptSrcValue for server key");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::SetMatchReg(const char* pszMatchReg) {
  const zodkit::CoreTrace trace("SetMatchReg");
  // The old expression goes first, so NULL or empty text leaves none.
  m_pszMatchReg.reset();
  if (pszMatchReg == nullptr || *pszMatchReg == '\0') return QUZO_OK;
  const size_t len = std::strlen(pszMatchReg);
  auto copy = std::make_unique<char[]>(len + 1);
  // Copies len + 1 bytes, so the stored copy keeps the terminator.
  std::memcpy(copy.get(), pszMatchReg, len + 1);
  m_pszMatchReg = std::move(copy);
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::InsertCharacter(const u8* pbyInsertedContent, int nInsertedContentSize) {
  const zodkit::CoreTrace trace("InsertCharacter");
  // Example of the counter's rule: inserting 3 bytes raises GetInputCharactersLength by 3, and
  // only after the new ciphertext is stored.
  if (pbyInsertedContent == nullptr || nInsertedContentSize < 1) {
    return trace.Failed("Check pbyInsertedContent and nInsertedContentSize", QUZO_E_INVALIDARG);
  }
  // Checked before the value is decrypted, so a huge size is refused without any decryption and
  // the sum below stays small.
  if (nInsertedContentSize > kMaxValueSize) {
    return trace.Failed("Check value size limit", QUZO_E_INVALIDARG);
  }
  const size_t num_inserted = static_cast<size_t>(nInsertedContentSize);
  // A zero byte would end the value early wherever it is read as text.
  if (std::memchr(pbyInsertedContent, 0, num_inserted) != nullptr) {
    return trace.Failed("Check pbyInsertedContent has no zero byte", QUZO_E_INVALIDARG);
  }
  smx::SecretBuffer value;
  // An empty value comes back as an empty buffer with QUZO_OK, so the first keystroke takes the
  // same path as later ones.
  QUZO_RESULT result = GetSrcValue(value);
  if (result != QUZO_OK) return trace.Failed("GetSrcValue", result);
  trace.Ok("GetSrcValue");
  // Example: a 1020-byte value plus 5 inserted bytes makes 1025 > 1024 and is refused; plus 4
  // makes exactly 1024 and is allowed.
  if (value.size() + num_inserted > static_cast<size_t>(kMaxValueSize)) {
    return trace.Failed("Check value size limit", QUZO_E_INVALIDARG);
  }
  // The old value followed by the new bytes, in place when the buffer has
  // room (SecretBuffer wipes the old storage when it has to grow).
  value.Append({pbyInsertedContent, num_inserted});
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  Bytes cipher;
  int cipher_len = 0;
  // Any Protect code is reported as QUZO_E_ENCRYPT_FAILED; the stored value and the counter are
  // not touched yet.
  if (QUZO_OK != Protect(value.span(), cipher, cipher_len)) {
    return trace.Failed("EncryptSrcValue", QUZO_E_ENCRYPT_FAILED);
  }
  trace.Ok("EncryptSrcValue");
  // The ciphertext, its length and the counter are updated only after every step has succeeded.
  m_pbyTempEncryptedValue = std::move(cipher);
  m_nTempEncryptedValueSize = cipher_len;
  m_nInputCharactersLength += nInsertedContentSize;
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::DeleteLastCharacter() {
  const zodkit::CoreTrace trace("DeleteLastCharacter");
  // An empty value is not an error, and the counter is left as it is.
  if (m_pbyTempEncryptedValue == nullptr || m_nTempEncryptedValueSize < 1) return QUZO_OK;
  smx::SecretBuffer value;
  if (QUZO_OK != GetSrcValue(value)) return trace.Failed("GetSrcValue", QUZO_E_FAIL);
  trace.Ok("GetSrcValue");
  // A one-byte value is not protected again as zero bytes, which the encryption would refuse; it
  // is dropped, and the counter goes to 0 whatever it held.
  if (value.size() <= 1) {
    ClearValue();
    m_nInputCharactersLength = 0;
    return QUZO_OK;
  }
  Bytes cipher;
  int cipher_len = 0;
  // first(size - 1) keeps all bytes but the last; size is at least 2 here, so the span is never
  // empty.
  if (QUZO_OK != Protect(value.span().first(value.size() - 1), cipher, cipher_len)) {
    return trace.Failed("EncryptSrcValue", QUZO_E_FAIL);
  }
  trace.Ok("EncryptSrcValue");
  m_pbyTempEncryptedValue = std::move(cipher);
  m_nTempEncryptedValueSize = cipher_len;
  // Lowered by exactly one per call, even when a character of several bytes was inserted at once.
  m_nInputCharactersLength -= 1;
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::ClearAllCharacter() {
  // Frees the ciphertext only; the session key and the randoms stay, so typing can start again at
  // once.
  ClearValue();
  m_nInputCharactersLength = 0;
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::GetSrcValue(smx::SecretBuffer& out) const {
  const zodkit::CoreTrace trace("GetSrcValue");
  // Either a missing buffer or a size below 1 counts as an empty value, and `out` is emptied so no
  // earlier contents are kept.
  if (m_pbyTempEncryptedValue == nullptr || m_nTempEncryptedValueSize < 1) {
    out.Clear();
    return QUZO_OK;
  }
  // The stored item is decrypted with this handle's own key material, so a handle that failed
  // construction fails here.
  const QUZO_RESULT result = SymDecryptValue(m_pbyTempEncryptedValue.get(), m_nTempEncryptedValueSize, out);
  if (result != QUZO_OK) return trace.Failed("SymDecryptValue for temp encrypted value", result);
  trace.Ok("SymDecryptValue for temp encrypted value");
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::GetSrcValue(u8** ppbySrcValue, int* pnSrcValueSize) const {
  const zodkit::CoreTrace trace("GetSrcValue");
  if (ppbySrcValue == nullptr) return trace.Failed("Check ppbySrcValue", QUZO_E_FAIL);
  if (pnSrcValueSize == nullptr) return trace.Failed("Check pnSrcValueSize", QUZO_E_FAIL);
  smx::SecretBuffer value;
  // On failure the outputs are left unwritten, as with the other get1 forms.
  const QUZO_RESULT result = GetSrcValue(value);
  if (result != QUZO_OK) return result;
  *ppbySrcValue = value.empty() ? nullptr : NewCopy(value.span());
  *pnSrcValueSize = static_cast<int>(value.size());
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::GetSrcValue(char** ppszSrcValue) const {
  const zodkit::CoreTrace trace("GetSrcValue");
  if (ppszSrcValue == nullptr) return trace.Failed("Check ppszSrcValue", QUZO_E_INVALIDARG);
  smx::SecretBuffer value;
  const QUZO_RESULT result = GetSrcValue(value);
  if (result != QUZO_OK) return trace.Failed("GetSrcValue", result);
  if (value.empty()) {
    *ppszSrcValue = nullptr;
    return QUZO_OK;
  }
  // The trailing () zero-fills the buffer, so the byte after the copied value is its terminator.
  char* text = new char[value.size() + 1]();
  std::memcpy(text, value.data(), value.size());
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  *ppszSrcValue = text;
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::GetTempEncryptValueWithRandomKey(const u8* pbyRandom, int nRandomSize,
                                                        u8** ppbyTempEncryptedValue,
                                                        int* pnTempEncryptedValueSize) const {
  const zodkit::CoreTrace trace("GetTempEncryptValueWithRandomKey");
  if (pbyRandom == nullptr || nRandomSize < 1) {
    return trace.Failed("Check pbyRandom and nRandomSize", QUZO_E_INVALIDARG);
  }
  if (ppbyTempEncryptedValue == nullptr || pnTempEncryptedValueSize == nullptr) {
    return trace.Failed("Check ppbyTempEncryptedValue and pnTempEncryptedValueSize", QUZO_E_INVALIDARG);
  }
  // Checked before decrypting, so an empty value gives ZOD_E_NO_VALUE, not the empty buffer that
  // GetSrcValue would return.
  if (m_pbyTempEncryptedValue == nullptr || m_nTempEncryptedValueSize < 1) {
    return trace.Failed("Check m_pbyTempEncryptedValue and m_nTempEncryptedValueSize", ZOD_E_NO_VALUE);
  }
  smx::SecretBuffer value;
  const QUZO_RESULT result = GetSrcValue(value);
  if (result != QUZO_OK) return trace.Failed("GetSrcValue", result);
  trace.Ok("GetSrcValue");
  // The material is as long as the caller's key; for a 32-byte session key MaskKey gives the same
  // bytes that GetTempRandomdData gives on the handle owning that key.
  smx::SecretBuffer material(static_cast<size_t>(nRandomSize));
  MaskKey({pbyRandom, static_cast<size_t>(nRandomSize)}, material.span());
  trace.Ok("ALLOCATE_MEMORY : New buffer");
  smx::SecretBuffer cipher;
  // The same call that SymEncryptValue makes, so with the same material and value the ciphertext
  // matches that handle's stored item byte for byte.
  if (QUZO_OK != zodkit::Sm4EncryptByPin(value.span(), material.span(), &cipher)) {
    return trace.Failed("SM4EncryptByPin_CBC", QUZO_E_ENCRYPT_FAILED);
  }
  trace.Ok("SM4EncryptByPin_CBC");
  *pnTempEncryptedValueSize = static_cast<int>(cipher.size());
  *ppbyTempEncryptedValue = cipher.Release();
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::CheckInputValueMatch(const ZODHandle* pSrcZODHandle, u8* pIsMatch) const {
  const zodkit::CoreTrace trace("CheckInputValueMatch");
  if (pSrcZODHandle == nullptr) return trace.Failed("Check pSrcZODHandle", QUZO_E_INVALIDARG);
  if (pIsMatch == nullptr) return trace.Failed("Check pIsMatch", QUZO_E_INVALIDARG);
  // The destination's own value must exist; an empty source value is reported by the source as
  // ZOD_E_NO_VALUE.
  if (m_pbyTempEncryptedValue == nullptr || m_nTempEncryptedValueSize < 1) {
    return trace.Failed("Check m_pbyTempEncryptedValue and m_nTempEncryptedValueSize", ZOD_E_NO_VALUE);
  }
  // The source protects its value under this handle's session key: equal
  // values give equal ciphertexts, and neither value leaves its handle.
  u8* cipher = nullptr;
  int cipher_len = 0;
  // This handle's unmasked session key and size are passed; if construction failed the size is 0
  // and the source refuses it with QUZO_E_INVALIDARG.
  const QUZO_RESULT result = pSrcZODHandle->GetTempEncryptValueWithRandomKey(
      m_pbyClientSessionKey.data(), m_nClientSessionKeySize, &cipher, &cipher_len);
  if (result != QUZO_OK) return trace.Failed("GetTempEncryptValueWithRandomKey", result);
  // Owning the returned buffer right away frees it on every return below.
  const Bytes owned(cipher);
  trace.Ok("GetTempEncryptValueWithRandomKey");
  *pIsMatch =
      cipher_len == m_nTempEncryptedValueSize &&
              CRYPTO_memcmp(owned.get(), m_pbyTempEncryptedValue.get(), static_cast<size_t>(cipher_len)) == 0
          ? 1
          : 0;
  return QUZO_OK;
}

QUZO_RESULT ZODHandle::TMP_CheckInputValueMatch(const ZODHandle* pSrcZODHandle, u8* pIsMatch) const {
  const zodkit::CoreTrace trace("TMP_CheckInputValueMatch");
  if (pSrcZODHandle == nullptr) return trace.Failed("Check pSrcZODHandle", QUZO_E_INVALIDARG);
  if (pIsMatch == nullptr) return trace.Failed("Check pIsMatch", QUZO_E_INVALIDARG);
  smx::SecretBuffer mine, theirs;
  // Both values are decrypted here, each with its own handle's key; an empty value comes back
  // empty, so two empty values match.
  QUZO_RESULT result = GetSrcValue(mine);
  if (result != QUZO_OK) return trace.Failed("GetSrcValue", result);
  trace.Ok("GetSrcValue");
  // A failure of the source is reported under the step name "GetDstValue" with the source's code.
  result = pSrcZODHandle->GetSrcValue(theirs);
  if (result != QUZO_OK) return trace.Failed("GetDstValue", result);
  trace.Ok("GetDstValue");
  *pIsMatch = mine.size() == theirs.size() && mine.Equals(theirs.span()) ? 1 : 0;
  return QUZO_OK;
}
