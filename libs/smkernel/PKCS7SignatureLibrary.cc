// The signed-data reader built on the package's PKCS#7 decoder, through the
// SM content-type normalisers (crypto/sm/pkcs7), so that sm-pkcs7-signedData
// reads like signedData and sm-pkcs7-data like data.
#include <openssl/asn1.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/obj_facade.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"

namespace {

using smkernel::KernelTrace;

// Objects decoded by smx::d2i_PKCS7 go with smx::PKCS7_free, which also
// forgets their SM marks.
struct SmPkcs7Deleter {
  void operator()(PKCS7* p7) const { smx::PKCS7_free(p7); }
};
using SmPkcs7Ptr = std::unique_ptr<PKCS7, SmPkcs7Deleter>;

struct Copy {
  std::unique_ptr<u8[]> bytes;
  int len = 0;
};

// A copy of the octets of `string`; none for NULL.
Copy CopyOf(const ASN1_STRING* string) {
  Copy copy;
  if (string == nullptr) return copy;
  const int len = ASN1_STRING_length(string);
  if (len <= 0) return copy;
  const size_t size = static_cast<size_t>(len);
  copy.bytes = std::make_unique<u8[]>(size);
  std::memcpy(copy.bytes.get(), ASN1_STRING_get0_data(string), size);
  copy.len = len;
  return copy;
}

// Gives the caller ownership of the bytes, which are allocated with new[]. The length is written
// even when no buffer is asked for, and an empty copy hands out NULL with 0. Bytes nobody takes
// are freed with the copy.
void HandOut(Copy copy, u8** out, int* out_len) {
  if (out_len != nullptr) *out_len = copy.len;
  if (out != nullptr) *out = copy.bytes.release();
}

}  // namespace

QUZO_RESULT DecodeRSAPKCS7Signature(const u8* der, int derLen, X509** signerCert, int* digestNID,
                                    u8** encryptedDigest, int* encryptedDigestLen, u8** content,
                                    int* contentLen) {
  const KernelTrace trace("DecodeRSAPKCS7Signature");
  // An output buffer needs its length pointer. A length may be asked for alone.
  if (der == nullptr || derLen < 1 || (encryptedDigest != nullptr && encryptedDigestLen == nullptr) ||
      (content != nullptr && contentLen == nullptr)) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbyPKCS7Signature || nPKCS7SignatureLength < 1 || output without its length");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const unsigned char* cursor = der;
    // The cursor is a local copy because d2i advances it. SmPkcs7Ptr releases the object through
    // smx::PKCS7_free on every return.
    const SmPkcs7Ptr p7(smx::d2i_PKCS7(nullptr, &cursor, derLen));
    if (p7 == nullptr) return trace.OpensslFailed("d2i_PKCS7", QUZO_E_BAD_PKCS7, "NULL == pPKCS7");
    trace.Ok("d2i_PKCS7");
    const int type = smx::PKCS7_type_nid(p7.get());
    // Both tests must pass: the standard signed-type macro, and the SM-aware type, which may be
    // either the plain or the SM signed NID.
    if (!PKCS7_type_is_signed(p7.get()) || (type != NID_pkcs7_signed && type != smx::NID_SM_pkcs7_signed)) {
      return trace.Failed("PKCS7_type_is_signed", QUZO_E_BAD_PKCS7, "!PKCS7_type_is_signed(pPKCS7)");
    }
    trace.Ok("PKCS7_type_is_signed");
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    if (signers == nullptr) {
      return trace.OpensslFailed("PKCS7_get_signer_info", QUZO_E_BAD_PKCS7, "NULL == pskSignerInfo");
    }
    // Only the first signer is read. An empty stack yields NULL and is refused.
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    if (signer == nullptr) {
      return trace.OpensslFailed("sk_PKCS7_SIGNER_INFO_value", QUZO_E_BAD_PKCS7, "NULL == pSignerInfo");
    }
    // The certificate belongs to p7, which is freed when this lambda returns, so it is duplicated
    // before it is handed out.
    X509* cert = PKCS7_cert_from_signer_info(p7.get(), signer);
    if (cert == nullptr) {
      return trace.OpensslFailed("PKCS7_cert_from_signer_info", QUZO_E_BAD_PKCS7, "NULL == pX509Cert");
    }
    trace.Ok("PKCS7_cert_from_signer_info");
    // A missing digest algorithm is refused just like one whose OID maps to no NID.
    const int digest_nid =
        signer->digest_alg == nullptr ? NID_undef : smx::OBJ_obj2nid(signer->digest_alg->algorithm);
    if (digest_nid == NID_undef) {
      return trace.OpensslFailed("OBJ_obj2nid", QUZO_E_BAD_PKCS7, "NID_undef == nDigestAlgNID");
    }
    trace.Ok("OBJ_obj2nid");

    // Everything is copied before any output is written. Content is taken only from inner
    // data-type content, so a detached signature gives NULL with length 0.
    Copy encrypted = CopyOf(signer->enc_digest);
    Copy data;
    const PKCS7* inner = p7->d.sign->contents;
    if (inner != nullptr && PKCS7_type_is_data(inner)) data = CopyOf(inner->d.data);
    smx::UniquePtr<X509> cert_copy;
    if (signerCert != nullptr) {
      cert_copy.reset(X509_dup(cert));
      if (cert_copy == nullptr)
        return trace.OpensslFailed("X509_dup", QUZO_E_BAD_PKCS7, "NULL == *ppX509Cert");
      trace.Ok("X509_dup");
    }
    // The outputs are written only here, after every check has passed, so a failure leaves the
    // caller's pointers untouched.
    if (signerCert != nullptr) *signerCert = cert_copy.release();
    if (digestNID != nullptr) *digestNID = digest_nid;
    HandOut(std::move(encrypted), encryptedDigest, encryptedDigestLen);
    HandOut(std::move(data), content, contentLen);
    return QUZO_OK;
  });
}
