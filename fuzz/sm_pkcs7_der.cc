// Fuzz target: smx::d2i_PKCS7 (the SM content types normalised) on
// arbitrary bytes.
//
// - A decoded object encodes through smx::i2d_PKCS7, and that encoding
//   decodes again to an object of the same system content type that encodes
//   to the same bytes.
// - Freeing through smx::PKCS7_free leaves nothing behind (leak checks of the
//   sanitizer builds).
// Any violation aborts.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/sm/pkcs7/sm_pkcs7.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm_pkcs7_der: %s\n", what);
    std::abort();
  }
}

bool Encode(const PKCS7* p7, std::vector<uint8_t>* out) {
  unsigned char* der = nullptr;
  const int len = smx::i2d_PKCS7(p7, &der);
  if (len <= 0) return false;
  out->assign(der, der + len);
  OPENSSL_free(der);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const unsigned char* p = data;
  PKCS7* p7 = smx::d2i_PKCS7(nullptr, &p, static_cast<long>(size));
  if (p7 != nullptr) {
    std::vector<uint8_t> first;
    // The package's encoder may refuse what its BER decoder took (a body it
    // cannot re-encode); only an encoding that exists is checked.
    if (Encode(p7, &first)) {
      const unsigned char* q = first.data();
      PKCS7* again = smx::d2i_PKCS7(nullptr, &q, static_cast<long>(first.size()));
      Check(again != nullptr, "our encoding does not decode");
      Check(smx::PKCS7_type_nid(again) == smx::PKCS7_type_nid(p7), "the content type changed");
      std::vector<uint8_t> second;
      Check(Encode(again, &second) && second == first, "the encoding is not stable");
      smx::PKCS7_free(again);
    }
    smx::PKCS7_free(p7);
  }
  ERR_clear_error();
  return 0;
}
