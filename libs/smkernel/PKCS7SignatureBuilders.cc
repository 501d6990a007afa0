// The signed data's node builders. Each node is held by a unique_ptr until a
// parent takes it, and the nodes the caller hands in are joined only once
// nothing can fail any more, so a failure at any step releases what was
// built here and leaves the caller's nodes with the caller.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "crypto/sm/common/byte_reader.h"
#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/ASN1Builders.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/SM2Q1Internal.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::IsBuffer;
using smkernel::asn1::IsSmallVersion;
using smkernel::asn1::NewConstructed;
using smkernel::asn1::NewLeaf;
using smkernel::asn1::NodePtr;
using smkernel::asn1::Span;
using smkernel::asn1::VersionLeaf;

using smkernel::der::kTagContext0;
using smkernel::der::kTagInteger;
using smkernel::der::kTagOctetString;
using smkernel::der::kTagSequence;
using smkernel::der::kTagSet;

// Algorithm parameters: NULL, as RFC 3370 §2.1 and §3.2 have them written.
constexpr u8 kNullParameters[] = {0x05, 0x00};

// Whether `bytes` is exactly one DER element tagged `tag`.
bool IsOneElement(std::span<const uint8_t> bytes, u8 tag) {
  // The leading-byte check compares a single-byte tag. The final empty() check refuses trailing
  // data, so a certificate followed by one extra byte is not one element. The emptiness test comes
  // first so that bytes[0] is never read from an empty span.
  smx::ByteReader reader(bytes);
  smx::DerTag read_tag;
  smx::ByteReader contents;
  return !bytes.empty() && bytes[0] == tag && reader.ReadTlv(&read_tag, &contents, smx::Asn1Rules::kDer) &&
         reader.empty();
}

// Builds 30 { 06 oid, 05 00 }. A failure is traced under `step` and leaves *out unchanged.
QUZO_RESULT AlgorithmNode(const KernelTrace& trace, const char* oid, const char* step, NodePtr* out) {
  NodeEx* built = nullptr;
  const QUZO_RESULT status = ConstructNode_AlgorithmIdentifier(
      oid, kNullParameters, static_cast<int>(sizeof(kNullParameters)), &built);
  if (status != QUZO_OK) return trace.Failed(step, status, "QUZO_OK != nResult");
  out->reset(built);
  trace.Ok(step);
  return QUZO_OK;
}

// The encrypted digest's elements in the form `form` (PKCS7Signature.h).
QUZO_RESULT SignatureNodes(const KernelTrace& trace, std::span<const uint8_t> signature, unsigned long form,
                           NodePtr* first, NodePtr* second) {
  // The RSA form takes the signature bytes as OCTET STRING contents at any length, with no SM2
  // size check.
  if (form == PKCS7_SIGNATURE_OCTET_STRING) {
    *first = NewLeaf(kTagOctetString, signature);
    trace.Ok("new NodeEx(RSA PKCS#1)");
    return QUZO_OK;
  }
  // An unknown form is logged in hexadecimal before it is refused. Example: 0x300 is logged as
  // "0x0300".
  if (form != PKCS7_SIGNATURE_SM2_INTEGERS && form != PKCS7_SIGNATURE_SM2_Q1 &&
      form != PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING) {
    char line[64];
    std::snprintf(line, sizeof(line), "fSignatureEncodedType = 0x%04lx", form);
    TraceInfo(line);
    return trace.Failed("Invalid signature type.", QUZO_E_INVALIDARG, "true");
  }
  // All three SM2 forms split a raw r || s pair, so they need exactly SM2_RAW_RS_SIZE bytes.
  if (signature.size() != static_cast<size_t>(SM2_RAW_RS_SIZE)) {
    return trace.Failed("Check SM2 raw signature size", QUZO_E_INVALIDARG,
                        "SM2_RAW_RS_SIZE != nRawSignatureSize");
  }
  // r is the leading kHalfLen bytes and s the trailing kHalfLen bytes of the 64.
  const std::span<const uint8_t> r = signature.first(smkernel::sm2q1::kHalfLen);
  const std::span<const uint8_t> s = signature.last(smkernel::sm2q1::kHalfLen);
  // Only this form fills `second`. The other forms leave it empty, so that SignerInfo slot holds
  // no node.
  if (form == PKCS7_SIGNATURE_SM2_INTEGERS) {
    *first = smkernel::asn1::MinimalIntegerLeaf(r);
    *second = smkernel::asn1::MinimalIntegerLeaf(s);
    trace.Ok("new NodeEx(SM2 R/S)");
    return QUZO_OK;
  }
  // Form 0x200: the Q1 SEQUENCE becomes the encryptedDigest element itself.
  if (form == PKCS7_SIGNATURE_SM2_Q1) {
    NodeEx* built = nullptr;
    const QUZO_RESULT status = ConstructNode_SM2Q1(r.data(), static_cast<int>(r.size()), s.data(),
                                                   static_cast<int>(s.size()), &built);
    if (status != QUZO_OK) return trace.Failed("ConstructNode_SM2Q1", status, "QUZO_OK != nResult");
    first->reset(built);
    trace.Ok("ConstructNode_SM2Q1");
    return QUZO_OK;
  }
  // Form 0x400: the Q1 DER is wrapped as OCTET STRING contents. `owner` frees `der` on every
  // return, so the leaf keeps bytes of its own.
  u8* der = nullptr;
  int der_len = 0;
  const QUZO_RESULT status = Encode_SM2Q1(r.data(), static_cast<int>(r.size()), s.data(),
                                          static_cast<int>(s.size()), &der, &der_len);
  const std::unique_ptr<u8[]> owner(der);
  if (status != QUZO_OK) return trace.Failed("Encode_SM2Q1", status, "QUZO_OK != nResult");
  *first = NewLeaf(kTagOctetString, Span(der, der_len));
  trace.Ok("new NodeEx(SM2 OCTET STRING Q1)");
  return QUZO_OK;
}

