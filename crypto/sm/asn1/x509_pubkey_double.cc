#include "crypto/sm/asn1/x509_pubkey_double.h"

#include <openssl/asn1t.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr size_t kCoordinateLen = 32;
constexpr size_t kPointLen = 1 + 2 * kCoordinateLen;  // 04 || x || y
constexpr size_t kXOffset = 8;
constexpr size_t kYOffset = 72;
// 0xB400 and 256, each four bytes least significant first.
constexpr uint8_t kBlobHeader[] = {0x00, 0xB4, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};

struct PubkeyDoubleFree {
  void operator()(X509_PUBKEY_DOUBLE* p) const { X509_PUBKEY_DOUBLE_free(p); }
};

}  // namespace

extern "C" {

int X509_PUBKEY_DOUBLE_set(X509_PUBKEY_DOUBLE** out, EVP_PKEY* pkey) {
  if (out == nullptr || pkey == nullptr || !(EVP_PKEY_is_a(pkey, "EC") || EVP_PKEY_is_a(pkey, "SM2"))) {
    return 0;
  }
  // The point in the key's conversion form ("pub"; the encoded public key
  // parameter is always uncompressed). Keys of type SM2 have no EC_KEY to ask.
  std::array<uint8_t, kPointLen + 1> point{};
  size_t point_len = 0;
  if (!EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                       &point_len) ||
      point_len != kPointLen || point[0] != POINT_CONVERSION_UNCOMPRESSED) {
    return 0;
  }
  std::array<uint8_t, X509_PUBKEY_DOUBLE_BLOB_LEN> blob{};
  std::copy(std::begin(kBlobHeader), std::end(kBlobHeader), blob.begin());
  std::copy(point.begin() + 1, point.begin() + 1 + kCoordinateLen, blob.begin() + kXOffset);
  std::copy(point.begin() + 1 + kCoordinateLen, point.begin() + kPointLen, blob.begin() + kYOffset);

  std::unique_ptr<X509_PUBKEY_DOUBLE, PubkeyDoubleFree> made(X509_PUBKEY_DOUBLE_new());
  if (!made || !ASN1_INTEGER_set(made->version, 1) ||
      !ASN1_OCTET_STRING_set(made->tmppubkey, blob.data(), static_cast<int>(blob.size()))) {
    return 0;
  }
  X509_PUBKEY_DOUBLE_free(*out);
  *out = made.release();
  return 1;
}

// The package's template macros, laid out as its own sources lay them out.
// clang-format off
ASN1_NDEF_SEQUENCE(X509_PUBKEY_DOUBLE) = {
    ASN1_SIMPLE(X509_PUBKEY_DOUBLE, version, ASN1_INTEGER),
    ASN1_SIMPLE(X509_PUBKEY_DOUBLE, tmppubkey, ASN1_OCTET_STRING),
} ASN1_NDEF_SEQUENCE_END(X509_PUBKEY_DOUBLE)

IMPLEMENT_ASN1_FUNCTIONS(X509_PUBKEY_DOUBLE)
// clang-format on

}  // extern "C"
