// The secure input handle: one per protected field.
//
// A handle keeps the typed value, the server random and its own client random
// only as "protected items": SM4-CBC ciphertext (PKCS#7 padding) under the
// PIN-derived form of the kernel, whose PIN is the handle's protection key
// material km = k XOR m, k being the handle's random 32-byte session key and
// m = (k[31] | k[0]) & k[16]. So D = SM3(km || 00000001), IV = D[0..15], key =
// D[16..31]. A protected item of n plain bytes is (n rounded down to a
// multiple of 16) + 16 bytes long. The protection is deterministic: the same
// session key and plain bytes always give the same ciphertext, which the
// value comparison relies on.
//
// Plain copies live only inside one operation, in smx::SecretBuffer, and are
// wiped on every path; the session key is wiped when the handle is destroyed.
// Operations that hand a plain copy out through new[] say so; the receiver
// wipes it (OPENSSL_cleanse) before delete[].
//
// Every operation returns a result code (libs/smkernel/ResultCodes.h), writes
// one core trace line per step (CoreTrace.h), and hands out new[] buffers
// owned by the caller (delete[]) only on success. Lengths count bytes. The
// operations do not catch: when memory runs out, std::bad_alloc passes up to
// the flat function that called them (ZODKit.h), whose one guard makes it
// QUZO_E_FAIL; it leaves the handle as a failure does. A handle has no lock:
// calls on one handle, or comparisons involving it, must not overlap.
#ifndef ZODKIT_SRC_ZOD_HANDLE_H_
#define ZODKIT_SRC_ZOD_HANDLE_H_

#include <cstdint>
#include <memory>
#include <span>

#include "ZODKit/Src/GlobalData.h"
#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

class ZODHandle {
 public:
  static constexpr int kSessionKeySize = 32;
  static constexpr int kRandomSize = 16;  // server and client randoms
  // The longest value a handle holds; no password field comes near it.
  static constexpr int kMaxValueSize = 1024;

  // Draws the session key and the client random (both without zero bytes)
  // and protects the client random. When the generator fails, or memory runs
  // out, the handle keeps neither and is not usable (IsUsable); its
  // operations that need the protection then fail.
  ZODHandle() noexcept;
  ~ZODHandle();

  ZODHandle(const ZODHandle&) = delete;
  ZODHandle& operator=(const ZODHandle&) = delete;

  // Whether construction made the session key and the client random.
  bool IsUsable() const { return construction_result_ == QUZO_OK; }
  // QUZO_OK, or the code of the construction step that failed.
  QUZO_RESULT GetConstructionResult() const { return construction_result_; }

  // --- Protection in memory -------------------------------------------------

  using KeyMaterial = smx::SecretBuffer;

  // The protection key material km (32 bytes, see above) into `out`.
  // Returns QUZO_OK; QUZO_E_FAIL when the handle has no session key (`out`
  // is then unchanged).
  QUZO_RESULT GetTempRandomdData(KeyMaterial& out) const;
  // As above, handed out in a new[] buffer (get1; key material: wipe it
  // before delete[]). QUZO_E_INVALIDARG for a NULL output pointer.
  QUZO_RESULT GetTempRandomdData(u8** ppbyTempRandomData, int* pnTempRandomDataSize) const;

  // Protects `nSrcValueSize` bytes; the ciphertext is handed out (get1).
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL output pointer; the key
  // material's code; QUZO_E_ENCRYPT_FAILED for any failure of the encryption
  // (NULL data or a size below 1 included).
  QUZO_RESULT SymEncryptValue(const u8* pbySrcValue, int nSrcValueSize, u8** ppbyEncryptedValue,
                              int* pnEncryptedValueSize) const;

  // Unprotects a protected item into `out`.
  // Returns QUZO_OK; QUZO_E_FAIL for NULL data, a size below 1 or no key
  // material; QUZO_E_DECRYPT_FAILED when decryption fails.
  [[nodiscard]] QUZO_RESULT SymDecryptValue(const u8* pbyEncryptedValue, int nEncryptedValueSize,
                                            smx::SecretBuffer& out) const;
  // As above, handed out in a new[] buffer (get1; a plain copy: wipe it
  // before delete[]); QUZO_E_FAIL for a NULL output pointer too.
  [[nodiscard]] QUZO_RESULT SymDecryptValue(const u8* pbyEncryptedValue, int nEncryptedValueSize,
                                            u8** ppbySrcValue, int* pnSrcValueSize) const;

