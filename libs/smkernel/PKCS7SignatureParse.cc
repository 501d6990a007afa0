// The signed data's readers: one walk over the parsed tree and one set of
// reads over the engine's Source contract, so that a buffer and a FILE give
// the same pieces and refuse the same inputs (the FILE reader, which hands
// out the content's place instead of a copy, also refuses a detached
// signature and content in several pieces).
//
// Beyond the element positions RFC 2315 §9.1 and §9.2 give:
// - nothing may follow the signed data;
// - attached content is the value of the OCTET STRING in content [0]; BER
//   may split it into a constructed OCTET STRING of primitive ones, which the
//   memory reader joins;
// - r and s must be non-negative INTEGERs of 28 to 32 octets, or 33 with a
//   0x00 sign octet; an OCTET STRING signature is read by the outer content
//   type, compared whole;
// - a piece larger than MAX_ASN1_DATA_MEMORY_SIZE is refused before it is
//   read, so that a hostile file can't make the reader allocate gigabytes;
//   the memory reader's content is bounded by the caller's buffer instead.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "libs/smkernel/ASN1EngineSource.h"
#include "libs/smkernel/ASN1IdentifierText.h"
#include "libs/smkernel/ASN1TreeReaders.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "libs/smkernel/SM2Q1Coder.h"
#include "libs/smkernel/SM2Q1Internal.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::Child;
using smkernel::asn1::HandOut;
using smkernel::asn1::IdentifierSteps;
using smkernel::asn1::IdentifierText;
using smkernel::asn1::NumChildren;
using smkernel::asn1::Piece;
using smkernel::asn1::Source;
using smkernel::asn1::View;
using smkernel::sm2q1::kHalfLen;

using smkernel::der::kTagConstructedOctetString;
using smkernel::der::kTagContext0;
using smkernel::der::kTagContext1;
using smkernel::der::kTagInteger;
using smkernel::der::kTagOctetString;
using smkernel::der::kTagSequence;
using smkernel::der::kTagSet;

// r and s shorter than this are refused: a 256-bit number has fewer octets
// with a chance of 2^-32.
constexpr int64_t kMinHalfLen = 28;
// Serial numbers are compared only up to this length (RFC 5280 §4.1.2.2
// allows 20 octets).
constexpr int64_t kMaxSerialLen = 1024;

// The contents of signedData (1.2.840.113549.1.7.2) and of the SM
// sm-pkcs7-signedData (1.2.156.10197.6.1.4.2.2, GM/T 0010).
constexpr uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr uint8_t kSmSignedDataOid[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x02};

constexpr IdentifierSteps kDigestSteps = {"d2i_ASN1_OBJECT(DigestAlgOid)", "NULL == pstDigestAlgOid",
                                          "OBJ_obj2txt(1)", "OBJ_obj2txt(2)", "0 == nDigestAlgOidLength"};
constexpr IdentifierSteps kDigestEncryptionSteps = {"d2i_ASN1_OBJECT(DigestEncryptionAlgOid)",
                                                    "NULL == pstDigestEncryptionAlgOid", "OBJ_obj2txt(3)",
                                                    "OBJ_obj2txt(4)", "0 == nDigestEncryptionAlgOidLength"};

enum class Reader : uint8_t { kMemory, kFile };

int64_t TlvStart(const NodeEx& node) { return node.ValueStart - node.LengthOctets - 1; }

// Reads `len` bytes at `offset` into a new buffer.
[[nodiscard]] bool ReadRange(Source& source, int64_t offset, int64_t len, Piece* out) {
  return smkernel::asn1::ReadRange(source, offset, len, MAX_ASN1_DATA_MEMORY_SIZE, 0, true, out);
}

// An element's contents (without the end-of-contents octets of an
// indefinite length), and an element whole.
[[nodiscard]] bool ReadContents(Source& source, const NodeEx& node, Piece* out) {
  return ReadRange(source, node.ValueStart, node.ContentLength(), out);
}
[[nodiscard]] bool ReadWhole(Source& source, const NodeEx& node, Piece* out) {
  return ReadRange(source, TlvStart(node), node.TotalLength, out);
}

