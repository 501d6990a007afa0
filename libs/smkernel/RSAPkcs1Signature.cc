#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Hashing.h"
#include "libs/smkernel/KernelOutputs.h"
#include "libs/smkernel/RSAKeyInternal.h"
#include "libs/smkernel/RSASignatureInternal.h"

namespace {

// The DER of a DigestInfo up to the digest's value octets: RFC 8017 §9.2,
// note 1, for MD5, SHA-1 and SHA-2; for SM3 the same shape with its
// identifier 1.2.156.10197.1.401 (GM/T 0006).
struct DigestInfoPrefix {
  int nid;
  size_t digest_len;
  std::span<const uint8_t> prefix;
};

constexpr uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                  0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint8_t kSha384Prefix[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
constexpr uint8_t kSha512Prefix[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
constexpr uint8_t kSm3Prefix[] = {0x30, 0x30, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x81, 0x1c,
                                  0xcf, 0x55, 0x01, 0x83, 0x11, 0x05, 0x00, 0x04, 0x20};

// Keyed by the kernel's hash selectors (AlgorithmSelectors.h).
constexpr std::array<DigestInfoPrefix, 6> kDigestInfoPrefixes = {{
    {4, 16, kMd5Prefix},
    {64, 20, kSha1Prefix},
    {672, 32, kSha256Prefix},
    {673, 48, kSha384Prefix},
    {674, 64, kSha512Prefix},
    {922, 32, kSm3Prefix},
}};

const DigestInfoPrefix* FindPrefix(int nid) {
  for (const DigestInfoPrefix& row : kDigestInfoPrefixes) {
    if (row.nid == nid) return &row;
  }
  return nullptr;
}

// A context for raw PKCS#1 block-type-1 padding: without a signature digest
// the library pads and exponentiates the given bytes (the DigestInfo) as
// they are, and on verification compares them with the recovered ones.
smx::UniquePtr<EVP_PKEY_CTX> NewPkcs1SignContext(EVP_PKEY* key, bool sign) {
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (ctx == nullptr || 1 != (sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) ||
      1 != EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING)) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

namespace smkernel {

bool BuildDigestInfo(int nid, std::span<const uint8_t> digest, std::vector<uint8_t>* out) {
  const DigestInfoPrefix* row = FindPrefix(nid);
  if (row == nullptr || digest.size() != row->digest_len) return false;
  out->assign(row->prefix.begin(), row->prefix.end());
  out->insert(out->end(), digest.begin(), digest.end());
  return true;
}

QUZO_RESULT HashFileForSignature(const KernelTrace& trace, FILE* file, int nid, smx::SecretBuffer* digest) {
  // A digest of a whole file is wiped like any other (HashingInternal.h).
  KernelBytes hash(/*secret=*/true);
  const QUZO_RESULT result = CalculateFileHash(file, nid, hash.out(), hash.out_len());
  if (result != QUZO_OK) {
    return trace.Failed("CalculateFileHash", result, "QUZO_OK != nResult");
  }
  trace.Ok("CalculateFileHash");
  *digest = smx::SecretBuffer(hash.span());
  return QUZO_OK;
}

QUZO_RESULT DecodeDerCertificate(const KernelTrace& trace, std::span<const uint8_t> der, const char* reason,
                                 smx::UniquePtr<X509>* cert, size_t* der_len) {
  const unsigned char* cursor = der.data();
  // DER only (no PEM), read as d2i_X509 reads it: the certificate is the
  // first element, whatever follows it is not looked at.
  smx::UniquePtr<X509> decoded(der.size() > static_cast<size_t>(LONG_MAX)
                                   ? nullptr
                                   : d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (decoded == nullptr) {
    return trace.OpensslFailed("d2i_X509", QUZO_E_FAIL, reason);
  }
  trace.Ok("d2i_X509");
  *cert = std::move(decoded);
  if (der_len != nullptr) *der_len = static_cast<size_t>(cursor - der.data());
  return QUZO_OK;
}

QUZO_RESULT SignDigestPkcs1(const KernelTrace& trace, EVP_PKEY* key, int nid, std::span<const uint8_t> digest,
                            std::vector<uint8_t>* signature) {
  std::vector<uint8_t> digest_info;
  if (!BuildDigestInfo(nid, digest, &digest_info)) {
    return trace.Failed("DigestInfo", QUZO_E_BAD_ALGID, "Unsupported hash algorithm");
  }
  trace.Ok("DigestInfo");
  const int key_len = EVP_PKEY_get_size(key);
  const smx::UniquePtr<EVP_PKEY_CTX> ctx = IsRsaKey(key) ? NewPkcs1SignContext(key, true) : nullptr;
  std::vector<uint8_t> out(key_len > 0 ? static_cast<size_t>(key_len) : 0);
  size_t out_len = out.size();
  // The library refuses a key too small for the padded DigestInfo, and a key
  // without its private part.
  if (ctx == nullptr || out.empty() ||
      1 != EVP_PKEY_sign(ctx.get(), out.data(), &out_len, digest_info.data(), digest_info.size()) ||
      out_len != out.size()) {
    return trace.OpensslFailed("RSA_sign", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("RSA_sign");
  *signature = std::move(out);
  return QUZO_OK;
}

QUZO_RESULT VerifyDigestPkcs1(const KernelTrace& trace, X509* cert, int nid, std::span<const uint8_t> digest,
                              std::span<const uint8_t> signature) {
  const smx::UniquePtr<EVP_PKEY> key(X509_get_pubkey(cert));
  if (key == nullptr) {
    return trace.OpensslFailed("X509_get_pubkey", QUZO_E_FAIL, "NULL == pEvpPubKey");
  }
  trace.Ok("X509_get_pubkey");
  if (!IsRsaKey(key.get())) {
    return trace.OpensslFailed("EVP_PKEY_get1_RSA", QUZO_E_FAIL, "NULL == pRsaPubKey");
  }
  trace.Ok("EVP_PKEY_get1_RSA");
  std::vector<uint8_t> digest_info;
  const smx::UniquePtr<EVP_PKEY_CTX> ctx = NewPkcs1SignContext(key.get(), false);
  // A signature is exactly k bytes (RFC 8017 §8.2.2 step 1): the library
  // would take a shorter one as a number with leading zeros.
  if (!BuildDigestInfo(nid, digest, &digest_info) ||
      signature.size() != static_cast<size_t>(EVP_PKEY_get_size(key.get())) || ctx == nullptr ||
      1 != EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest_info.data(),
                           digest_info.size())) {
    return trace.OpensslFailed("RSA_verify", QUZO_E_BAD_SIGNATURE, "1 != nResult");
  }
  trace.Ok("RSA_verify");
  return QUZO_OK;
}

}  // namespace smkernel