  // --- Server random --------------------------------------------------------

  // Stores the server random given as Base64 text (borrowed), which must
  // decode to exactly 16 bytes. Every failure leaves the handle without a
  // server random, also one stored before.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for NULL or empty text; the Base64
  // codec's code; ZOD_E_SERVER_RANDOM_SIZE; the protection's code.
  QUZO_RESULT SetServerRandom(const char* pszServerRandom);

  // As SetServerRandom, from hex text cut into pairs of characters from the
  // start (an odd last character is a piece of its own). Each piece is read
  // like strtol with base 16 (leading white space and a sign allowed, the
  // digits up to the first non-digit, 0 when there is none) and keeps its low
  // eight bits; no character is refused. There must be exactly 16 pieces (31
  // or 32 characters), else ZOD_E_SERVER_RANDOM_SIZE. NULL text gives
  // QUZO_E_INVALIDARG.
  QUZO_RESULT SetHexServerRandom(const char* pszServerRandom);

  // --- Regular expression ---------------------------------------------------

  // Stores a copy of `pszMatchReg` (borrowed); NULL or empty text removes the
  // stored one. Returns QUZO_OK; when memory runs out, none is stored.
  QUZO_RESULT SetMatchReg(const char* pszMatchReg);
  // The stored expression (get0), or NULL.
  const char* GetMatchReg() const { return m_pszMatchReg.get(); }

  // --- The value ------------------------------------------------------------

  // Appends `nInsertedContentSize` bytes to the value and raises the input
  // counter by as many.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for NULL content, a size below 1, a
  // zero byte in the content, or a value that would grow beyond
  // kMaxValueSize; GetSrcValue's code; QUZO_E_ENCRYPT_FAILED. On a failure
  // the value and the counter are unchanged.
  QUZO_RESULT InsertCharacter(const u8* pbyInsertedContent, int nInsertedContentSize);

  // Removes the value's last byte (a character of several bytes takes as many
  // calls) and lowers the counter by one; removing the last byte empties the
  // value and sets the counter to 0. An empty value is left alone.
  // Returns QUZO_OK, or QUZO_E_FAIL (value unchanged) when a step fails.
  QUZO_RESULT DeleteLastCharacter();

  // Empties the value and sets the counter to 0. Returns QUZO_OK.
  QUZO_RESULT ClearAllCharacter();

  // The input counter: bytes inserted minus bytes deleted, 0 after clearing.
  int GetInputCharactersLength() const { return m_nInputCharactersLength; }

  // The plain value into `out` (empty for an empty value).
  // Returns QUZO_OK or SymDecryptValue's code.
  [[nodiscard]] QUZO_RESULT GetSrcValue(smx::SecretBuffer& out) const;
  // As above, handed out in a new[] buffer (get1; a plain copy: wipe it
  // before delete[]); an empty value hands out NULL and 0. QUZO_E_FAIL for a
  // NULL output pointer.
  [[nodiscard]] QUZO_RESULT GetSrcValue(u8** ppbySrcValue, int* pnSrcValueSize) const;
  // As above, as zero-terminated text in a new[] buffer of length + 1 bytes
  // (get1, a plain copy); an empty value hands out NULL. A value with a zero
  // byte would read as text only up to it. QUZO_E_INVALIDARG for a NULL
  // output pointer.
  [[nodiscard]] QUZO_RESULT GetSrcValue(char** ppszSrcValue) const;

  // The value protected under another handle's session key (`pbyRandom`,
  // borrowed): encrypted in the PIN-derived form whose PIN is that key masked
  // as the handle masks its own, m = (key[len-1] | key[0]) & key[len/2]. For
  // a 32-byte session key this is exactly that handle's protection. The
  // ciphertext is handed out (get1).
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL key, a key size below 1 or
  // a NULL output pointer; ZOD_E_NO_VALUE; GetSrcValue's code;
  // QUZO_E_ENCRYPT_FAILED.
  QUZO_RESULT GetTempEncryptValueWithRandomKey(const u8* pbyRandom, int nRandomSize,
                                               u8** ppbyTempEncryptedValue,
                                               int* pnTempEncryptedValueSize) const;