bool SameBytes(const Piece& piece, std::span<const uint8_t> bytes) {
  return piece.len == static_cast<int>(bytes.size()) &&
         (bytes.empty() || std::memcmp(piece.bytes.get(), bytes.data(), bytes.size()) == 0);
}

// A piece is wanted when its buffer or its length is asked for: a length
// given alone receives the piece's true length.
template <typename T>
bool Wanted(T** buffer, const int* len) {
  return buffer != nullptr || len != nullptr;
}

// Where the caller wants the pieces; NULL pointers are not wanted.
struct Outputs {
  u8** cert;
  int* cert_len;
  u8** signature;
  int* signature_len;
  u8** content;  // memory reader
  int* content_len;
  long long* content_offset;  // FILE reader
  char** digest_oid;
  int* digest_oid_len;
  char** encryption_oid;
  int* encryption_oid_len;
  u8** signed_attributes;
  int* signed_attributes_len;
  u8** unsigned_attributes;
  int* unsigned_attributes_len;

  // A buffer without its length could not be used.
  bool Consistent() const {
    return (cert == nullptr || cert_len != nullptr) && (signature == nullptr || signature_len != nullptr) &&
           (content == nullptr || content_len != nullptr) &&
           (digest_oid == nullptr || digest_oid_len != nullptr) &&
           (encryption_oid == nullptr || encryption_oid_len != nullptr) &&
           (signed_attributes == nullptr || signed_attributes_len != nullptr) &&
           (unsigned_attributes == nullptr || unsigned_attributes_len != nullptr);
  }
};

// The pieces of checked signed data, held until they are handed out.
struct Parsed {
  Piece cert, signature, content, signed_attributes, unsigned_attributes;
  IdentifierText digest_oid, encryption_oid;
  int64_t content_offset = 0;
};

void HandOutAll(Parsed parsed, const Outputs& outputs) {
  HandOut(std::move(parsed.cert.bytes), parsed.cert.len, outputs.cert, outputs.cert_len);
  HandOut(std::move(parsed.signature.bytes), parsed.signature.len, outputs.signature, outputs.signature_len);
  HandOut(std::move(parsed.content.bytes), parsed.content.len, outputs.content, outputs.content_len);
  if (outputs.content_offset != nullptr) *outputs.content_offset = parsed.content_offset;
  HandOut(std::move(parsed.digest_oid.text), parsed.digest_oid.len, outputs.digest_oid,
          outputs.digest_oid_len);
  HandOut(std::move(parsed.encryption_oid.text), parsed.encryption_oid.len, outputs.encryption_oid,
          outputs.encryption_oid_len);
  HandOut(std::move(parsed.signed_attributes.bytes), parsed.signed_attributes.len, outputs.signed_attributes,
          outputs.signed_attributes_len);
  HandOut(std::move(parsed.unsigned_attributes.bytes), parsed.unsigned_attributes.len,
          outputs.unsigned_attributes, outputs.unsigned_attributes_len);
}

// The pieces attached content is in: the OCTET STRING's value, or the values
// of the primitive OCTET STRINGs a constructed one (BER) holds. Empty when a
// piece is something else.
std::vector<const NodeEx*> ContentPieces(const NodeEx& element) {
  if (element.Tag != kTagConstructedOctetString || element.vetNodes.empty()) return {&element};
  std::vector<const NodeEx*> pieces;
  for (const NodeEx* piece : element.vetNodes) {
    if (piece->Tag != kTagOctetString) return {};
    pieces.push_back(piece);
  }
  return pieces;
}

