// RSA PKCS#7 signatures of data through the crypto library's PKCS#7 code
// (RSAPKCS7Signature.h): smx::PKCS7_sign_ex, PKCS7_verify_signature, and the
// kernel's data signing and verification around them. SignedData is decoded
// and encoded with the SM content-type normalisers (crypto/sm/pkcs7), so an
// sm-pkcs7-signedData object reads like signedData.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAPKCS7Signature.h"
#include "libs/smkernel/RSAPKCS7SignatureInternal.h"

namespace {

using smkernel::KernelBytes;
using smkernel::KernelTrace;
using smkernel::rsa_pkcs7::Pkcs7Ptr;

// X.509 keyUsage digitalSignature (RFC 5280 §4.2.1.3).
constexpr unsigned int kDigitalSignature = 0x80;
// PKCS7_BINARY | PKCS7_NOATTR, and PKCS7_DETACHED for a detached signature.
constexpr int kSignAttachedFlags = PKCS7_BINARY | PKCS7_NOATTR;
constexpr int kSignDetachedFlags = kSignAttachedFlags | PKCS7_DETACHED;
// Only PKCS7_NOVERIFY acts: the signer's certificate is checked against no
// store.
constexpr int kVerifyDetachedFlags = PKCS7_NOATTR | PKCS7_DETACHED | PKCS7_NOVERIFY;
constexpr int kVerifyAttachedFlags = PKCS7_NOATTR | PKCS7_NOVERIFY;
// The unit in which PKCS7_verify_signature pulls the content through the
// digests.
constexpr int kDigestReadSize = 4096;

// Maps a hash NID to the digest used for signing. Any NID other than these four gives NULL, which
// PKCS7_sign_ex reports as PKCS7_R_UNKNOWN_DIGEST_TYPE.
const EVP_MD* DataSigningDigest(int nid) {
  switch (nid) {
    case NID_sha1:
      return EVP_sha1();
    case NID_sha256:
      return EVP_sha256();
    case NID_sha384:
      return EVP_sha384();
    case NID_sha512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

// PKCS7_get0_signers returns a new stack whose certificates stay owned by the PKCS7 object, so
// only the stack itself is freed, never its entries.
struct SignerStackDeleter {
  void operator()(STACK_OF(X509) * signers) const { sk_X509_free(signers); }
};

// The DER of the SignedData's first signer certificate, in a new[] buffer.
QUZO_RESULT SignerCertificate(const KernelTrace& trace, PKCS7* p7, KernelBytes* out) {
  // With no extra certificates and flags 0, the signers are looked up in the SignedData's own
  // certificate list.
  const std::unique_ptr<STACK_OF(X509), SignerStackDeleter> signers(PKCS7_get0_signers(p7, nullptr, 0));
  if (!signers) return trace.OpensslFailed("PKCS7_get0_signers", QUZO_E_FAIL, "NULL == pSigners");
  // Only the first signer is reported. Any further signers of a multi-signer SignedData are not
  // looked at here.
  X509* signer = sk_X509_value(signers.get(), 0);
  if (signer == nullptr) return trace.Failed("sk_X509_value", QUZO_E_FAIL, "NULL == pSignerCert");
  return smkernel::rsa_pkcs7::EncodeCertificate(trace, signer, "nDERSignCertSize <= 0", out);
}

// `*out` is replaced, which frees any object it held, and it stays empty when decoding fails. The
// smx decoder is paired with the smx::PKCS7_free that Pkcs7Ptr calls.
QUZO_RESULT DecodeSignedData(const KernelTrace& trace, const u8* der, int len, Pkcs7Ptr* out) {
  // d2i_PKCS7 advances the pointer it is given, so a copy is passed to leave `der` untouched.
  const unsigned char* cursor = der;
  out->reset(smx::d2i_PKCS7(nullptr, &cursor, len));
  if (!*out) return trace.OpensslFailed("d2i_PKCS7", QUZO_E_FAIL, "NULL == p7");
  trace.Ok("d2i_PKCS7");
  return QUZO_OK;
}

// Hands out `bytes` through `out` when it is not NULL, and its length
// through `out_len` when that is not NULL (0 when `out` is NULL and
// `zero_without_buffer`).
void HandOut(KernelBytes* bytes, u8** out, int* out_len, bool zero_without_buffer) {
  // Example: with 3 bytes held and `out` NULL, `*out_len` gets 0 when zero_without_buffer is true
  // and 3 when it is false. In both cases the bytes stay in `bytes`.
  if (out != nullptr) {
    if (out_len != nullptr) *out_len = bytes->len();
    *out = bytes->Release();
  } else if (out_len != nullptr) {
    *out_len = zero_without_buffer ? 0 : bytes->len();
  }
}

}  // namespace

namespace smkernel::rsa_pkcs7 {

// Two passes over the same object. The call with a NULL buffer only measures and the second call
// writes. A written length that differs from the measured one counts as failure, so `der` is set
// only on success.
QUZO_RESULT EncodeSignedData(const KernelTrace& trace, PKCS7* p7, KernelBytes* der) {
  const int len = smx::i2d_PKCS7(p7, nullptr);
  if (len <= 0) return trace.OpensslFailed("i2d_PKCS7", QUZO_E_FAIL, "0 == nDERSignatureSize");
  auto buffer = std::make_unique<u8[]>(static_cast<size_t>(len));
  u8* cursor = buffer.get();
  // i2d advances the pointer it writes through, hence the separate cursor over the buffer's start.
  if (smx::i2d_PKCS7(p7, &cursor) != len) {
    return trace.OpensslFailed("i2d_PKCS7", QUZO_E_FAIL, "0 == nDERSignatureSize");
  }
  trace.Ok("i2d_PKCS7");
  // The buffer passes to `der` only after both passes succeed. Every earlier return frees it
  // through the unique_ptr.
  der->Reset(buffer.release(), len);
  return QUZO_OK;
}

// Same measure-then-write scheme as EncodeSignedData. The caller's `reason` appears in both
// failure traces.
QUZO_RESULT EncodeCertificate(const KernelTrace& trace, X509* cert, const char* reason, KernelBytes* der) {
  const int len = i2d_X509(cert, nullptr);
  if (len <= 0) return trace.OpensslFailed("i2d_X509", QUZO_E_FAIL, reason);
  auto buffer = std::make_unique<u8[]>(static_cast<size_t>(len));
  u8* cursor = buffer.get();
  if (i2d_X509(cert, &cursor) != len) return trace.OpensslFailed("i2d_X509", QUZO_E_FAIL, reason);
  trace.Ok("i2d_X509");
  der->Reset(buffer.release(), len);
  return QUZO_OK;
}

// `text` must be non-NULL, since strlen runs on it unchecked. A text longer than INT32_MAX
// characters is refused with QUZO_E_INVALIDARG before decoding, because Base64DecodeEx takes an
// int length.
QUZO_RESULT DecodeBase64(const KernelTrace& trace, const char* step, const char* text, KernelBytes* der) {
  const size_t len = std::strlen(text);
  if (len > static_cast<size_t>(INT32_MAX))
    return trace.Failed(step, QUZO_E_INVALIDARG, "strlen(pszBase64) > INT_MAX");
  // The decoded bytes and their length are written straight into `der`.
  const QUZO_RESULT status = Base64DecodeEx(text, static_cast<int>(len), der->out(), der->out_len());
  if (status != QUZO_OK) return trace.Failed(step, status, "QUZO_OK != nResult");
  trace.Ok(step);
  return QUZO_OK;
}

}  // namespace smkernel::rsa_pkcs7

namespace smx {

// Builds the SignedData in the same order as the library's PKCS7_sign, but with a caller-chosen
// digest. The type and inner data content come first, then the signer, the extra certificates, the
// detached mark, and finally PKCS7_final, which reads `data` and fills in the signatures. Every
// failure returns NULL and frees the partial object through Pkcs7Ptr.
PKCS7* PKCS7_sign_ex(X509* signcert, EVP_PKEY* pkey, STACK_OF(X509) * certs, BIO* data, int nHashNID,
                     int flags) {
  Pkcs7Ptr p7(::PKCS7_new());
  if (!p7) {
    ERR_raise(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
    return nullptr;
  }
  if (!smx::PKCS7_set_type(p7.get(), NID_pkcs7_signed) || !smx::PKCS7_content_new(p7.get(), NID_pkcs7_data)) {
    return nullptr;
  }
  // The NID is checked after the object is set up. An unknown NID still ends in NULL with
  // PKCS7_R_UNKNOWN_DIGEST_TYPE.
  const EVP_MD* md = DataSigningDigest(nHashNID);
  if (md == nullptr) {
    ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNKNOWN_DIGEST_TYPE);
    return nullptr;
  }
  // Without a key no signer is added: the caller adds signers itself
  // (PKCS7_PARTIAL), as with the library's own signing call.
  if (pkey != nullptr && ::PKCS7_sign_add_signer(p7.get(), signcert, pkey, md, flags) == nullptr) {
    ERR_raise(ERR_LIB_PKCS7, PKCS7_R_PKCS7_ADD_SIGNER_ERROR);
    return nullptr;
  }
  // `certs` may be NULL. sk_X509_num of NULL is -1, so the loop then adds nothing.
  if ((flags & PKCS7_NOCERTS) == 0) {
    for (int i = 0; i < sk_X509_num(certs); ++i) {
      if (!::PKCS7_add_certificate(p7.get(), sk_X509_value(certs, i))) return nullptr;
    }
  }
  // The result of PKCS7_set_detached is ignored. The flag makes the content stay out of the
  // encoding.
  if ((flags & PKCS7_DETACHED) != 0) (void)::PKCS7_set_detached(p7.get(), 1);
  // With PKCS7_STREAM or PKCS7_PARTIAL the object is returned unfinished, `data` is not read, and
  // the caller must finish it.
  if ((flags & (PKCS7_STREAM | PKCS7_PARTIAL)) != 0) return p7.release();
  // The two flag sets used by RSA_SignData_PKCS7_ByKeyPair contain neither STREAM nor PARTIAL, so
  // that call always reaches this step.
  if (!::PKCS7_final(p7.get(), data, flags)) return nullptr;
  return p7.release();
}

}  // namespace smx

extern "C" {

// Checks the signatures only, without any certificate chain. It returns 0 when every SignerInfo
// verifies against its certificate from the SignedData's own list, and -1 with a PKCS7 error
// otherwise. `content` must be given exactly when the SignedData is detached.
int PKCS7_verify_signature(PKCS7* p7, BIO* content) {
  if (p7 == nullptr || !PKCS7_type_is_signed(p7)) {
    ERR_raise(ERR_LIB_PKCS7, PKCS7_R_WRONG_CONTENT_TYPE);
    return -1;
  }
  const bool detached = PKCS7_get_detached(p7) != 0;
  if (detached && content == nullptr) {
    ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
    return -1;
  }
  // An attached SignedData already holds its content, so a second copy from the caller is refused
  // instead of one being chosen.
  if (!detached && content != nullptr) {
    ERR_raise(ERR_LIB_PKCS7, PKCS7_R_CONTENT_AND_DATA_PRESENT);
    return -1;
  }
  // The returned chain has the digest BIOs in front of the content source, which is the caller's
  // `content` when the SignedData is detached.
  BIO* chain = PKCS7_dataDecode(p7, nullptr, content, nullptr);
  if (chain == nullptr) {
    ERR_raise(ERR_LIB_PKCS7, PKCS7_R_WRONG_PKCS7_TYPE);
    return -1;
  }
  const int verdict = [&]() {
    // Reading the chain to its end runs the content through every digest.
    unsigned char buffer[kDigestReadSize];
    while (BIO_read(chain, buffer, sizeof(buffer)) > 0) {
    }
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    // A SignedData with no SignerInfo at all counts as a failure, not as verified.
    if (infos == nullptr || sk_PKCS7_SIGNER_INFO_num(infos) <= 0) {
      ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_SIGNERS);
      return -1;
    }
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
      PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, i);
      // The certificate is found by issuer and serial only among the certificates the SignedData
      // carries.
      X509* cert = X509_find_by_issuer_and_serial(p7->d.sign->cert, info->issuer_and_serial->issuer,
                                                  info->issuer_and_serial->serial);
      if (cert == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_CERTIFICATE);
        return -1;
      }
      // PKCS7_signatureVerify takes the matching digest from the chain. A single failing signer
      // fails the whole call.
      if (PKCS7_signatureVerify(chain, p7, info, cert) <= 0) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_SIGNATURE_FAILURE);
        return -1;
      }
    }
    return 0;
  }();
  // The caller's BIO ends the chain: unlink it before the digests are freed.
  if (content != nullptr) (void)BIO_pop(content);
  BIO_free_all(chain);
  return verdict;
}