  // Whether the source handle holds the same value as this one (the
  // destination), without exposing either: the source protects its value
  // under this handle's session key and the ciphertexts are compared in
  // constant time. *pIsMatch = 1 or 0.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; ZOD_E_NO_VALUE
  // when either value is empty; the source's code otherwise.
  [[nodiscard]] QUZO_RESULT CheckInputValueMatch(const ZODHandle* pSrcZODHandle, u8* pIsMatch) const;

  // The same comparison made on plain copies (constant time after the length
  // check); two empty values match.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; GetSrcValue's
  // code.
  [[nodiscard]] QUZO_RESULT TMP_CheckInputValueMatch(const ZODHandle* pSrcZODHandle, u8* pIsMatch) const;

  // === Value checks (ZODHandleChecks.cc) ===================================
  //
  // These judge the value without handing it out: the plain copy lives in a
  // SecretBuffer inside the call. Bytes are judged one by one with the ASCII
  // classes (zodkit::IsAsciiUpper and its kin, ZODKit/Src/Misc.h); a
  // character of several bytes counts as several bytes of no class. Each
  // refuses a handle that is not usable (IsUsable) with QUZO_E_FAIL.

  // Whether the whole value matches `pszMatchReg` (CheckRegexMatch).
  // Returns QUZO_OK with *pIsMatch set; QUZO_E_INVALIDARG for a NULL
  // argument; ZOD_E_NO_VALUE for an empty value; GetSrcValue's code;
  // ZOD_E_REGEX_FAILED for any failure of the match (*pIsMatch untouched).
  QUZO_RESULT CheckCurrentValueMatchReg(const char* pszMatchReg, bool* pIsMatch) const;

  // The same with the handle's own expression (SetMatchReg). Without one it
  // returns QUZO_OK and leaves *pIsMatch as the caller set it.
  QUZO_RESULT CheckCurrentValueMatchSelfReg(bool* pIsMatch) const;

  // The verdict for the page's strength check. pResult[0] = the value's
  // length in bytes, pResult[1] = 1 when the whole value matches
  // `pszMatchReg` else 0, pResult[2] = PassStrengthCheck of the value (1
  // weak, 0 not weak, -1 not decidable); the result is pResult[2]. An empty
  // value gives the result 0 and ZOD_E_NO_VALUE (as a positive number) in all
  // three entries. `pResult` must have three entries; nCount is not read.
  // A failure returns its 32-bit code read as signed (QUZO_E_FAIL reads -1)
  // and leaves pResult untouched: QUZO_E_INVALIDARG for a NULL argument,
  // ZOD_E_REGEX_FAILED for a pattern that does not compile (checked first,
  // as in CheckRegexMatch) or a failed match, GetSrcValue's code.
  int64_t GetPasswordVerifyResult(const char* pszMatchReg, int64_t* pResult, int nCount) const;

  // Eight attributes of the value into pAttributes[0..7]: [0] it holds an
  // upper-case letter, [1] a lower-case letter, [2] a digit, [3] a printable
  // character that is no letter or digit (space included), each 1 or 0;
  // [4] 1 when the whole value is one run stepping by +1 or by -1 and its
  // first and last bytes are both upper case, both lower case or both
  // digits; [5] 1 when all bytes are equal; [6] GetMaxConsequentCharLength;
  // [7] GetMaxRepeatedCharLength. An empty value gives eight zeros.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for NULL or an nCount other than 8;
  // GetSrcValue's code (the entries are then zero).
  QUZO_RESULT GetCipherAttributes(int* pAttributes, int nCount) const;

  // The longest run of same-kind letters or digits stepping by +1 or by -1 in
  // the `n` bytes at `s`, found by a greedy scan from the left in which a
  // rising and a falling run may share their turning byte; at least 1 for
  // n >= 1, 0 for NULL or n < 1.
  static int GetMaxConsequentCharLength(const char* s, int n);
  // The longest run of equal bytes; 0 for NULL or n < 1.
  static int GetMaxRepeatedCharLength(const char* s, int n);
  // 1 when `a` and `b` are both digits, both upper-case or both lower-case
  // letters, else 0.
  static int IsSameKindAlnum(char a, char b);