// Attached content (RFC 2315 §7: content [0] EXPLICIT), read as the reader
// hands it out.
QUZO_RESULT ReadContent(const KernelTrace& trace, Source& source, const NodeEx& content_info, Reader reader,
                        const Outputs& outputs, Parsed* parsed) {
  const NodeEx& explicit_content = Child(content_info, 1);
  if (NumChildren(explicit_content) < 1) return trace.Failed("Check PKCS#7 nodes", QUZO_E_BAD_PKCS7, "true");
  const NodeEx* element = &Child(explicit_content, 0);
  if (NumChildren(*element) == 1) element = &Child(*element, 0);
  const std::vector<const NodeEx*> pieces = ContentPieces(*element);
  if (pieces.empty() || (reader == Reader::kFile && pieces.size() != 1)) {
    return trace.Failed("Check PKCS#7 content nodes", QUZO_E_BAD_PKCS7, "true");
  }
  if (reader == Reader::kFile) {
    const int64_t len = pieces[0]->ContentLength();
    if (len < 0 || len > INT32_MAX)
      return trace.Failed("Check PKCS#7 content nodes", QUZO_E_BAD_PKCS7, "true");
    parsed->content_offset = pieces[0]->ValueStart;
    parsed->content.len = static_cast<int>(len);
    return QUZO_OK;
  }
  // The pieces lie in the caller's buffer, one after the other: their copy
  // is never larger than it.
  if (Wanted(outputs.content, outputs.content_len) &&
      !smkernel::asn1::ReadJoined(source, pieces, INT32_MAX, &parsed->content)) {
    return trace.Failed("Check PKCS#7 content nodes", QUZO_E_BAD_PKCS7, "nContentLength > limit");
  }
  return QUZO_OK;
}

// The serialNumber's contents of a certificate's tbsCertificate (RFC 5280
// §4.1: version [0], then serialNumber); nothing when it has no such element.
bool CertificateSerial(Source& source, const NodeEx& certificate, Piece* out) {
  if (NumChildren(certificate) < 1 || NumChildren(Child(certificate, 0)) < 2) return false;
  const NodeEx& serial = Child(Child(certificate, 0), 1);
  return serial.ContentLength() <= kMaxSerialLen && ReadContents(source, serial, out);
}

// The signer's certificate from certificates [0]: the only one, or the first
// whose serial number is the signer's (RFC 2315 §9.2, version 1: the signer
// is named by issuer and serial number). No match is no certificate.
QUZO_RESULT ReadCertificate(const KernelTrace& trace, Source& source, const NodeEx& certificates,
                            const NodeEx& signer, bool wanted, Piece* out) {
  if (NumChildren(certificates) == 1) {
    if (wanted && !ReadContents(source, certificates, out)) {
      return trace.Failed("Read certificate", QUZO_E_BAD_PKCS7, "nCertLength > limit");
    }
    return QUZO_OK;
  }
  const NodeEx& version = Child(signer, 0);
  Piece version_octets;
  if (version.Tag != kTagInteger || version.LengthOctets != 1 || version.ContentLength() != 1 ||
      !ReadContents(source, version, &version_octets) || version_octets.bytes[0] != 1) {
    return trace.Failed("Check PKCS#7 'signerInfo/version' node", QUZO_E_BAD_PKCS7, "true");
  }
  const NodeEx& issuer_and_serial = Child(signer, 1);
  Piece signer_serial;
  if (NumChildren(issuer_and_serial) < 2 || Child(issuer_and_serial, 1).ContentLength() > kMaxSerialLen ||
      !ReadContents(source, Child(issuer_and_serial, 1), &signer_serial)) {
    return trace.Failed("Check PKCS#7 'signerInfo/issuerAndSerialNumber' node", QUZO_E_BAD_PKCS7, "true");
  }
  for (const NodeEx* certificate : certificates.vetNodes) {
    Piece serial;
    if (!CertificateSerial(source, *certificate, &serial)) continue;
    if (!SameBytes(serial, View(signer_serial))) continue;
    if (wanted && !ReadWhole(source, *certificate, out)) {
      return trace.Failed("Read certificate", QUZO_E_BAD_PKCS7, "nCertLength > limit");
    }
    return QUZO_OK;
  }
  return QUZO_OK;
}