// Signs `length` bytes with an RSA key and its certificate into DER SignedData. A length of 0 is
// accepted and signs empty content. The certificate must allow digitalSignature.
QUZO_RESULT RSA_SignData_PKCS7_ByKeyPair(const u8* data, int length, X509* certificate, EVP_PKEY* key,
                                         int nHashNID, bool attached, u8** der, int* derLength) {
  const KernelTrace trace("RSA_SignData_PKCS7_ByKeyPair");
  // A NULL key would make signed data without any signer; it is refused.
  if (data == nullptr || length < 0 || certificate == nullptr || key == nullptr || der == nullptr ||
      derLength == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbySourceData || nSourceDataSize < 0 || NULL == pX509Cert || NULL == pPrivKey || "
        "NULL == ppbyDERSignature || NULL == pnDERSignatureSize");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // Checked before anything is built, so a certificate without digitalSignature fails with
    // CheckX509KeyUsage's own code.
    QUZO_RESULT status = CheckX509KeyUsage(certificate, kDigitalSignature, true);
    if (status != QUZO_OK) return trace.Failed("CheckX509KeyUsage", status, "QUZO_OK != nResult");
    trace.Ok("CheckX509KeyUsage");
    // A read-only memory BIO over the caller's bytes. They are not copied, so `data` must stay
    // valid until signing ends.
    const smx::UniquePtr<BIO> source(BIO_new_mem_buf(data, length));
    if (!source) return trace.OpensslFailed("BIO_new_mem_buf", QUZO_E_FAIL, "NULL == pBioSourceData");
    trace.Ok("BIO_new_mem_buf");
    TraceInfo(attached ? "It's PKCS7 attached signature." : "It's PKCS7 detached signature.");
    // No extra certificates are passed. PKCS7_sign_add_signer adds the signer certificate itself,
    // because neither flag set contains PKCS7_NOCERTS.
    const Pkcs7Ptr p7(smx::PKCS7_sign_ex(certificate, key, nullptr, source.get(), nHashNID,
                                         attached ? kSignAttachedFlags : kSignDetachedFlags));
    if (!p7) return trace.OpensslFailed("PKCS7_sign_ex", QUZO_E_FAIL, "NULL == p7");
    trace.Ok("PKCS7_sign_ex");
    KernelBytes encoded;
    status = smkernel::rsa_pkcs7::EncodeSignedData(trace, p7.get(), &encoded);
    if (status != QUZO_OK) return status;
    smkernel::TraceLine line{};
    std::snprintf(line.data(), line.size(), "DER encoded PKCS7 signature data size : %d", encoded.len());
    TraceInfo(line.data());
    *derLength = encoded.len();
    *der = encoded.Release();
    return QUZO_OK;
  });
}