  // === End of value checks ==================================================

  // --- Encrypted outputs (ZODHandleOutputs.cc) -------------------------------
  //
  // The only forms in which the value, or the client random, leaves the
  // handle. Each output is one-line Base64 text handed out in a new[] buffer
  // (get1, the caller deletes[]) on success only. The session key and IV are
  // cut from the server random SR and the client random CR:
  //   SM4-CBC (cipherType not 0):  key SR[0..7]  || CR[0..7],  IV SR[8..15]  || CR[8..15]
  //   3DES-EDE-CBC (cipherType 0): key SR[0..11] || CR[0..11], IV SR[12..15] || CR[12..15]
  // both with PKCS#7 padding. SM2 ciphertexts are x1 || y1 || C3 || C2
  // (SM2_Encrypt_C1C3C2); SM2 public keys are 64 bytes, x then y; RSA public
  // keys are PKCS#1 RSAPublicKey DER. A handle that is not usable gives
  // QUZO_E_FAIL after the argument checks. Randoms, plain copies and key
  // material are wiped on every path.

  // The value (outputValueType 1) or the Base64 text of its SHA-1 digest
  // (outputValueType 2, 28 characters) encrypted under the session key.
  // Returns QUZO_OK; checked in this order: QUZO_E_INVALIDARG for a NULL
  // output pointer; QUZO_E_FAIL for an unusable handle; ZOD_E_NO_VALUE;
  // ZOD_E_NO_SERVER_RANDOM; the codes of reading the value and the randoms;
  // ZOD_E_UNKNOWN_OUTPUT_TYPE; the codes of the hash, the cipher and the
  // Base64 codec.
  QUZO_RESULT GetEncryptedValue(int cipherType, int outputValueType, char** ppszEncryptedValue) const;

  // As GetEncryptedValue for the caller's zero-terminated text pszInfo
  // (borrowed) in place of the value; needs only the server random. A NULL
  // pszInfo gives QUZO_E_INVALIDARG.
  QUZO_RESULT GetEncryptedDeviceFingerprintValue(int cipherType, int outputValueType,
                                                 char** ppszEncryptedValue, const char* pszInfo) const;

  // The client random encrypted to the server's public key pszPublicKey
  // (borrowed; Base64 when nStringType is 0, else hexadecimal digits): SM2
  // (cipherType not 0, 112 bytes) or RSA with PKCS#1 v1.5 padding (0, as
  // long as the modulus). Needs neither the value nor the server random.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument, a key text that
  // is not hexadecimal, or an SM2 key that does not decode to exactly 64
  // bytes; QUZO_E_FAIL for an unusable handle; the Base64 codec's code; the
  // codes of SM2_Encrypt_C1C3C2 and RSA_Encrypt_ByPubKey.
  QUZO_RESULT GetEncryptedClientRandom(int cipherType, const char* pszPublicKey, int nStringType,
                                       char** ppszEncryptedClientRandom) const;

  // As GetEncryptedClientRandom; for cipherType 1 the SM2 ciphertext is
  // handed out in the order x1 || y1 || C2 || C3 instead. Other cipher types
  // hand out GetEncryptedClientRandom's text unchanged.
  QUZO_RESULT GetEncryptedClientRandomC1C2C3(int cipherType, const char* pszPublicKey, int nStringType,
                                             char** ppszEncryptedClientRandom) const;

  // The value as an ISO 9564-1 format 0 PIN field (8 bytes: 0x0L, then the
  // low four bits of the first min(L, 12) bytes, F fill) encrypted to the
  // public key given as hexadecimal digits (cipherType 1: SM2, else RSA with
  // PKCS#1 v1.5), that ciphertext written as upper-case hexadecimal text, and
  // that text encrypted under the session key (cipherType 1: SM4-CBC, else
  // 3DES-EDE-CBC).
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument, key text that is
  // not hexadecimal or an SM2 key of other than 64 bytes; QUZO_E_FAIL for an
  // unusable handle; ZOD_E_NO_VALUE; ZOD_E_NO_SERVER_RANDOM; the codes of the
  // steps, unchanged.
  QUZO_RESULT GetEncryptedValueWithPinPublicKey(int cipherType, const char* pszPinPublicKey,
                                                char** ppszEncryptedValue) const;