// The size of `file`, which is left at offset 0. RFC 2315's content is
// written with a length the tree engine keeps in an int: larger files are
// refused rather than cut.
QUZO_RESULT MeasureSource(const KernelTrace& trace, FILE* file, int64_t* out_size) {
  // fseeko and ftello take off_t, so a file over 2 GiB can still be measured and refused, not
  // wrapped. The second seek runs before the size check, so a refused file is also left at offset
  // 0.
  if (fseeko(file, 0, SEEK_END) != 0) return trace.Failed("fseek", QUZO_E_READ_FAULT, "0 != nResult");
  const off_t size = ftello(file);
  if (size < 0) return trace.Failed("ftell", QUZO_E_READ_FAULT, "-1 == nFileSize");
  if (fseeko(file, 0, SEEK_SET) != 0) return trace.Failed("fseek", QUZO_E_READ_FAULT, "0 != nResult");
  if (size > INT32_MAX)
    return trace.Failed("Check source file size", QUZO_E_INVALIDARG, "nFileSize > INT_MAX");
  *out_size = static_cast<int64_t>(size);
  return QUZO_OK;
}

// The OCTET STRING of the attached content: a copy of the bytes, or a leaf
// that the writers fill from the whole file in chunks.
QUZO_RESULT ContentNode(const KernelTrace& trace, std::span<const uint8_t> data, bool from_data, FILE* file,
                        NodePtr* out) {
  // When bytes are given, the file is neither measured nor moved.
  if (from_data) {
    *out = NewLeaf(kTagOctetString, data);
    return QUZO_OK;
  }
  int64_t size = 0;
  const QUZO_RESULT status = MeasureSource(trace, file, &size);
  if (status != QUZO_OK) return status;
  // A file-backed leaf has no Value. The writers read FileLength bytes from File starting at
  // ValueStart 0. The leaf keeps the FILE pointer but does not own it, so the file must stay open
  // until the tree is written.
  NodePtr node(new NodeEx());
  node->Tag = kTagOctetString;
  node->File = file;
  node->ValueStart = 0;
  node->FileLength = size;
  node->ValueLength = size;
  node->HeldLength = size;
  *out = std::move(node);
  return QUZO_OK;
}

}  // namespace

