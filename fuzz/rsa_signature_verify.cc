// The PKCS#1 v1.5 verifiers on arbitrary certificate, signature and data
// bytes.
//
// Input: one byte choosing the hash selector (the six of the kernel and two
// it does not know), two bytes each of certificate and signature length
// (big-endian, cut to what is there), the certificate, the signature, and
// the rest as data.
//
// - The DER form, the Base64 form (texts made from the same bytes) and the
//   three FILE forms agree: the same code, except the unknown selector,
//   which the data forms report as QUZO_E_FAIL and the FILE forms pass up
//   as QUZO_E_BAD_ALGID; an empty certificate or signature is a Base64
//   decoding failure in the Base64 forms.
// - For the stock hashes the verdict is the package's: EVP_DigestVerify
//   with the same hash and PKCS#1 v1.5 padding (provider=default) accepts
//   exactly what we accept.
//
// Seeds: certificates and signatures of `openssl req` / `openssl dgst
// -sign` for a throwaway key (public bytes only), with matching data.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/RSASignature.h"
#include "libs/smkernel/SMKernel.h"

namespace {

constexpr size_t kMaxInput = 1 << 15;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

void StartKernelOnce() {
  static const bool started = SMKernelInitialize() == QUZO_OK;
  Check(started);
}

struct Selector {
  int nid;
  const char* package_digest;  // nullptr: no package check
};
constexpr Selector kSelectors[] = {
    {4, "MD5"},      {64, "SHA1"},   {672, "SHA256"}, {673, "SHA384"},
    {674, "SHA512"}, {922, nullptr}, {5, nullptr},    {0, nullptr},
};

std::string Base64(const uint8_t* bytes, size_t len) {
  char* text = nullptr;
  int text_len = 0;
  if (len == 0 ||
      Base64EncodeEx(bytes, static_cast<int>(len), &text, &text_len, ATL_BASE64_FLAG_NONE) != QUZO_OK) {
    return std::string();
  }
  const std::unique_ptr<char[]> owned(text);
  return std::string(text, static_cast<size_t>(text_len));
}

// The package's verdict: the certificate's key (d2i_X509, which ignores
// bytes after the certificate), PKCS#1 v1.5, the hash.
bool PackageVerifies(const uint8_t* cert_der, size_t cert_len, const char* digest, const uint8_t* sig,
                     size_t sig_len, const uint8_t* data, size_t data_len) {
  const unsigned char* cursor = cert_der;
  const smx::UniquePtr<X509> cert(d2i_X509(nullptr, &cursor, static_cast<long>(cert_len)));
  if (cert == nullptr) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (key == nullptr || EVP_PKEY_is_a(key, "RSA") != 1) return false;
  const smx::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (ctx == nullptr ||
      1 != EVP_DigestVerifyInit_ex(ctx.get(), &pctx, digest, nullptr, "provider=default", key, nullptr) ||
      1 != EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING)) {
    return false;
  }
  return 1 == EVP_DigestVerify(ctx.get(), sig, sig_len, data, data_len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > kMaxInput || data == nullptr) return 0;
  StartKernelOnce();
  const Selector& selector = kSelectors[data[0] % std::size(kSelectors)];
  size_t at = 5;
  const size_t cert_len = std::min<size_t>((size_t{data[1]} << 8) | data[2], size - at);
  const uint8_t* cert = data + at;
  at += cert_len;
  const size_t sig_len = std::min<size_t>((size_t{data[3]} << 8) | data[4], size - at);
  const uint8_t* sig = data + at;
  at += sig_len;
  const uint8_t* message = data + at;
  const size_t message_len = size - at;
  const int nid = selector.nid;

  const QUZO_RESULT by_der = RSA_VerifyDataSignature_DERPKCS1_ByDERCert(
      message, static_cast<int>(message_len), cert, static_cast<int>(cert_len), nid, sig,
      static_cast<int>(sig_len));
  Check(by_der == QUZO_OK || by_der == QUZO_E_FAIL || by_der == QUZO_E_BAD_SIGNATURE);

  const std::string cert_text = Base64(cert, cert_len);
  const std::string sig_text = Base64(sig, sig_len);
  const QUZO_RESULT by_base64 = RSA_VerifyDataSignature_PKCS1(message, static_cast<int>(message_len),
                                                              cert_text.c_str(), nid, sig_text.c_str());
  const bool empty_text = cert_len == 0 || sig_len == 0;
  Check(by_base64 == (empty_text ? QUZO_E_BASE64_DECODE_FAILED : by_der));

  std::unique_ptr<FILE, FileCloser> file(std::tmpfile());
  Check(file != nullptr);
  Check(message_len == 0 || std::fwrite(message, 1, message_len, file.get()) == message_len);
  Check(std::fflush(file.get()) == 0);
  const bool known = nid != 5 && nid != 0;
  const QUZO_RESULT file_der = RSA_VerifyFileSignature_PKCS1_ByDERCertContent(
      file.get(), cert, static_cast<int>(cert_len), nid, sig, static_cast<int>(sig_len));
  // The certificate is decoded before the file is hashed.
  Check(file_der == by_der || (!known && by_der == QUZO_E_FAIL && file_der == QUZO_E_BAD_ALGID));
  const QUZO_RESULT file_base64 =
      RSA_VerifyFileSignature_PKCS1(file.get(), cert_text.c_str(), nid, sig_text.c_str());
  Check(file_base64 == (empty_text ? QUZO_E_BASE64_DECODE_FAILED : file_der));

  if (selector.package_digest != nullptr) {
    Check((by_der == QUZO_OK) ==
          PackageVerifies(cert, cert_len, selector.package_digest, sig, sig_len, message, message_len));
  }
  return 0;
}