// r and s from two INTEGER elements into 64 bytes r || s.
QUZO_RESULT ReadHalves(const KernelTrace& trace, Source& source, const NodeEx& r, const NodeEx& s,
                       const char* size_reason, Piece* out) {
  if (r.ContentLength() < kMinHalfLen || s.ContentLength() < kMinHalfLen) {
    return trace.Failed("Check R/S size >= 28", QUZO_E_BAD_PKCS7, size_reason);
  }
  Piece r_octets;
  Piece s_octets;
  Piece rs;
  rs.len = SM2_RAW_RS_SIZE;
  rs.bytes.reset(new u8[SM2_RAW_RS_SIZE]());
  const std::span<uint8_t, 2 * kHalfLen> halves(rs.bytes.get(), 2 * kHalfLen);
  if (r.Tag != kTagInteger || s.Tag != kTagInteger ||
      r.ContentLength() > static_cast<int64_t>(kHalfLen) + 1 ||
      s.ContentLength() > static_cast<int64_t>(kHalfLen) + 1 || !ReadContents(source, r, &r_octets) ||
      !ReadContents(source, s, &s_octets) ||
      !smkernel::sm2q1::PlaceHalf(View(r_octets), halves.first<kHalfLen>()) ||
      !smkernel::sm2q1::PlaceHalf(View(s_octets), halves.last<kHalfLen>())) {
    return trace.Failed("Check PKCS#7 'signature' nodes", QUZO_E_BAD_PKCS7, "R/S is no INTEGER of 32 octets");
  }
  *out = std::move(rs);
  return QUZO_OK;
}