QUZO_RESULT ConstructNode_IssuerAndSerialNumber(const u8* issuerDER, int issuerLen, const u8* serialDER,
                                                int serialLen, NodeEx** out) {
  const KernelTrace trace("ConstructNode_IssuerAndSerialNumber");
  // Each input must be exactly one DER element with the given leading tag. An issuer Name with
  // extra bytes after it, or a serial given as bare integer bytes without its 02 tag, is refused.
  if (issuerDER == nullptr || serialDER == nullptr || out == nullptr || issuerLen < 1 || serialLen < 1 ||
      !IsOneElement(Span(issuerDER, issuerLen), kTagSequence) ||
      !IsOneElement(Span(serialDER, serialLen), kTagInteger)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "pbyIssuer is not one Name || pbySerialNumber is not one INTEGER");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // Rather than parsing them into child nodes, the node holds both encodings back to back as its
    // contents. Example: a 12-byte issuer and 02 01 05 give 15 content bytes, written as 30 0F and
    // those bytes.
    NodePtr node(new NodeEx());
    node->Tag = kTagSequence;
    // Each length is at most INT32_MAX, so the size_t sum can't overflow.
    const size_t len = static_cast<size_t>(issuerLen) + static_cast<size_t>(serialLen);
    std::unique_ptr<u8[]> value(new u8[len]);
    std::memcpy(value.get(), issuerDER, static_cast<size_t>(issuerLen));
    std::memcpy(value.get() + issuerLen, serialDER, static_cast<size_t>(serialLen));
    node->Value = value.release();
    node->ValueLength = static_cast<int64_t>(len);
    node->HeldLength = static_cast<int64_t>(len);
    trace.Ok("new NodeEx(IssuerAndSerialNumber)");
    *out = node.release();
    return QUZO_OK;
  });
}

QUZO_RESULT ConstructNode_SignerInfo(int version, NodeEx* issuerAndSerialNumber, const char* digestOID,
                                     NodeEx* signedAttributes, const char* digestEncryptionOID,
                                     const u8* signature, int signatureLen,
                                     unsigned long fSignatureEncodedType, NodeEx* unsignedAttributes,
                                     NodeEx** out) {
  const KernelTrace trace("ConstructNode_SignerInfo");
  // IsSmallVersion keeps the version to a one-byte INTEGER value, 0 to 127.
  if (!IsSmallVersion(version) || issuerAndSerialNumber == nullptr || digestOID == nullptr ||
      digestEncryptionOID == nullptr || !IsBuffer(signature, signatureLen) || out == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pNodeIssuerAndSerialNumber || NULL == pszOID || NULL == pbySignature");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // Every node built here is made before any of the caller's nodes is joined. A failure in these
    // steps therefore frees only what was made here.
    NodePtr digest_algorithm;
    QUZO_RESULT status =
        AlgorithmNode(trace, digestOID, "Encode_AlgorithmIdentifier(digestAlgorithm)", &digest_algorithm);
    if (status != QUZO_OK) return status;
    NodePtr encryption_algorithm;
    status = AlgorithmNode(trace, digestEncryptionOID,
                           "Encode_AlgorithmIdentifier(digestEncryptionAlgorithm)", &encryption_algorithm);
    if (status != QUZO_OK) return status;
    NodePtr first;
    NodePtr second;
    status = SignatureNodes(trace, Span(signature, signatureLen), fSignatureEncodedType, &first, &second);
    if (status != QUZO_OK) return status;

    // The children are added in SignerInfo order: version, issuerAndSerialNumber, digestAlgorithm,
    // signed attributes, digestEncryptionAlgorithm, the one or two signature elements, and the
    // unsigned attributes.
    NodePtr signer = NewConstructed(kTagSequence, 8);
    signer->AddChild(VersionLeaf(version).release());
    signer->AddChild(issuerAndSerialNumber);
    signer->AddChild(digest_algorithm.release());
    signer->AddChild(signedAttributes);
    signer->AddChild(encryption_algorithm.release());
    signer->AddChild(first.release());
    signer->AddChild(second.release());
    signer->AddChild(unsignedAttributes);
    // LengthsValid checks the joined tree's lengths. This can only be done once the caller's nodes
    // are in place.
    if (!smkernel::asn1::LengthsValid(*signer)) {
      // Give the caller's nodes back before the SignerInfo goes.
      for (NodeEx*& child : signer->vetNodes) {
        // A detached node has its slot nulled and its Parent cleared, so deleting `signer` frees
        // only the nodes made here.
        if (child == issuerAndSerialNumber || child == signedAttributes || child == unsignedAttributes) {
          child->Parent = nullptr;
          child = nullptr;
        }
      }
      return trace.Failed("new NodeEx(SM2P7SignerInfo)", QUZO_E_INVALIDARG, "ValueLength < 0");
    }
    trace.Ok("new NodeEx(SM2P7SignerInfo)");
    *out = signer.release();
    return QUZO_OK;
  });
}