  // Base64 (with padding, 44 characters) of SM3(SM3(data) || SM3(value) ||
  // SM3("qomb_rift_yale")), the value read as text.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for NULL data, a size below 1 or a
  // NULL output pointer; QUZO_E_FAIL for an unusable handle; ZOD_E_NO_VALUE;
  // the codes of reading the value, of SM3 and of the Base64 codec.
  QUZO_RESULT GetBase64HashValue(const u8* pbyData, int nDataSize, char** ppszBase64HashValue) const;

  // --- End of the encrypted outputs --------------------------------------------

  // --- Customer variants (ZODHandleVariants.cc) ------------------------------
  //
  // Members made for customer protocols, named with the customer's prefix.
  // They follow the conventions above: step lines under the member's name,
  // plain copies in SecretBuffer wiped on every path, outputs handed out
  // (get1) on success only, QUZO_E_FAIL for a handle that is not usable.

  // Morv_: the plain value as GetSrcValue's bytes form hands it out (get1; a
  // plain copy: wipe it before delete[]); an empty value gives NULL and 0.
  [[nodiscard]] QUZO_RESULT Morv_getSrcValue(u8** ppbySrcValue, int* pnSrcValueSize) const;

  // Morv_: judges the value against a rules text of character-class rules
  // (CharacterClassRule.h). Returns 1 or 0 (a verdict), 0xFFFFFFFF (-1) when
  // the deciding rule is shorter than five characters, or a code:
  // ZOD_E_VALUE_TOO_SHORT when the value has fewer than nMinLength bytes
  // (no step line), QUZO_E_INVALIDARG for NULL rules, GetSrcValue's code.
  QUZO_RESULT Morv_passwordIsValid(const char* pszRules, int nMinLength) const;

  // Orvane_: SM2 encryption (x1 || y1 || C3 || C2) of the value followed by
  // the nRandomSize bytes at pbyRandom, to the public key given as 128 hex
  // digits (x then y); one-line Base64 in *ppszEncryptedValue (get1).
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL key or output, a negative
  // random size, NULL random bytes with a positive size, or a key that does
  // not decode to exactly 64 bytes; the hex converter's code; ZOD_E_NO_VALUE;
  // SM2_Encrypt_C1C3C2's and the Base64 codec's codes.
  QUZO_RESULT Orvane_Sm2Encrypt_AddRandom(const char* pszPublicKey, const u8* pbyRandom, int nRandomSize,
                                          char** ppszEncryptedValue) const;

  // Runo_: stores the bytes of `pszServerRandom` (any length, no encoding)
  // as the server random. Every failure leaves the handle without one.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for NULL or empty text; the
  // protection's code.
  QUZO_RESULT Runo_SetServerRandom(const char* pszServerRandom);

  // Runo_: the padding value P = the server random's length in decimal, at
  // least two digits, followed by its bytes; handed out in a new[] buffer
  // (get1; it holds the server random: wipe it before delete[]).
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL output pointer;
  // ZOD_E_NO_SERVER_RANDOM; SymDecryptValue's code.
  QUZO_RESULT Runo_GetServerRandomPaddingValue(u8** ppbyPaddingValue, int* pnPaddingValueSize) const;

  // Runo_: the value in a 128-byte PKCS#1 v1.5 type-2 block (RFC 8017
  // §7.2.1) whose padding string starts with P: 00 02 P R 00 value, R being
  // 125 - |P| - |value| random non-zero bytes; encrypted to the key given in
  // hex: cipherType 1 SM2 (64 bytes, x then y; 224 bytes out), 0 RSA without
  // further padding (RSAPublicKey DER; only a 1024-bit modulus takes the
  // block). One-line Base64 in *ppszEncryptedValue (get1).
  // Returns QUZO_OK; QUZO_E_INVALIDARG for a cipherType other than 0 and 1
  // (before anything else), a NULL output pointer or an SM2 key that is not
  // 64 bytes; ZOD_E_NO_VALUE; ZOD_E_NO_SERVER_RANDOM; ZOD_E_NO_PUBLIC_KEY for
  // a NULL key; ZOD_E_PADDING_LENGTH when P and the value leave too little
  // room (|P| >= 127 or R < 8 bytes); QUZO_E_FAIL when P can't be made; the
  // codes of the hex converter, the encryptions and the codec. Nothing is
  // handed out on a failure.
  QUZO_RESULT Runo_GetEncryptedValue(int cipherType, const char* pszPublicKey,
                                     char** ppszEncryptedValue) const;

