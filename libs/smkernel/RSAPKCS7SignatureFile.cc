// RSA PKCS#7 signatures of whole files (RSAPKCS7Signature.h): the kernel's
// own SignedData writer and reader around a PKCS#1 v1.5 signature of the
// file's hash, so that no file is held in memory.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/obj_facade.h"
#include "libs/smkernel/AlgorithmSelectors.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelOutputs.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "libs/smkernel/RSAPKCS7Signature.h"
#include "libs/smkernel/RSAPKCS7SignatureInternal.h"
#include "libs/smkernel/RSASignature.h"

namespace {

using smkernel::KernelBytes;
using smkernel::KernelText;
using smkernel::KernelTrace;

// The X.509 keyUsage digitalSignature bit, which the PFX certificate must have.
constexpr unsigned int kDigitalSignature = 0x80;
// RFC 2315 §14: signedData around data.
constexpr char kSignedDataOid[] = "1.2.840.113549.1.7.2";
constexpr char kDataOid[] = "1.2.840.113549.1.7.1";
// The encrypted digest as an OCTET STRING holding the PKCS#1 signature.
constexpr unsigned long kSignatureInOctetString = 0x000;

// Drops the extra reference that EVP_PKEY_get1_RSA takes. The key itself stays with key_owner.
struct RsaDeleter {
  void operator()(RSA* rsa) const { RSA_free(rsa); }
};

// A text handed out by GetAlgOIDbyHashNID.
struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};
using Text = std::unique_ptr<char, TextDeleter>;

}  // namespace

