// The signed-data writer: the certificate is read once into its DER form,
// the tree is put together from the node builders and written once, to
// memory or to the caller's FILE. The caller's attribute blocks are taken
// only when the whole call succeeds; on any failure they are taken out of
// the tree before it is released.
#include <openssl/x509.h>

#include <memory>
#include <span>
#include <utility>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/ASN1Builders.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::NodePtr;

// RFC 2315 §9.1 and §9.2: version 1 for both, the signer named by issuer and
// serial number.
constexpr int kSignedDataVersion = 1;
constexpr int kSignerInfoVersion = 1;
using smkernel::der::kTagSet;

struct Buffer {
  std::unique_ptr<u8[]> bytes;
  int len = 0;
  const u8* data() const { return bytes.get(); }
};

// The certificate's DER, whatever form it was given in (ConvertCertDataToX509
// reads PEM, else DER): pasted as given, a PEM certificate would be text
// inside certificates [0], signed data nobody can read.
QUZO_RESULT CertificateDer(const KernelTrace& trace, const u8* cert, int cert_len, Buffer* out) {
  X509* read = nullptr;
  const QUZO_RESULT status = ConvertCertDataToX509(cert, cert_len, &read);
  const smx::UniquePtr<X509> x509(read);
  if (status != QUZO_OK || x509 == nullptr) {
    return trace.Failed("ConvertCertDataToX509", status == QUZO_OK ? QUZO_E_FAIL : status,
                        "QUZO_OK != nResult");
  }
  trace.Ok("ConvertCertDataToX509");
  const int len = i2d_X509(x509.get(), nullptr);
  if (len <= 0) return trace.OpensslFailed("i2d_X509", QUZO_E_FAIL, "nCertLength <= 0");
  Buffer der;
  der.bytes = std::make_unique<u8[]>(static_cast<size_t>(len));
  unsigned char* cursor = der.bytes.get();
  if (i2d_X509(x509.get(), &cursor) != len)
    return trace.OpensslFailed("i2d_X509", QUZO_E_FAIL, "nResult != nCertLength");
  der.len = len;
  trace.Ok("i2d_X509");
  *out = std::move(der);
  return QUZO_OK;
}

QUZO_RESULT IssuerAndSerialNumber(const KernelTrace& trace, const Buffer& cert, NodePtr* out) {
  u8* issuer = nullptr;
  int issuer_len = 0;
  QUZO_RESULT status = GetIssuerFromCert(cert.data(), cert.len, &issuer, &issuer_len);
  const std::unique_ptr<u8[]> issuer_owner(issuer);
  if (status != QUZO_OK) return trace.Failed("GetIssuerFromCert", status, "QUZO_OK != nResult");
  trace.Ok("GetIssuerFromCert");
  u8* serial = nullptr;
  int serial_len = 0;
  status = GetSerialNumberFromCert(cert.data(), cert.len, &serial, &serial_len);
  const std::unique_ptr<u8[]> serial_owner(serial);
  if (status != QUZO_OK) return trace.Failed("GetSerialNumberFromCert", status, "QUZO_OK != nResult");
  trace.Ok("GetSerialNumberFromCert");
  NodeEx* built = nullptr;
  status = ConstructNode_IssuerAndSerialNumber(issuer, issuer_len, serial, serial_len, &built);
  if (status != QUZO_OK)
    return trace.Failed("ConstructNode_IssuerAndSerialNumber", status, "QUZO_OK != nResult");
  out->reset(built);
  trace.Ok("ConstructNode_IssuerAndSerialNumber");
  return QUZO_OK;
}

// Takes the caller's attribute blocks out of the SignerInfo again.
void DetachBlocks(NodeEx* signer_info, const NodeEx* signed_block, const NodeEx* unsigned_block) {
  for (NodeEx*& child : signer_info->vetNodes) {
    if (child != nullptr && (child == signed_block || child == unsigned_block)) {
      child->Parent = nullptr;
      child = nullptr;
    }
  }
}

}  // namespace