// Checks only the PFX handle and the password. The data and output arguments are checked by
// RSA_SignData_PKCS7_ByKeyPair, which receives the parsed key and certificate.
QUZO_RESULT RSA_SignData_PKCS7_ByPFX(const u8* data, int length, FILE* pfxFile, const char* password,
                                     int nHashNID, bool attached, u8** der, int* derLength) {
  const KernelTrace trace("RSA_SignData_PKCS7_ByPFX");
  if (pfxFile == nullptr || password == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpPFXFile || NULL == pszPFXPassword");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const QUZO_RESULT status = ParsePFXFile(pfxFile, password, &key, &cert, nullptr);
    // Ownership is taken before the status is checked, so whatever ParsePFXFile handed out is
    // freed on failure as well.
    const smx::UniquePtr<EVP_PKEY> key_owner(key);
    const smx::UniquePtr<X509> cert_owner(cert);
    if (status != QUZO_OK) return trace.Failed("ParsePFXFile", status, "QUZO_OK != nResult");
    trace.Ok("ParsePFXFile");
    return RSA_SignData_PKCS7_ByKeyPair(data, length, cert, key, nHashNID, attached, der, derLength);
  });
}

// Returns the Base64 text of the DER SignedData, encoded with base64Flags. `textLength` may be
// NULL. Nothing is written to `*text` unless both signing and encoding succeed.
QUZO_RESULT RSA_SignData_PKCS7(const u8* data, int length, FILE* pfxFile, const char* password, int nHashNID,
                               bool attached, unsigned long base64Flags, char** text, int* textLength) {
  const KernelTrace trace("RSA_SignData_PKCS7");
  if (text == nullptr)
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppszBase64Signature");
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes der;
    QUZO_RESULT status = RSA_SignData_PKCS7_ByPFX(data, length, pfxFile, password, nHashNID, attached,
                                                  der.out(), der.out_len());
    if (status != QUZO_OK) return trace.Failed("RSA_SignData_PKCS7_ByPFX", status, "QUZO_OK != nResult");
    trace.Ok("RSA_SignData_PKCS7_ByPFX");
    char* encoded = nullptr;
    int encoded_len = 0;
    status = Base64EncodeEx(der.data(), der.len(), &encoded, &encoded_len, base64Flags);
    if (status != QUZO_OK) return trace.Failed("Base64EncodeEx", status, "QUZO_OK != nResult");
    trace.Ok("Base64EncodeEx");
    *text = encoded;
    if (textLength != nullptr) *textLength = encoded_len;
    return QUZO_OK;
  });
}