  // Runo_: MD5(salt || value) as 32 upper-case hex digits in *ppszHashValue
  // (get1).
  // Returns QUZO_OK; ZOD_E_NO_SERVER_RANDOM for a NULL or empty salt or a
  // NULL output pointer; ZOD_E_NO_VALUE; the codes of reading the value and
  // of the hash.
  QUZO_RESULT Runo_GetPasswordHashWithSalt(const char* pszSalt, char** ppszHashValue) const;

  // Runo_: *pnPasswordStrength = 0 when PassStrengthCheck finds the value
  // weak, else the number of classes among lower case, upper case, digits
  // and other printable characters that occur in it, at most 3.
  // Returns QUZO_OK; QUZO_E_INVALIDARG for NULL; ZOD_E_NO_VALUE; the code of
  // reading the value.
  QUZO_RESULT Runo_GetPasswordStrength(int* pnPasswordStrength) const;

  // Runo_ (needs no handle): whether the RSA PKCS#1 v1.5 SHA-1 signature
  // (hex) over the bytes of `pszPublicKey` verifies with the product key,
  // else with the test key (both RSAPublicKey DER in hex). *pbIsProduct = 1
  // for the product key; it is set to 0 before the test key is tried.
  // Returns QUZO_OK when either verifies; QUZO_E_INVALIDARG for a NULL
  // argument; the hex converter's codes; the test key's verification code
  // (QUZO_E_BAD_SIGNATURE when the signature does not verify).
  static QUZO_RESULT Runo_VerifyPublicKey(const char* pszProductVerifyPublicKey,
                                          const char* pszTestVerifyPublicKey, const char* pszPublicKey,
                                          const char* pszPublicKeySig, bool* pbIsProduct);

  // --- End of the customer variants --------------------------------------------

  // --- Protected items, read-only (get0) -----------------------------------

  std::span<const uint8_t> GetProtectedServerRandom() const {
    return {m_pbyServerRandom.get(), static_cast<size_t>(m_nServerRandomSize)};
  }
  std::span<const uint8_t> GetProtectedClientRandom() const {
    return {m_pbyClientRandom.get(), static_cast<size_t>(m_nClientRandomSize)};
  }
  std::span<const uint8_t> GetProtectedValue() const {
    return {m_pbyTempEncryptedValue.get(), static_cast<size_t>(m_nTempEncryptedValueSize)};
  }

 private:
  // Tests recompute the protection independently from the session key,
  // which they read through this peer. It is defined only in the tests
  // (tests/ZODKit/Src/zod_handle_test_peer.h), never in a product library.
  friend class ZODHandleTestPeer;

  using Bytes = std::unique_ptr<u8[]>;

  // Protects `plain` into a new ciphertext buffer; SymEncryptValue's codes.
  QUZO_RESULT Protect(std::span<const uint8_t> plain, Bytes& out, int& out_len) const;
  // Protects and stores a 16-byte server random; SymEncryptValue's codes.
  QUZO_RESULT StoreServerRandom(std::span<const uint8_t> plain);
  void ClearServerRandom();
  void ClearValue();
  // The Runo_ padding value P into `out`, with Runo_GetServerRandomPaddingValue's
  // step lines and codes.
  QUZO_RESULT RunoPaddingValue(smx::SecretBuffer& out) const;

  // Empty when construction failed.
  smx::SecretBuffer m_pbyClientSessionKey;
  int m_nClientSessionKeySize = 0;
  Bytes m_pbyServerRandom;
  int m_nServerRandomSize = 0;
  Bytes m_pbyClientRandom;
  int m_nClientRandomSize = 0;
  Bytes m_pbyTempEncryptedValue;
  int m_nTempEncryptedValueSize = 0;
  std::unique_ptr<char[]> m_pszMatchReg;
  int m_nInputCharactersLength = 0;
  QUZO_RESULT construction_result_ = QUZO_E_FAIL;
};

#endif  // ZODKIT_SRC_ZOD_HANDLE_H_