QUZO_RESULT Encode_PKCS7Signature(const u8* cert, int certLen, const u8* sourceData, int sourceDataLen,
                                  FILE* sourceFile, bool attached, const char* contentTypeOID,
                                  const char* dataOID, const char* digestOID, NodeEx* signedAttributes,
                                  const char* digestEncryptionOID, const u8* signature, int signatureLen,
                                  unsigned long fSignatureEncodedType, NodeEx* unsignedAttributes, u8** der,
                                  int* derLen, FILE* outFile, int* outFileLen) {
  const KernelTrace trace("Encode_PKCS7Signature");
  if (cert == nullptr || certLen < 1 || contentTypeOID == nullptr || dataOID == nullptr ||
      digestOID == nullptr || digestEncryptionOID == nullptr || sourceDataLen < 0 || signatureLen < 0 ||
      (signature == nullptr && signatureLen > 0) || (der != nullptr && derLen == nullptr)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyCert || NULL == pszOID || NULL == pbySignature || nLength < 0 || "
                        "NULL != ppbyDER && NULL == pnDERLength");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    Buffer cert_der;
    QUZO_RESULT status = CertificateDer(trace, cert, certLen, &cert_der);
    if (status != QUZO_OK) return status;
    NodePtr issuer_and_serial;
    status = IssuerAndSerialNumber(trace, cert_der, &issuer_and_serial);
    if (status != QUZO_OK) return status;

    // Made before the SignerInfo takes the caller's blocks, so that nothing
    // can throw while the tree holds them.
    NodePtr signer_infos = smkernel::asn1::NewConstructed(kTagSet, 1);
    NodeEx* built = nullptr;
    status = ConstructNode_SignerInfo(kSignerInfoVersion, issuer_and_serial.get(), digestOID,
                                      signedAttributes, digestEncryptionOID, signature, signatureLen,
                                      fSignatureEncodedType, unsignedAttributes, &built);
    if (status != QUZO_OK) return trace.Failed("ConstructNode_SignerInfo", status, "QUZO_OK != nResult");
    issuer_and_serial.release();
    NodeEx* const signer_info = built;
    signer_infos->AddChild(signer_info);
    trace.Ok("ConstructNode_SignerInfo");
    trace.Ok("new NodeEx(SignerInfoSet)");
    // Until the call succeeds the caller's blocks stay the caller's: a
    // failure from here on takes them out of the tree before it goes.
    const auto give_back = [&](const char* step, QUZO_RESULT code) {
      DetachBlocks(signer_info, signedAttributes, unsignedAttributes);
      return trace.Failed(step, code, "QUZO_OK != nResult");
    };

    built = nullptr;
    status = ConstructNode_SignedData(kSignedDataVersion, digestOID, dataOID, sourceData,
                                      sourceData != nullptr ? sourceDataLen : 0, sourceFile, attached,
                                      cert_der.data(), cert_der.len, signer_infos.get(), &built);
    if (status != QUZO_OK) return give_back("ConstructNode_SignedData", status);
    signer_infos.release();
    NodePtr signed_data(built);
    trace.Ok("ConstructNode_SignedData");

    built = nullptr;
    status = ConstructNode_ContentInfo(contentTypeOID, signed_data.get(), &built);
    if (status != QUZO_OK) return give_back("ConstructNode_ContentInfo", status);
    signed_data.release();
    const NodePtr tree(built);
    trace.Ok("ConstructNode_ContentInfo");

    if (der != nullptr) {
      u8* encoded = nullptr;
      int encoded_len = 0;
      status = EncodeASN1ToMemory(tree.get(), &encoded, &encoded_len, nullptr);
      if (status != QUZO_OK) return give_back("EncodeASN1ToMemory", status);
      trace.Ok("EncodeASN1ToMemory");
      *der = encoded;
      *derLen = encoded_len;
    } else if (outFile != nullptr) {
      int written = 0;
      status = EncodeASN1ToFile(tree.get(), outFile, &written, nullptr);
      if (status != QUZO_OK) return give_back("EncodeASN1ToFile", status);
      trace.Ok("EncodeASN1ToFile");
      if (outFileLen != nullptr) *outFileLen = written;
    }
    return QUZO_OK;
  });
}