// Verifies a detached DER SignedData against the caller's bytes. A bad signature gives
// QUZO_E_BAD_SIGNATURE. Decoding or BIO failures give QUZO_E_FAIL.
QUZO_RESULT RSA_VerifyDataSignature_DERPKCS7Detached(const u8* signedData, int length, const u8* data,
                                                     int dataLength, u8** signerCert, int* signerCertLength) {
  const KernelTrace trace("RSA_VerifyDataSignature_DERPKCS7Detached");
  if (signedData == nullptr || length < 1 || data == nullptr || dataLength < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyDERSignature || nDERSignatureSize < 1 || NULL == pbySourceData || "
                        "nSourceDataSize < 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    Pkcs7Ptr p7;
    QUZO_RESULT status = DecodeSignedData(trace, signedData, length, &p7);
    if (status != QUZO_OK) return status;
    const smx::UniquePtr<BIO> source(BIO_new_mem_buf(data, dataLength));
    if (!source) return trace.OpensslFailed("BIO_new_mem_buf", QUZO_E_FAIL, "NULL == pBioSourceData");
    // Here the caller supplies the content. An attached SignedData is refused by PKCS7_verify,
    // because it would then have content both inside and outside.
    if (1 != PKCS7_verify(p7.get(), nullptr, nullptr, source.get(), nullptr, kVerifyDetachedFlags)) {
      return trace.OpensslFailed("PKCS7_verify", QUZO_E_BAD_SIGNATURE, "1 != nResult");
    }
    trace.Ok("PKCS7_verify");
    KernelBytes cert;
    // The certificate is extracted only when the caller asks for it.
    if (signerCert != nullptr) {
      status = SignerCertificate(trace, p7.get(), &cert);
      if (status != QUZO_OK) return status;
    }
    // With signerCert NULL and signerCertLength non-NULL, the length comes back as 0.
    HandOut(&cert, signerCert, signerCertLength, true);
    return QUZO_OK;
  });
}

