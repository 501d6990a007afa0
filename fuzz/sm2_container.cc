// Fuzz target: the SM2 key container's readers (ParseSM2PFX, DecryptSM2PFX
// under the PIN "fuzz-pin") and the certificate-field readers on the
// certificate bytes a container carries.
//
// - Parsing with and without outputs agrees; an opener fails exactly as the
//   parser does on bytes that are no container, hands nothing out on a
//   failure, and gives 32-byte d, X and Y on a success.
// - An opened container built again by EncapsulateSM2PFX under the same PIN
//   carries the same key field and certificate (PIN-derived SM4-CBC with
//   PKCS#7 padding is deterministic and re-encrypts a valid field to itself)
//   and opens to the same key pair.
// The seeds' certificate holds the generator point, so their key is d = 1 and
// nothing in the corpus is a secret. Any violation aborts.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "libs/smkernel/SMFileCertOperations.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr char kPin[] = "fuzz-pin";

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_container: %s\n", what);
    std::abort();
  }
}

using Bytes = std::vector<uint8_t>;

Bytes Take(u8* bytes, int len) {
  std::unique_ptr<u8[]> owner(bytes);
  Check(bytes != nullptr && len >= 0, "a buffer handed out without its length");
  return Bytes(bytes, bytes + len);
}

struct Opened {
  QUZO_RESULT result;
  Bytes d, x, y, cert;
};

Opened Open(const uint8_t* data, int len) {
  SM2_KEY_PAIR pair = {};
  u8* cert = nullptr;
  int cert_len = -1;
  Opened out{};
  out.result = DecryptSM2PFX(data, len, kPin, &pair, &cert, &cert_len);
  if (out.result != QUZO_OK) {
    Check(pair.pbyPrivateKey == nullptr && pair.pbyPublicKeyX == nullptr && pair.pbyPublicKeyY == nullptr &&
              cert == nullptr && cert_len == -1,
          "a failed opening handed something out");
    return out;
  }
  Check(pair.nPrivateKeySize == 32 && pair.nPublicKeyXSize == 32 && pair.nPublicKeyYSize == 32,
        "an opened key pair is not 32 bytes each");
  out.d.assign(pair.pbyPrivateKey, pair.pbyPrivateKey + 32);
  out.x.assign(pair.pbyPublicKeyX, pair.pbyPublicKeyX + 32);
  out.y.assign(pair.pbyPublicKeyY, pair.pbyPublicKeyY + 32);
  CleanupSM2KeyPair(&pair);
  CleanupSM2KeyPair(&pair);
  out.cert = Take(cert, cert_len);
  return out;
}

// The certificate readers on bytes from the input.
void ReadFields(const Bytes& cert) {
  if (cert.empty()) return;
  const int len = static_cast<int>(cert.size());
  u8* a = nullptr;
  u8* b = nullptr;
  int a_len = 0;
  int b_len = 0;
  if (GetPublicKeyXYFromSM2Cert(cert.data(), len, &a, &a_len, &b, &b_len) == QUZO_OK) {
    Check(Take(a, a_len).size() == 32 && Take(b, b_len).size() == 32, "a coordinate is not 32 bytes");
  }
  a = nullptr;
  if (GetIssuerFromCert(cert.data(), len, &a, &a_len) == QUZO_OK)
    Check(!Take(a, a_len).empty(), "empty issuer");
  a = nullptr;
  if (GetSerialNumberFromCert(cert.data(), len, &a, &a_len) == QUZO_OK) {
    Check(Take(a, a_len).at(0) == 0x02, "the serial number is no INTEGER");
  }
  a = nullptr;
  if (GetSubjectKeyIDFromCert(cert.data(), len, &a, &a_len) == QUZO_OK)
    Check(!Take(a, a_len).empty(), "empty key id");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const int len = static_cast<int>(size);
  u8* encrypted = nullptr;
  int encrypted_len = 0;
  u8* cert = nullptr;
  int cert_len = 0;
  const QUZO_RESULT parsed = ParseSM2PFX(data, len, &encrypted, &encrypted_len, &cert, &cert_len);
  Check(ParseSM2PFX(data, len, nullptr, nullptr, nullptr, nullptr) == parsed,
        "parsing depends on the outputs");
  Bytes key_field;
  Bytes cert_bytes;
  if (parsed == QUZO_OK) {
    key_field = Take(encrypted, encrypted_len);
    cert_bytes = Take(cert, cert_len);
  } else {
    Check(encrypted == nullptr && cert == nullptr, "a failed parse handed something out");
  }

  const Opened opened = Open(data, len);
  if (parsed != QUZO_OK) {
    Check(opened.result == parsed, "the opener and the parser disagree on the container");
  } else if (opened.result == QUZO_OK) {
    Check(opened.cert == cert_bytes, "the opened certificate differs from the stored one");
    u8* again = nullptr;
    int again_len = 0;
    Check(EncapsulateSM2PFX(cert_bytes.data(), static_cast<int>(cert_bytes.size()), opened.d.data(), 32, kPin,
                            &again, &again_len) == QUZO_OK,
          "an opened container does not build again");
    const Bytes rebuilt = Take(again, again_len);
    encrypted = nullptr;
    cert = nullptr;
    Check(ParseSM2PFX(rebuilt.data(), again_len, &encrypted, &encrypted_len, &cert, &cert_len) == QUZO_OK,
          "a built container does not parse");
    Check(Take(encrypted, encrypted_len) == key_field && Take(cert, cert_len) == cert_bytes,
          "the rebuilt container carries other fields");
    const Opened reopened = Open(rebuilt.data(), again_len);
    Check(reopened.result == QUZO_OK && reopened.d == opened.d && reopened.x == opened.x &&
              reopened.y == opened.y,
          "the rebuilt container opens to another key pair");
  } else {
    Check(opened.result == QUZO_E_PIN_DECRYPT_FAILED || opened.result == QUZO_E_FAIL,
          "an opening failed with an unexpected code");
  }
  ReadFields(cert_bytes);
  ERR_clear_error();
  return 0;
}
