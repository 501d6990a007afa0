// The envelope's decoders: one shape walk over the parsed tree and one set
// of readers over the engine's Source contract, so that a buffer and a FILE
// give the same pieces and refuse the same inputs.
//
// Beyond the element counts of the envelope's shape (CMSEnvelopeOperations.h):
// - the ciphertext is the encryptedContent's value, or the values of its
//   direct children in order, each of which must be an OCTET STRING: the
//   package's streaming writer emits A0 80 { 04 .. 04 .. } 00 00 (RFC 5652
//   §6.1 allows any BER of the OCTET STRING). Deeper nesting is refused.
// - identifiers are read as whole TLVs from their own nodes, long-form
//   length octets included;
// - rid, key and IV are capped at MAX_ENVELOPE_PIECE_SIZE before anything is
//   allocated;
// - bytes after the envelope are not looked at (a trailing newline in a
//   file, a buffer passed at its full capacity), as the tree engine leaves
//   them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "libs/smkernel/ASN1EngineSource.h"
#include "libs/smkernel/ASN1IdentifierText.h"
#include "libs/smkernel/ASN1TreeReaders.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::Child;
using smkernel::asn1::HandOut;
using smkernel::asn1::NumChildren;
using smkernel::asn1::Piece;
using smkernel::asn1::Source;

using smkernel::der::kTagOctetString;

// The elements of an envelope whose shape has been checked.
struct EnvelopeNodes {
  const NodeEx* rid = nullptr;
  const NodeEx* key_algorithm = nullptr;  // the identifier element
  const NodeEx* encrypted_key = nullptr;
  const NodeEx* content_algorithm = nullptr;  // the identifier element
  const NodeEx* parameters = nullptr;
  const NodeEx* content = nullptr;
};

// The contents' length of a childless element: its value without the
// end-of-contents octets of an indefinite length.
int64_t ContentsLen(const NodeEx& node) { return node.ContentLength(); }

// The envelope's elements, or nothing when the tree has another shape.
std::optional<EnvelopeNodes> FindEnvelopeNodes(const NodeEx& root) {
  if (NumChildren(root) != 2) return std::nullopt;
  const NodeEx& explicit_content = Child(root, 1);
  if (NumChildren(explicit_content) != 1) return std::nullopt;
  const NodeEx& enveloped = Child(explicit_content, 0);
  if (NumChildren(enveloped) != 3) return std::nullopt;
  const NodeEx& recipient_infos = Child(enveloped, 1);
  if (NumChildren(recipient_infos) != 1) return std::nullopt;
  const NodeEx& recipient = Child(recipient_infos, 0);
  if (NumChildren(recipient) != 4) return std::nullopt;
  const NodeEx& key_algorithm = Child(recipient, 2);
  if (NumChildren(Child(recipient, 1)) != 0 || NumChildren(key_algorithm) != 2 ||
      NumChildren(Child(key_algorithm, 0)) != 0 || NumChildren(Child(recipient, 3)) != 0) {
    return std::nullopt;
  }
  const NodeEx& content_info = Child(enveloped, 2);
  if (NumChildren(content_info) != 3) return std::nullopt;
  const NodeEx& content_algorithm = Child(content_info, 1);
  if (NumChildren(content_algorithm) != 2 || NumChildren(Child(content_algorithm, 0)) != 0 ||
      NumChildren(Child(content_algorithm, 1)) != 0) {
    return std::nullopt;
  }
  const NodeEx& content = Child(content_info, 2);
  for (const NodeEx* chunk : content.vetNodes) {
    // An OCTET STRING is always a leaf of the tree (primitive, definite).
    if (chunk->Tag != kTagOctetString) return std::nullopt;
  }
  return EnvelopeNodes{&Child(recipient, 1),         &Child(key_algorithm, 0),     &Child(recipient, 3),
                       &Child(content_algorithm, 0), &Child(content_algorithm, 1), &content};
}

bool PiecesWithinLimit(const EnvelopeNodes& nodes) {
  for (const NodeEx* piece : {nodes.rid, nodes.encrypted_key, nodes.parameters}) {
    const int64_t len = ContentsLen(*piece);
    if (len < 0 || len > MAX_ENVELOPE_PIECE_SIZE) return false;
  }
  return true;
}

// Reads the contents of the childless element `node` into a new buffer;
// only their length unless `wanted`. An empty piece has no buffer.
[[nodiscard]] bool ReadPiece(Source& source, const NodeEx& node, bool wanted, Piece* out) {
  return smkernel::asn1::ReadRange(source, node.ValueStart, ContentsLen(node), INT32_MAX, 0, wanted, out);
}