// The signature by the encrypted digest's form (PKCS7Signature.h).
QUZO_RESULT ReadSignature(const KernelTrace& trace, Source& source, const NodeEx& root, const NodeEx& signer,
                          size_t digest_index, Reader reader, Piece* out) {
  const char* size_reason = reader == Reader::kMemory
                                ? "(nRawSingatureRSize < 28 || nRawSingatureSSize < 28)"
                                : "(ValueLen_RawSingatureR < 28 || ValueLen_RawSingatureS < 28)";
  const NodeEx& digest = Child(signer, digest_index);
  if (digest.Tag == kTagSequence) {
    if (NumChildren(digest) != 2)
      return trace.Failed("Check PKCS#7 'signature' nodes", QUZO_E_BAD_PKCS7, "true");
    return ReadHalves(trace, source, Child(digest, 0), Child(digest, 1), size_reason, out);
  }
  if (digest.Tag == kTagInteger) {
    if (NumChildren(signer) != digest_index + 2 || Child(signer, digest_index + 1).Tag != kTagInteger) {
      return trace.Failed("Check PKCS#7 'signature' nodes", QUZO_E_BAD_PKCS7, "true");
    }
    return ReadHalves(trace, source, digest, Child(signer, digest_index + 1), size_reason, out);
  }
  if (digest.Tag != kTagOctetString) {
    return trace.Failed("Check PKCS#7 'signature' nodes", QUZO_E_BAD_PKCS7, "true");
  }
  Piece content_type;
  const NodeEx& type_node = Child(root, 0);
  if (type_node.ContentLength() > static_cast<int64_t>(sizeof(kSmSignedDataOid)) ||
      !ReadContents(source, type_node, &content_type)) {
    return trace.Failed("Check PKCS#7 'contentType' nodes", QUZO_E_BAD_PKCS7, "true");
  }
  if (SameBytes(content_type, kSignedDataOid)) {
    if (!ReadContents(source, digest, out)) {
      return trace.Failed("Read signature", QUZO_E_BAD_PKCS7, "nSignatureLength > limit");
    }
    return QUZO_OK;
  }
  if (!SameBytes(content_type, kSmSignedDataOid)) {
    return trace.Failed("Check PKCS#7 'contentType' nodes", QUZO_E_BAD_PKCS7, "true");
  }
  // Decode_SM2Q1 refuses these sizes before it reads a byte; they are not
  // read here either, and the refusal is traced as Decode_SM2Q1 traces it.
  if (digest.ContentLength() < SM2_Q1_MIN_SIZE || digest.ContentLength() > SM2_Q1_MAX_SIZE) {
    const KernelTrace decoder("Decode_SM2Q1");
    const QUZO_RESULT refused = decoder.Failed("Invalid SM2 Q1 signature size.", QUZO_E_FAIL, "true");
    return trace.Failed("Decode_SM2Q1", refused, "QUZO_OK != nResult");
  }
  Piece q1;
  if (!ReadContents(source, digest, &q1)) {
    return trace.Failed("Decode_SM2Q1", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  u8* rs = nullptr;
  int rs_len = 0;
  const QUZO_RESULT status = Decode_SM2Q1(q1.bytes.get(), q1.len, &rs, &rs_len);
  out->bytes.reset(rs);
  out->len = rs_len;
  if (status != QUZO_OK) return trace.Failed("Decode_SM2Q1", status, "QUZO_OK != nResult");
  return QUZO_OK;
}

// Checks the parsed signed data under `root` and reads the pieces `outputs`
// asks for into *out.
QUZO_RESULT ParseSignedData(const KernelTrace& trace, Source& source, const NodeEx& root, Reader reader,
                            const Outputs& outputs, Parsed* out) {
  // The signed data runs to the end of its source; the FILE reader's may
  // start after other data.
  if (NumChildren(root) < 2 || TlvStart(root) + root.TotalLength != static_cast<int64_t>(source.size())) {
    return trace.Failed("Check PKCS#7 nodes", QUZO_E_BAD_PKCS7, "true");
  }
  const NodeEx& explicit_content = Child(root, 1);
  if (NumChildren(explicit_content) < 1) {
    return trace.Failed("Check PKCS#7 'content [0]' nodes", QUZO_E_BAD_PKCS7, "true");
  }
  const NodeEx& signed_data = Child(explicit_content, 0);
  if (NumChildren(signed_data) < 5) {
    return trace.Failed("Check PKCS#7 'signedData' nodes", QUZO_E_BAD_PKCS7, "true");
  }
  Parsed parsed;
  const NodeEx& content_info = Child(signed_data, 2);
  if (NumChildren(content_info) < 2) {
    if (reader == Reader::kFile) {
      return trace.Failed("Check PKCS#7 signature attached source data", QUZO_E_BAD_PKCS7, "true");
    }
    TraceInfo("It's a PKCS#7 detached signature");
  } else {
    if (reader == Reader::kMemory) TraceInfo("It's a PKCS#7 attached signature");
    const QUZO_RESULT status = ReadContent(trace, source, content_info, reader, outputs, &parsed);
    if (status != QUZO_OK) return status;
  }

  const NodeEx& signer_infos = Child(signed_data, NumChildren(signed_data) - 1);
  if (signer_infos.Tag != kTagSet || NumChildren(signer_infos) < 1) {
    return trace.Failed("Check PKCS#7 'signerInfos' nodes", QUZO_E_BAD_PKCS7, "true");
  }
  const NodeEx& signer = Child(signer_infos, 0);
  if (NumChildren(signer) < 5)
    return trace.Failed("Check PKCS#7 'signerInfo' nodes", QUZO_E_BAD_PKCS7, "true");

  const NodeEx& certificates = Child(signed_data, 3);
  if (certificates.Tag == kTagContext0) {
    const QUZO_RESULT status = ReadCertificate(trace, source, certificates, signer,
                                               Wanted(outputs.cert, outputs.cert_len), &parsed.cert);
    if (status != QUZO_OK) return status;
  }

  // version, issuerAndSerialNumber, digestAlgorithm, [0] signed attributes,
  // digestEncryptionAlgorithm, encryptedDigest, [1] unsigned attributes.
  const bool has_signed = NumChildren(signer) >= 6 && Child(signer, 3).Tag == kTagContext0;
  const size_t encryption_index = has_signed ? 4 : 3;
  const size_t digest_index = encryption_index + 1;
  if (has_signed && Wanted(outputs.signed_attributes, outputs.signed_attributes_len) &&
      !ReadWhole(source, Child(signer, 3), &parsed.signed_attributes)) {
    return trace.Failed("Read signed attributes", QUZO_E_BAD_PKCS7, "nLength > limit");
  }
  if (NumChildren(signer) == digest_index + 2 && Child(signer, digest_index + 1).Tag == kTagContext1 &&
      Wanted(outputs.unsigned_attributes, outputs.unsigned_attributes_len) &&
      !ReadWhole(source, Child(signer, digest_index + 1), &parsed.unsigned_attributes)) {
    return trace.Failed("Read unsigned attributes", QUZO_E_BAD_PKCS7, "nLength > limit");
  }
  if (Wanted(outputs.digest_oid, outputs.digest_oid_len)) {
    const NodeEx& algorithm = Child(signer, 2);
    if (NumChildren(algorithm) < 1)
      return trace.Failed(kDigestSteps.d2i_step, QUZO_E_FAIL, kDigestSteps.d2i_reason);
    const QUZO_RESULT status = smkernel::asn1::ReadIdentifierText(trace, source, Child(algorithm, 0),
                                                                  kDigestSteps, &parsed.digest_oid);
    if (status != QUZO_OK) return status;
  }
  if (Wanted(outputs.encryption_oid, outputs.encryption_oid_len)) {
    const NodeEx& algorithm = Child(signer, encryption_index);
    if (NumChildren(algorithm) < 1) {
      return trace.Failed(kDigestEncryptionSteps.d2i_step, QUZO_E_FAIL, kDigestEncryptionSteps.d2i_reason);
    }
    const QUZO_RESULT status = smkernel::asn1::ReadIdentifierText(
        trace, source, Child(algorithm, 0), kDigestEncryptionSteps, &parsed.encryption_oid);
    if (status != QUZO_OK) return status;
  }
  const QUZO_RESULT status =
      ReadSignature(trace, source, root, signer, digest_index, reader, &parsed.signature);
  if (status != QUZO_OK) return status;
  trace.Ok("Check PKCS#7 nodes");
  *out = std::move(parsed);
  return QUZO_OK;
}

}  // namespace

QUZO_RESULT ParsePKCS7Signature(const u8* der, int derLen, u8** cert, int* certLen, u8** signature,
                                int* signatureLen, u8** content, int* contentLen, char** digestOID,
                                int* digestOIDLen, char** digestEncryptionOID, int* digestEncryptionOIDLen,
                                u8** signedAttributes, int* signedAttributesLen, u8** unsignedAttributes,
                                int* unsignedAttributesLen) {
  const KernelTrace trace("ParsePKCS7Signature");
  const Outputs outputs{cert,
                        certLen,
                        signature,
                        signatureLen,
                        content,
                        contentLen,
                        nullptr,
                        digestOID,
                        digestOIDLen,
                        digestEncryptionOID,
                        digestEncryptionOIDLen,
                        signedAttributes,
                        signedAttributesLen,
                        unsignedAttributes,
                        unsignedAttributesLen};
  if (der == nullptr || derLen < 1 || !outputs.Consistent()) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbyPKCS7Signature || nPKCS7SignatureLength < 1 || output without its length");
  }
  Parsed parsed;
  const QUZO_RESULT result = smkernel::asn1::WalkMemoryTree(
      trace, std::span<const uint8_t>(der, static_cast<size_t>(derLen)),
      "QUZO_OK != nResult || NULL == pPKCS7", [&](Source& source, const NodeEx& tree) {
        return ParseSignedData(trace, source, tree, Reader::kMemory, outputs, &parsed);
      });
  if (result == QUZO_OK) HandOutAll(std::move(parsed), outputs);
  return result;
}