QUZO_RESULT ConstructNode_SignedData(int version, const char* digestOID, const char* dataOID,
                                     const u8* sourceData, int sourceDataLen, FILE* sourceFile, bool attached,
                                     const u8* cert, int certLen, NodeEx* signerInfos, NodeEx** out) {
  const KernelTrace trace("ConstructNode_SignedData");
  // IsBuffer checks sourceData against its length; the certificate may not be empty.
  if (!IsSmallVersion(version) || digestOID == nullptr || dataOID == nullptr ||
      !IsBuffer(sourceData, sourceDataLen) || cert == nullptr || certLen < 1 || signerInfos == nullptr ||
      out == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pszOID || NULL == pbyCert || NULL == pNodeSignerInfos || nLength < 0");
  }
  // Only DER is accepted here. A PEM certificate must already have been converted by
  // Encode_PKCS7Signature.
  if (!IsOneElement(Span(cert, certLen), kTagSequence)) {
    return trace.Failed("Check certificate", QUZO_E_INVALIDARG, "pbyCert is not one DER certificate");
  }
  // Detached data needs no source, so both sources may be NULL when `attached` is false.
  if (attached && sourceData == nullptr && sourceFile == nullptr) {
    return trace.Failed("Check source data or file is not NUL", QUZO_E_FAIL,
                        "NULL == pbySourceData && NULL == fpSourceFile");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodePtr digest_algorithm;
    QUZO_RESULT status =
        AlgorithmNode(trace, digestOID, "ConstructNode_ObjectIdentifier(digestAlgorithm)", &digest_algorithm);
    if (status != QUZO_OK) return status;
    // digestAlgorithms is a SET holding the one digest AlgorithmIdentifier.
    NodePtr digest_algorithms = NewConstructed(kTagSet, 1);
    digest_algorithms->AddChild(digest_algorithm.release());

    NodeEx* built = nullptr;
    status = ConstructNode_ObjectIdentifier(dataOID, &built);
    if (status != QUZO_OK)
      return trace.Failed("ConstructNode_ObjectIdentifier", status, "QUZO_OK != nResult");
    NodePtr data_type(built);
    NodePtr content_info = NewConstructed(kTagSequence, 2);
    content_info->AddChild(data_type.release());
    // Without `attached`, contentInfo holds only the data type. With it, the content sits in an
    // explicit [0] around the OCTET STRING.
    if (attached) {
      NodePtr content;
      status =
          ContentNode(trace, Span(sourceData, sourceDataLen), sourceData != nullptr, sourceFile, &content);
      if (status != QUZO_OK) return status;
      NodePtr explicit_content = NewConstructed(kTagContext0, 1);
      explicit_content->AddChild(content.release());
      trace.Ok("new NodeEx(contentInfoContext)");
      content_info->AddChild(explicit_content.release());
    }
    // The certificate's DER becomes the contents of the [0] certificates element as it is.
    NodePtr certificates = NewLeaf(kTagContext0, Span(cert, certLen));
    trace.Ok("new NodeEx(contextCert)");

    NodePtr signed_data = NewConstructed(kTagSequence, 5);
    signed_data->AddChild(VersionLeaf(version).release());
    signed_data->AddChild(digest_algorithms.release());
    signed_data->AddChild(content_info.release());
    signed_data->AddChild(certificates.release());
    // Negative lengths are refused before signerInfos is joined, so that failure leaves it with
    // the caller.
    if (signerInfos->ValueLength < 0 || signerInfos->HeldLength < 0) {
      return trace.Failed("new NodeEx(SignedData)", QUZO_E_INVALIDARG, "ValueLength < 0");
    }
    signed_data->AddChild(signerInfos);
    // If the joined tree's lengths are too large, the last slot is nulled and Parent cleared so
    // that signed_data's deletion spares signerInfos, which stays the caller's.
    if (!smkernel::asn1::LengthsValid(*signed_data)) {
      signed_data->vetNodes.back() = nullptr;
      signerInfos->Parent = nullptr;
      return trace.Failed("new NodeEx(SignedData)", QUZO_E_INVALIDARG, "ValueLength < 0");
    }
    trace.Ok("new NodeEx(SignedData)");
    *out = signed_data.release();
    return QUZO_OK;
  });
}