// Verifies an attached DER SignedData and copies out its content. Both the content and the signer
// certificate are optional outputs.
QUZO_RESULT RSA_VerifyDataSignature_DERPKCS7Attached(const u8* signedData, int length, u8** content,
                                                     int* contentLength, u8** signerCert,
                                                     int* signerCertLength) {
  const KernelTrace trace("RSA_VerifyDataSignature_DERPKCS7Attached");
  if (signedData == nullptr || length < 1) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyDERSignature || nDERSignatureSize < 1");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    Pkcs7Ptr p7;
    QUZO_RESULT status = DecodeSignedData(trace, signedData, length, &p7);
    if (status != QUZO_OK) return status;
    // PKCS7_verify writes the verified content into this memory BIO.
    const smx::UniquePtr<BIO> sink(BIO_new(BIO_s_mem()));
    if (!sink) return trace.OpensslFailed("BIO_new", QUZO_E_FAIL, "NULL == pBioSourceData");
    // A detached SignedData fails here: there is no content to verify.
    if (1 != PKCS7_verify(p7.get(), nullptr, nullptr, nullptr, sink.get(), kVerifyAttachedFlags)) {
      return trace.OpensslFailed("PKCS7_verify", QUZO_E_BAD_SIGNATURE, "1 != nResult");
    }
    trace.Ok("PKCS7_verify");
    KernelBytes signed_content;
    if (content != nullptr) {
      char* bytes = nullptr;
      const long len = BIO_get_mem_data(sink.get(), &bytes);
      // The cap keeps len + 1 within int. Example: 5 content bytes give a 6-byte buffer, and
      // make_unique's value-initialisation leaves its last byte 0.
      if (len < 0 || len > INT32_MAX - 1)
        return trace.Failed("BIO_get_mem_data", QUZO_E_FAIL, "nContentSize < 0");
      // One zero byte after the content, which its length does not count.
      auto buffer = std::make_unique<u8[]>(static_cast<size_t>(len) + 1);
      if (len > 0) std::memcpy(buffer.get(), bytes, static_cast<size_t>(len));
      // The recorded length is len, so the trailing zero byte is not counted.
      signed_content.Reset(buffer.release(), static_cast<int>(len));
    }
    KernelBytes cert;
    if (signerCert != nullptr) {
      status = SignerCertificate(trace, p7.get(), &cert);
      if (status != QUZO_OK) return status;
    }
    // The outputs are handed out only after every step has succeeded, so a failure leaves the
    // caller's pointers untouched.
    HandOut(&signed_content, content, contentLength, true);
    HandOut(&cert, signerCert, signerCertLength, true);
    return QUZO_OK;
  });
}