extern "C" {

// Builds a detached SignedData for a file. The steps are: digest and signature OIDs from the hash
// NID, key and certificate from the PFX, the keyUsage check, a PKCS#1 signature over the file
// hash, and Encode_PKCS7Signature around the certificate DER and that signature. Only this last
// encoding step writes `*der` and `*derLength`.
QUZO_RESULT RSA_SignFile_PKCS7Detached_ByPFX(FILE* sourceFile, FILE* pfxFile, const char* password,
                                             int nHashNID, bool accurate, u8** der, int* derLength) {
  const KernelTrace trace("RSA_SignFile_PKCS7Detached_ByPFX");
  if (sourceFile == nullptr) {
    return trace.Failed("check parameters(SourceFile).", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  if (pfxFile == nullptr)
    return trace.Failed("check parameters(PFXFile).", QUZO_E_INVALIDARG, "NULL == fpPFXFile");
  if (password == nullptr || der == nullptr || derLength == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pszPFXPassword || NULL == ppbyDERSignature || NULL == pnDERSignatureSize");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    char* digest_text = nullptr;
    char* signature_text = nullptr;
    QUZO_RESULT status = GetAlgOIDbyHashNID(nHashNID, &digest_text, &signature_text, accurate);
    // Both texts are owned before the status is checked, so anything handed out is freed on
    // failure as well.
    const Text digest_oid(digest_text), signature_oid(signature_text);
    if (status != QUZO_OK) return trace.Failed("GetAlgOIDbyHashNID", status, "QUZO_OK != nResult");
    trace.Ok("GetAlgOIDbyHashNID");

    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    status = ParsePFXFile(pfxFile, password, &key, &cert, nullptr);
    // Ownership is taken before the status check, as in the data signer, so a partial PFX result
    // is freed too.
    const smx::UniquePtr<EVP_PKEY> key_owner(key);
    const smx::UniquePtr<X509> cert_owner(cert);
    if (status != QUZO_OK) return trace.Failed("ParsePFXFile", status, "QUZO_OK != nResult");
    trace.Ok("ParsePFXFile");
    status = CheckX509KeyUsage(cert, kDigitalSignature, true);
    if (status != QUZO_OK) return trace.Failed("CheckX509KeyUsage", status, "QUZO_OK != nResult");
    trace.Ok("CheckX509KeyUsage");
    // An RSA view of the PFX key for the PKCS#1 file signer. It is NULL when the key is not RSA.
    const std::unique_ptr<RSA, RsaDeleter> rsa(EVP_PKEY_get1_RSA(key));
    if (!rsa) return trace.OpensslFailed("EVP_PKEY_get1_RSA", QUZO_E_FAIL, "NULL == pRsaPrivKey");
    trace.Ok("EVP_PKEY_get1_RSA");

    KernelBytes signature;
    unsigned int signature_len = 0;
    status =
        RSA_SignFile_PKCS1_ByPrivateKey(sourceFile, rsa.get(), nHashNID, signature.out(), &signature_len);
    *signature.out_len() = static_cast<int>(signature_len);
    // The length was stored before this check, so `signature` records whatever size the signer
    // reported, even on failure.
    if (status != QUZO_OK)
      return trace.Failed("RSA_SignFile_PKCS1_ByPrivateKey", status, "QUZO_OK != nResult");
    trace.Ok("RSA_SignFile_PKCS1_ByPrivateKey");

    KernelBytes cert_der;
    // The certificate DER goes into the SignedData beside the signature.
    status = smkernel::rsa_pkcs7::EncodeCertificate(trace, cert, "nDERPubCertSize <= 0", &cert_der);
    if (status != QUZO_OK) return status;

    // Passes the certificate DER, the fixed signedData and data OIDs, the two texts from
    // GetAlgOIDbyHashNID and the PKCS#1 signature. The result lands directly in *der and
    // *derLength.
    status = Encode_PKCS7Signature(cert_der.data(), cert_der.len(), nullptr, 0, nullptr, false,
                                   kSignedDataOid, kDataOid, digest_oid.get(), nullptr, signature_oid.get(),
                                   signature.data(), signature.len(), kSignatureInOctetString, nullptr, der,
                                   derLength, nullptr, nullptr);
    if (status != QUZO_OK) return trace.Failed("Encode_PKCS7Signature", status, "nResult != QUZO_OK");
    trace.Ok("Encode_PKCS7Signature");
    return QUZO_OK;
  });
}

// A Base64 wrapper over RSA_SignFile_PKCS7Detached_ByPFX. The encoded length is not returned,
// since NULL is passed for it to Base64EncodeEx.
QUZO_RESULT RSA_SignFile_PKCS7Detached(FILE* sourceFile, FILE* pfxFile, const char* password, int nHashNID,
                                       bool accurate, unsigned long base64Flags, char** text) {
  const KernelTrace trace("RSA_SignFile_PKCS7Detached");
  if (sourceFile == nullptr) {
    return trace.Failed("check parameters(SourceFile).", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  if (pfxFile == nullptr)
    return trace.Failed("check parameters(PFXFile).", QUZO_E_INVALIDARG, "NULL == fpPFXFile");
  if (text == nullptr)
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppszBase64Signature");
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes der;
    QUZO_RESULT status = RSA_SignFile_PKCS7Detached_ByPFX(sourceFile, pfxFile, password, nHashNID, accurate,
                                                          der.out(), der.out_len());
    if (status != QUZO_OK)
      return trace.Failed("RSA_SignFile_PKCS7Detached_ByPFX", status, "nResult != QUZO_OK");
    trace.Ok("RSA_SignFile_PKCS7Detached_ByPFX");
    status = Base64EncodeEx(der.data(), der.len(), text, nullptr, base64Flags);
    if (status != QUZO_OK) return trace.Failed("Base64EncodeEx", status, "nResult != QUZO_OK");
    trace.Ok("Base64EncodeEx");
    return QUZO_OK;
  });
}

// Parses the SignedData with the kernel's own reader and refuses one that carries content. It then
// maps the digest OID to a NID and checks the PKCS#1 signature over the file with the certificate
// taken from the SignedData.
QUZO_RESULT RSA_VerifyFileSignature_DERPKCS7Detached(const u8* signedData, int length, FILE* sourceFile,
                                                     u8** signerCert, int* signerCertLength) {
  const KernelTrace trace("RSA_VerifyFileSignature_DERPKCS7Detached");
  if (signedData == nullptr || length < 1 || sourceFile == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyDERSignature || nDERSignatureSize < 1 || NULL == fpSourceFile");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes cert, signature, content;
    KernelText digest_oid;
    QUZO_RESULT status =
        ParsePKCS7Signature(signedData, length, cert.out(), cert.out_len(), signature.out(),
                            signature.out_len(), content.out(), content.out_len(), digest_oid.out(),
                            digest_oid.out_len(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != QUZO_OK) return trace.Failed("ParsePKCS7Signature", status, "QUZO_OK != nResult");
    trace.Ok("ParsePKCS7Signature");
    // The file is the content: a SignedData that carries one is another kind.
    if (content.data() != nullptr || content.len() != 0) {
      return trace.Failed("Check PKCS7 attached signature", QUZO_E_BAD_PKCS7,
                          "NULL != pbySource || 0 != nSourceSize");
    }
    // An OID the library does not know gives NID_undef and QUZO_E_BAD_PKCS7, before the file is
    // read.
    const int hash_nid = smx::OBJ_txt2nid(digest_oid.get());
    if (hash_nid == NID_undef) return trace.Failed("OBJ_txt2nid", QUZO_E_BAD_PKCS7, "NID_undef == nHashID");
    trace.Ok("OBJ_txt2nid");
    status = RSA_VerifyFileSignature_PKCS1_ByDERCertContent(sourceFile, cert.data(), cert.len(), hash_nid,
                                                            signature.data(), signature.len());
    if (status != QUZO_OK) {
      return trace.Failed("RSA_VerifyFileSignature_PKCS1_ByDERCertContent", status, "QUZO_OK != nResult");
    }
    trace.Ok("RSA_VerifyFileSignature_PKCS1_ByDERCertContent");
    // Unlike the data verifiers, this sets signerCertLength whether or not signerCert is given.
    // The certificate is handed out only after verification succeeds.
    if (signerCertLength != nullptr) *signerCertLength = cert.len();
    if (signerCert != nullptr) *signerCert = cert.Release();
    return QUZO_OK;
  });
}

// Decodes the Base64 text. The signer certificate outputs pass unchanged to the DER verifier,
// which alone writes them.
QUZO_RESULT RSA_VerifyFileSignature_PKCS7Detached(const char* pszBase64PKCS7DetachedSignature,
                                                  FILE* sourceFile, u8** signerCert, int* signerCertLength) {
  const KernelTrace trace("RSA_VerifyFileSignature_PKCS7Detached");
  if (pszBase64PKCS7DetachedSignature == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pszBase64PKCS7DetachedSignature");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes der;
    QUZO_RESULT status = smkernel::rsa_pkcs7::DecodeBase64(
        trace, "Base64DecodeEx(pszBase64PKCS7DetachedSignature)", pszBase64PKCS7DetachedSignature, &der);
    if (status != QUZO_OK) return status;
    status = RSA_VerifyFileSignature_DERPKCS7Detached(der.data(), der.len(), sourceFile, signerCert,
                                                      signerCertLength);
    if (status != QUZO_OK) {
      return trace.Failed("RSA_VerifyFileSignature_DERPKCS7Detached", status, "QUZO_OK != nResult");
    }
    trace.Ok("RSA_VerifyFileSignature_DERPKCS7Detached");
    return QUZO_OK;
  });
}

}  // extern "C"