// The ciphertext of the encryptedContent element: its contents, or those of
// its OCTET STRING children one after the other, with one zero byte after it.
[[nodiscard]] bool ReadContent(Source& source, const NodeEx& content, Piece* out) {
  const NodeEx* const whole = &content;
  const std::span<const NodeEx* const> parts = content.vetNodes.empty()
                                                   ? std::span<const NodeEx* const>(&whole, 1)
                                                   : std::span<const NodeEx* const>(content.vetNodes);
  return smkernel::asn1::ReadJoined(source, parts, INT32_MAX, out);
}

constexpr smkernel::asn1::IdentifierSteps kKeyEncryptionSteps = {
    "d2i_ASN1_OBJECT(KeyEncryptionAlg)", "NULL == pstKeyEncryptionAlgOid", "OBJ_obj2txt(1)", "OBJ_obj2txt(2)",
    "0 == nKeyEncryptionAlgOidLength"};
constexpr smkernel::asn1::IdentifierSteps kContentEncryptionSteps = {
    "d2i_ASN1_OBJECT(ContentEncryptionAlg)", "NULL == pstContentEncryptionAlgOid", "OBJ_obj2txt(1)",
    "OBJ_obj2txt(2)", "0 == nContentEncryptionAlgOidLength"};

// Where the caller wants the pieces; NULL pointers are not wanted.
struct Outputs {
  u8** rid;
  int* rid_len;
  u8** key;
  int* key_len;
  u8** content;  // memory form
  int* content_len;
  NodeEx** content_node;  // FILE form
  char** key_oid;
  int* key_oid_len;
  char** content_oid;
  int* content_oid_len;
  u8** iv;
  int* iv_len;

  // A buffer without its length could not be used.
  bool Consistent() const {
    return (rid == nullptr || rid_len != nullptr) && (key == nullptr || key_len != nullptr) &&
           (content == nullptr || content_len != nullptr) && (key_oid == nullptr || key_oid_len != nullptr) &&
           (content_oid == nullptr || content_oid_len != nullptr) && (iv == nullptr || iv_len != nullptr);
  }
};

// The pieces of a checked envelope, held until they are handed out.
struct Decoded {
  Piece rid, key, iv, content;
  smkernel::asn1::IdentifierText key_oid, content_oid;
  std::unique_ptr<NodeEx> content_node;
};

void HandOutAll(Decoded decoded, const Outputs& outputs) {
  HandOut(std::move(decoded.rid.bytes), decoded.rid.len, outputs.rid, outputs.rid_len);
  HandOut(std::move(decoded.key.bytes), decoded.key.len, outputs.key, outputs.key_len);
  HandOut(std::move(decoded.iv.bytes), decoded.iv.len, outputs.iv, outputs.iv_len);
  HandOut(std::move(decoded.key_oid.text), decoded.key_oid.len, outputs.key_oid, outputs.key_oid_len);
  HandOut(std::move(decoded.content_oid.text), decoded.content_oid.len, outputs.content_oid,
          outputs.content_oid_len);
  HandOut(std::move(decoded.content.bytes), decoded.content.len, outputs.content, outputs.content_len);
  if (outputs.content_node != nullptr) *outputs.content_node = decoded.content_node.release();
}

// Takes the encryptedContent element `content` (FindEnvelopeNodes'), with
// its children, out of its parent's list: the tree is released without it.
// Copying it instead would hold a second tree of up to
// MAX_ASN1_PARSED_NODES nodes while the first is alive.
std::unique_ptr<NodeEx> DetachContent(const NodeEx& content) {
  std::vector<NodeEx*>& siblings = content.Parent->vetNodes;
  const auto slot = std::find(siblings.begin(), siblings.end(), &content);
  std::unique_ptr<NodeEx> detached(*slot);
  *slot = nullptr;
  detached->Parent = nullptr;
  return detached;
}

