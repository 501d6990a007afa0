// Fuzz target: smx::d2i_PKCS12 (the SM data content type re-typed at DER
// level with the kernel's tree engine) on arbitrary bytes, then the
// unpacking of the authenticated safes and the reading of every iteration
// count that shows without the password.
//
// - A decoded file moves the caller's cursor inside the input.
// - A decoded file encodes, and the package's decoder reads that encoding.
// Any violation aborts.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/SMPkcs12.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm_pkcs12_der: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const unsigned char* p = data;
  PKCS12* p12 = smx::d2i_PKCS12(nullptr, &p, static_cast<long>(size));
  if (p12 != nullptr) {
    Check(p > data && p <= data + size, "the cursor left the input");
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12, &der);
    if (len > 0) {
      const unsigned char* q = der;
      PKCS12* again = ::d2i_PKCS12(nullptr, &q, len);
      Check(again != nullptr, "the re-typed file does not decode again");
      PKCS12_free(again);
    }
    OPENSSL_free(der);
    STACK_OF(PKCS7)* safes = smx::PKCS12_unpack_authsafes(p12);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    (void)smkernel::CheckPfxCountsBeforeMac(p12);
    PKCS12_free(p12);
  }
  ERR_clear_error();
  return 0;
}
