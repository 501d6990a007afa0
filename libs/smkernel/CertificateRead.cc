// Reading certificates and PKCS#12 files.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/CertificatePfx.h"
#include "libs/smkernel/ErrorQueueMark.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SMPkcs12.h"

namespace smkernel {
namespace {

// A PKCS#12 file holds a key and a few certificates; anything far larger is
// refused rather than read into memory whole.
constexpr size_t kMaxPfxFileSize = size_t{16} << 20;

// Reads `stream` from its position to its end into `out`. False on a read
// error or when the content exceeds kMaxPfxFileSize.
bool ReadToEnd(FILE* stream, std::vector<uint8_t>* out) {
  std::vector<uint8_t> block(BLOCK_SIZE);
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), stream);
    if (n > kMaxPfxFileSize - out->size()) return false;
    out->insert(out->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < block.size()) return std::ferror(stream) == 0;
  }
}

// The readers of CertificateInternal.h, for the PEM and DER readers of one
// type.
template <typename T>
smx::UniquePtr<T> ReadPemOrDer(BIO* bio, T* (*read_pem)(BIO*, T**, pem_password_cb*, void*),
                               T* (*read_der)(BIO*, T**)) {
  {
    ErrorQueueMark pem_errors_dropped;
    smx::UniquePtr<T> pem(read_pem(bio, nullptr, nullptr, nullptr));
    if (pem != nullptr) return pem;
  }
  if (BIO_reset(bio) < 0) return nullptr;
  return smx::UniquePtr<T>(read_der(bio, nullptr));
}

}  // namespace

smx::UniquePtr<X509> ReadCertificate(BIO* bio) { return ReadPemOrDer(bio, PEM_read_bio_X509, d2i_X509_bio); }

smx::UniquePtr<X509_CRL> ReadCrl(BIO* bio) {
  return ReadPemOrDer(bio, PEM_read_bio_X509_CRL, d2i_X509_CRL_bio);
}

}  // namespace smkernel

extern "C" {

QUZO_RESULT ConvertCertDataToX509(const u8* pbyCertData, int nCertDataLen, X509** ppX509) {
  const smkernel::KernelTrace trace("ConvertCertDataToX509");
  // BIO_new_mem_buf takes a negative length as "up to the first NUL".
  if (pbyCertData == nullptr || nCertDataLen < 1 || ppX509 == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyCertData || nCertDataLen < 1 || NULL == ppX509");
  }
  return trace.Guarded([&] {
    smx::UniquePtr<BIO> bio(BIO_new_mem_buf(pbyCertData, nCertDataLen));
    if (bio == nullptr) return trace.OpensslFailed("BIO_new_mem_buf", QUZO_E_FAIL, "NULL == pBio");
    smx::UniquePtr<X509> cert = smkernel::ReadCertificate(bio.get());
    if (cert == nullptr) {
      return trace.OpensslFailed("PEM_read_bio_X509/d2i_X509_bio", QUZO_E_FAIL, "NULL == pX509");
    }
    trace.Ok("PEM_read_bio_X509/d2i_X509_bio");
    *ppX509 = cert.release();
    return QUZO_OK;
  });
}

QUZO_RESULT ParsePFXFile(FILE* fpPFX, const char* pszPassword, EVP_PKEY** ppPrivateKey, X509** ppX509,
                         STACK_OF(X509) * *ppCACerts) {
  const smkernel::KernelTrace trace("ParsePFXFile");
  if (fpPFX == nullptr || pszPassword == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpPFX || NULL == pszPassword");
  }
  return trace.Guarded([&] {
    std::vector<uint8_t> der;
    if (!smkernel::ReadToEnd(fpPFX, &der) || der.empty()) {
      return trace.Failed("fread", QUZO_E_FAIL, "read error, empty or oversized file");
    }
    const unsigned char* cursor = der.data();
    smx::UniquePtr<PKCS12> p12(smx::d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size())));
    if (p12 == nullptr) return trace.OpensslFailed("d2i_PKCS12", QUZO_E_FAIL, "NULL == pP12");
    trace.Ok("d2i_PKCS12");
    // Every derivation is charged to the file's budget before it runs, and
    // each safe is decrypted once (CertificatePfx.h).
    smkernel::PfxContents contents;
    const smkernel::PfxRead read =
        smkernel::ReadPfx(p12.get(), pszPassword, smkernel::PfxMac::kRequired, true, true, &trace, &contents);
    if (read != smkernel::PfxRead::kOk) return smkernel::PfxReadCode(read);
    X509* raw_cert = nullptr;
    STACK_OF(X509)* raw_cas = nullptr;
    const bool split =
        smkernel::SplitPfxCertificates(contents.key.get(), std::move(contents.certs), &raw_cert, &raw_cas);
    smx::UniquePtr<X509> cert(raw_cert);
    smkernel::X509Stack cas(raw_cas);
    if (!split) return trace.Failed("sk_X509_push", QUZO_E_BAD_ASN1, "0 == nResult");
    trace.Ok("Read key and certificates");
    smx::UniquePtr<EVP_PKEY>& key = contents.key;
    if (ppPrivateKey != nullptr) *ppPrivateKey = key.release();
    if (ppX509 != nullptr) *ppX509 = cert.release();
    if (ppCACerts != nullptr) *ppCACerts = cas.release();
    return QUZO_OK;
  });
}

}  // extern "C"