QUZO_RESULT ParsePKCS7AttachedSignatureFile(FILE* file, u8** cert, int* certLen, u8** signature,
                                            int* signatureLen, long long* contentOffset, int* contentLen,
                                            char** digestOID, int* digestOIDLen, char** digestEncryptionOID,
                                            int* digestEncryptionOIDLen, u8** signedAttributes,
                                            int* signedAttributesLen, u8** unsignedAttributes,
                                            int* unsignedAttributesLen) {
  const KernelTrace trace("ParsePKCS7AttachedSignatureFile");
  const Outputs outputs{cert,
                        certLen,
                        signature,
                        signatureLen,
                        nullptr,
                        contentLen,
                        contentOffset,
                        digestOID,
                        digestOIDLen,
                        digestEncryptionOID,
                        digestEncryptionOIDLen,
                        signedAttributes,
                        signedAttributesLen,
                        unsignedAttributes,
                        unsignedAttributesLen};
  if (file == nullptr || !outputs.Consistent()) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpPKCS7Signature || output without its length");
  }
  Parsed parsed;
  const QUZO_RESULT result = smkernel::asn1::WalkFileTree(
      trace, file, "QUZO_OK != nResult || NULL == pPKCS7",
      [&](Source& source, const NodeEx& tree) {
        return ParseSignedData(trace, source, tree, Reader::kFile, outputs, &parsed);
      },
      smkernel::asn1::FileRoot::kStreamPosition);
  // The pieces are handed out only once the stream is back where it was.
  if (result == QUZO_OK) HandOutAll(std::move(parsed), outputs);
  return result;
}
