// Fuzz target: d2i_SM2Cipher on arbitrary bytes.
//
// - A decoded ciphertext has the form the type promises: coordinates of at
//   most 32 octets, a 32-octet HASH.
// - Its encoding decodes again, whole, to the same fields and encodes to the
//   same bytes. (The decoder reads BER lengths, so the first encoding may
//   differ from the input: an indefinite length can even have the size of
//   the definite one. DER inputs coming back byte for byte is a unit test.)
// - A refused input leaves the cursor where it was.
// Any violation aborts.
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/sm/asn1/sm2_cipher.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_cipher_der: %s\n", what);
    std::abort();
  }
}

std::vector<uint8_t> Encode(const SM2Cipher* cipher) {
  unsigned char* der = nullptr;
  const int len = i2d_SM2Cipher(cipher, &der);
  Check(len > 0, "a decoded ciphertext does not encode");
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

bool SameString(const ASN1_OCTET_STRING* a, const ASN1_OCTET_STRING* b) { return ASN1_STRING_cmp(a, b) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const unsigned char* p = data;
  SM2Cipher* cipher = d2i_SM2Cipher(nullptr, &p, static_cast<long>(size));
  if (cipher == nullptr) {
    Check(p == data, "the cursor moved on failure");
    return 0;
  }
  Check(BN_num_bytes(cipher->XCoordinate) <= 32 && BN_num_bytes(cipher->YCoordinate) <= 32,
        "a coordinate longer than 32 octets");
  Check(ASN1_STRING_length(cipher->HASH) == 32, "HASH is not 32 octets");

  const std::vector<uint8_t> der = Encode(cipher);
  const unsigned char* q = der.data();
  SM2Cipher* again = d2i_SM2Cipher(nullptr, &q, static_cast<long>(der.size()));
  Check(again != nullptr && q == der.data() + der.size(), "the encoding does not decode whole");
  Check(BN_cmp(cipher->XCoordinate, again->XCoordinate) == 0 &&
            BN_cmp(cipher->YCoordinate, again->YCoordinate) == 0 && SameString(cipher->HASH, again->HASH) &&
            SameString(cipher->cipherText, again->cipherText),
        "the fields changed through the encoding");
  Check(Encode(again) == der, "the encoding is not stable");
  SM2Cipher_free(again);
  SM2Cipher_free(cipher);
  return 0;
}