// Decodes the Base64 text and hands the DER to the detached verifier, always asking it for the
// signer certificate.
QUZO_RESULT RSA_VerifyDataSignature_PKCS7Detached(const char* base64SignedData, const u8* data,
                                                  int dataLength, u8** signerCert, int* signerCertLength) {
  const KernelTrace trace("RSA_VerifyDataSignature_PKCS7Detached");
  if (base64SignedData == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pszBase64PKCS7DetachedSignature");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes der;
    QUZO_RESULT status = smkernel::rsa_pkcs7::DecodeBase64(trace, "Base64DecodeEx", base64SignedData, &der);
    if (status != QUZO_OK) return status;
    KernelBytes cert;
    status = RSA_VerifyDataSignature_DERPKCS7Detached(der.data(), der.len(), data, dataLength, cert.out(),
                                                      cert.out_len());
    if (status != QUZO_OK) {
      return trace.Failed("RSA_VerifyDataSignature_DERPKCS7Detached", status, "QUZO_OK != nResult");
    }
    trace.Ok("RSA_VerifyDataSignature_DERPKCS7Detached");
    // Passes false, so with signerCert NULL the certificate's size is still reported. A 900-byte
    // certificate sets *signerCertLength to 900 here, where the DER form would give 0.
    HandOut(&cert, signerCert, signerCertLength, false);
    return QUZO_OK;
  });
}

// Decodes the Base64 text and hands the DER to the attached verifier, always asking for both the
// content and the signer certificate.
QUZO_RESULT RSA_VerifyDataSignature_PKCS7Attached(const char* base64SignedData, u8** content,
                                                  int* contentLength, u8** signerCert,
                                                  int* signerCertLength) {
  const KernelTrace trace("RSA_VerifyDataSignature_PKCS7Attached");
  if (base64SignedData == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pszBase64PKCS7AttachedSignature");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes der;
    QUZO_RESULT status = smkernel::rsa_pkcs7::DecodeBase64(trace, "Base64DecodeEx", base64SignedData, &der);
    if (status != QUZO_OK) return status;
    KernelBytes signed_content, cert;
    status = RSA_VerifyDataSignature_DERPKCS7Attached(der.data(), der.len(), signed_content.out(),
                                                      signed_content.out_len(), cert.out(), cert.out_len());
    if (status != QUZO_OK) {
      return trace.Failed("RSA_VerifyDataSignature_DERPKCS7Attached", status, "QUZO_OK != nResult");
    }
    trace.Ok("RSA_VerifyDataSignature_DERPKCS7Attached");
    // Passes false, as in the detached form, so each length is reported even when its buffer
    // pointer is NULL.
    HandOut(&signed_content, content, contentLength, false);
    HandOut(&cert, signerCert, signerCertLength, false);
    return QUZO_OK;
  });
}

}  // extern "C"
