/*
 * Opens a CMS envelope with the package alone: it parses the PKCS#12 file, decodes the DER
 * envelope and decrypts it into a memory BIO, then checks only the length of the content.
 */
#include "bench/support/package_envelope.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/sm/common/unique_ptr.h"

namespace smx::bench {
namespace {

struct CmsDeleter {
  void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};

}  // namespace

bool PackageOpenEnvelope(FILE* p12_file, const char* password, std::span<const uint8_t> der,
                         size_t expected_len) {
  // Rewinds so that each call reads the whole file from its start, whatever an earlier read left.
  std::rewind(p12_file);
  const UniquePtr<PKCS12> p12(d2i_PKCS12_fp(p12_file, nullptr));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  if (p12 == nullptr || PKCS12_parse(p12.get(), password, &key, &cert, nullptr) != 1) return false;
  // PKCS12_parse hands the key and certificate to the caller; wrapping them here frees them on
  // every return below.
  const UniquePtr<EVP_PKEY> owned_key(key);
  const UniquePtr<X509> owned_cert(cert);
  const UniquePtr<BIO> in(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
  const std::unique_ptr<CMS_ContentInfo, CmsDeleter> cms(in == nullptr ? nullptr
                                                                       : d2i_CMS_bio(in.get(), nullptr));
  const UniquePtr<BIO> out(BIO_new(BIO_s_mem()));
  if (cms == nullptr || out == nullptr ||
      CMS_decrypt(cms.get(), key, cert, nullptr, out.get(), CMS_BINARY) != 1) {
    return false;
  }
  // Success needs the decrypted length to match; the content bytes are not compared.
  return BIO_ctrl_pending(out.get()) == expected_len;
}

}  // namespace smx::bench