// Checks the parsed envelope under `root` and reads the pieces `outputs`
// asks for into *out. The memory form reads the ciphertext; the FILE form
// (`outputs.content_node` may be set) takes its element out of the tree.
QUZO_RESULT DecodeEnvelope(const KernelTrace& trace, Source& source, NodeEx& root, const Outputs& outputs,
                           Decoded* out) {
  const std::optional<EnvelopeNodes> nodes = FindEnvelopeNodes(root);
  if (!nodes.has_value()) {
    return trace.Failed("Check CMS envelope nodes", QUZO_E_ENVELOPE_UNSUPPORTED, "true");
  }
  if (!PiecesWithinLimit(*nodes)) {
    return trace.Failed("Check CMS envelope nodes", QUZO_E_ENVELOPE_UNSUPPORTED,
                        "nLength > MAX_ENVELOPE_PIECE_SIZE");
  }
  trace.Ok("Check CMS envelope nodes");

  Decoded decoded;
  const bool want_content = outputs.content != nullptr || outputs.content_len != nullptr;
  if (!ReadPiece(source, *nodes->rid, outputs.rid != nullptr, &decoded.rid) ||
      !ReadPiece(source, *nodes->encrypted_key, outputs.key != nullptr, &decoded.key) ||
      !ReadPiece(source, *nodes->parameters, outputs.iv != nullptr, &decoded.iv) ||
      (want_content && !ReadContent(source, *nodes->content, &decoded.content))) {
    return trace.Failed("New memory", QUZO_E_READ_FAULT, "nRead != nToRead");
  }
  trace.Ok("New memory");

  QUZO_RESULT status = smkernel::asn1::ReadIdentifierText(trace, source, *nodes->key_algorithm,
                                                          kKeyEncryptionSteps, &decoded.key_oid);
  if (status != QUZO_OK) return status;
  status = smkernel::asn1::ReadIdentifierText(trace, source, *nodes->content_algorithm,
                                              kContentEncryptionSteps, &decoded.content_oid);
  if (status != QUZO_OK) return status;

  if (outputs.content_node != nullptr) decoded.content_node = DetachContent(*nodes->content);
  *out = std::move(decoded);
  return QUZO_OK;
}

}  // namespace

QUZO_RESULT Decode_CMSEnvelopeData(const u8* der, int derLength, u8** rid, int* ridLength, u8** encryptedKey,
                                   int* encryptedKeyLength, u8** encryptedContent,
                                   int* encryptedContentLength, char** keyEncryptionOid,
                                   int* keyEncryptionOidLength, char** contentEncryptionOid,
                                   int* contentEncryptionOidLength, u8** iv, int* ivLength) {
  const KernelTrace trace("Decode_CMSEnvelopeData");
  const Outputs outputs{rid,
                        ridLength,
                        encryptedKey,
                        encryptedKeyLength,
                        encryptedContent,
                        encryptedContentLength,
                        nullptr,
                        keyEncryptionOid,
                        keyEncryptionOidLength,
                        contentEncryptionOid,
                        contentEncryptionOidLength,
                        iv,
                        ivLength};
  if (der == nullptr || derLength < 1 || !outputs.Consistent()) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyCMSEnvelope || nCMSEnvelopeLength < 1 || output without its length");
  }
  Decoded decoded;
  const QUZO_RESULT result = smkernel::asn1::WalkMemoryTree(
      trace, std::span<const uint8_t>(der, static_cast<size_t>(derLength)),
      "QUZO_OK != nResult || NULL == pCMSEnvelope",
      [&](Source& source, NodeEx& tree) { return DecodeEnvelope(trace, source, tree, outputs, &decoded); });
  if (result == QUZO_OK) HandOutAll(std::move(decoded), outputs);
  return result;
}

QUZO_RESULT Decode_CMSEnvelopeFile(FILE* file, u8** rid, int* ridLength, u8** encryptedKey,
                                   int* encryptedKeyLength, NodeEx** encryptedContentNode,
                                   char** keyEncryptionOid, int* keyEncryptionOidLength,
                                   char** contentEncryptionOid, int* contentEncryptionOidLength, u8** iv,
                                   int* ivLength) {
  const KernelTrace trace("Decode_CMSEnvelopeFile");
  const Outputs outputs{rid,
                        ridLength,
                        encryptedKey,
                        encryptedKeyLength,
                        nullptr,
                        nullptr,
                        encryptedContentNode,
                        keyEncryptionOid,
                        keyEncryptionOidLength,
                        contentEncryptionOid,
                        contentEncryptionOidLength,
                        iv,
                        ivLength};
  if (file == nullptr || !outputs.Consistent()) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpCMSEnvelope || output without its length");
  }
  Decoded decoded;
  // The FILE decoder reports its parse under the memory decoder's step name.
  const QUZO_RESULT result = smkernel::asn1::WalkFileTree(
      trace, file, "QUZO_OK != nResult || NULL == pCMSEnvelope",
      [&](Source& source, NodeEx& tree) { return DecodeEnvelope(trace, source, tree, outputs, &decoded); },
      smkernel::asn1::FileRoot::kFileStart, "DecodeASN1MemoryEx");
  // The pieces are handed out only once the stream is back where it was.
  if (result == QUZO_OK) HandOutAll(std::move(decoded), outputs);
  return result;
}
