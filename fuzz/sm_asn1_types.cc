// Fuzz target: the decoders of the SM container types on arbitrary bytes:
// SM2_PRIVATEKEY, X509_PUBKEY_DOUBLE, PFX_SM2 (and its two parts) and
// X509_ATTRIBUTE_DOUBLE. The first input byte picks the type.
//
// Whatever decodes encodes; that encoding decodes again, whole, and encodes
// to the same bytes (the decoders read BER lengths, so the first encoding
// may differ from the input; from then on it is fixed). A refused input
// leaves the cursor where it was. d2i_SM2_PFX_bio agrees with d2i_PFX_SM2.
// Any violation aborts.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/sm/asn1/pfx_sm2.h"
#include "crypto/sm/asn1/sm2_private_key.h"
#include "crypto/sm/asn1/x509_attribute_double.h"
#include "crypto/sm/asn1/x509_pubkey_double.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm_asn1_types: %s\n", what);
    std::abort();
  }
}

const ASN1_ITEM* Item(uint8_t selector) {
  switch (selector % 6) {
    case 0:
      return ASN1_ITEM_rptr(SM2_PRIVATEKEY);
    case 1:
      return ASN1_ITEM_rptr(X509_PUBKEY_DOUBLE);
    case 2:
      return ASN1_ITEM_rptr(PFX_SM2);
    case 3:
      return ASN1_ITEM_rptr(PFX_SM2_PRIVATE_DATA);
    case 4:
      return ASN1_ITEM_rptr(PFX_SM2_PUBLIC_DATA);
    default:
      return ASN1_ITEM_rptr(X509_ATTRIBUTE_DOUBLE);
  }
}

std::vector<uint8_t> Encode(const ASN1_VALUE* value, const ASN1_ITEM* it) {
  unsigned char* der = nullptr;
  const int len = ASN1_item_i2d(value, &der, it);
  Check(len > 0, "a decoded value does not encode");
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const ASN1_ITEM* it = Item(data[0]);
  const uint8_t* body = data + 1;
  const long len = static_cast<long>(size - 1);
  const unsigned char* p = body;
  ASN1_VALUE* value = ASN1_item_d2i(nullptr, &p, len, it);
  const bool decoded = value != nullptr;
  if (!decoded) {
    Check(p == body, "the cursor moved on failure");
  } else {
    const std::vector<uint8_t> der = Encode(value, it);
    const unsigned char* q = der.data();
    ASN1_VALUE* again = ASN1_item_d2i(nullptr, &q, static_cast<long>(der.size()), it);
    Check(again != nullptr && q == der.data() + der.size(), "the encoding does not decode whole");
    Check(Encode(again, it) == der, "the encoding is not stable");
    ASN1_item_free(again, it);
    ASN1_item_free(value, it);
  }
  if (it == ASN1_ITEM_rptr(PFX_SM2)) {
    BIO* bio = BIO_new_mem_buf(body, static_cast<int>(len));
    Check(bio != nullptr, "no memory BIO");
    PFX_SM2* from_bio = d2i_SM2_PFX_bio(bio, nullptr);
    Check((from_bio != nullptr) == decoded, "d2i_SM2_PFX_bio and d2i_PFX_SM2 disagree");
    PFX_SM2_free(from_bio);
    BIO_free(bio);
  }
  return 0;
}
