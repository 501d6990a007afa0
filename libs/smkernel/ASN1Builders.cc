// The CMS builders. Each node is held by a unique_ptr until a parent takes
// it, so a failure at any step releases everything built so far.
#include "libs/smkernel/ASN1Builders.h"

#include <cstring>
#include <memory>
#include <span>

#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/ObjectIdentifiers.h"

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
using smkernel::der::kTagContext0Primitive;
using smkernel::der::kTagObjectIdentifier;
using smkernel::der::kTagOctetString;
using smkernel::der::kTagSequence;

// Takes a new[] buffer from an encoder and makes it the value of a leaf.
NodePtr AdoptLeaf(u8 tag, u8* value, int len) {
  // The buffer is held before the node is allocated, so if new NodeEx throws std::bad_alloc the
  // encoder's bytes are released with delete[] instead of leaking. Only once the node exists does
  // ownership move into Value, which ~NodeEx releases.
  std::unique_ptr<u8[]> owner(value);
  NodePtr node(new NodeEx());
  node->Tag = tag;
  node->Value = owner.release();
  // The node holds all of its value, so the announced and held lengths are both the encoder's
  // length.
  node->ValueLength = len;
  node->HeldLength = len;
  return node;
}

// Leaf 06 with the content octets of `oid`.
QUZO_RESULT OidLeaf(const KernelTrace& trace, const char* oid, const char* label, NodePtr* out) {
  u8* content = nullptr;
  int len = 0;
  // A failing encoder status is passed back unchanged after the trace line, and *out is left as it
  // was.
  const QUZO_RESULT status = Encode_ObjectIdentifier(oid, &content, &len, false);
  if (status != QUZO_OK) return trace.Failed("Encode_ObjectIdentifier", status, "QUZO_OK != nResult");
  *out = AdoptLeaf(kTagObjectIdentifier, content, len);
  trace.Ok(label);
  return QUZO_OK;
}

// Leaf 30 holding OID TLV + parameters, in the GCM form when `gcm`.
QUZO_RESULT AlgorithmLeaf(const KernelTrace& trace, const char* oid, const u8* params, int params_len,
                          bool gcm, const char* label, NodePtr* out) {
  u8* content = nullptr;
  int len = 0;
  // Either encoder yields the OID TLV followed by the parameter bytes as one new[] buffer.
  // Wrapping it in a 0x30 leaf writes a complete AlgorithmIdentifier without building its inner
  // nodes.
  const QUZO_RESULT status =
      gcm ? Encode_AlgorithmIdentifier_GCM(oid, params, params_len, &content, &len, false)
          : Encode_AlgorithmIdentifier(oid, params, params_len, &content, &len, false);
  if (status != QUZO_OK) return trace.Failed("Encode_AlgorithmIdentifier", status, "QUZO_OK != nResult");
  *out = AdoptLeaf(kTagSequence, content, len);
  trace.Ok(label);
  return QUZO_OK;
}

// Hands `root` out, or fails when AddChild found its lengths out of range.
QUZO_RESULT HandOut(const KernelTrace& trace, NodePtr root, const char* label, NodeEx** node) {
  // A root fails this check only when some AddChild set its lengths to -1, after a failed
  // push_back or a sum past the 2^62 cap. Returning here destroys root through the unique_ptr, and
  // with it every child already added.
  if (!smkernel::asn1::LengthsValid(*root)) {
    return trace.Failed(label, QUZO_E_INVALIDARG, "ValueLength < 0");
  }
  trace.Ok(label);
  *node = root.release();
  return QUZO_OK;
}

}  // namespace

// Arguments are checked before the guard, so a NULL oid or node fails with QUZO_E_INVALIDARG and
// only a trace line. *node is written only after the leaf is complete.
QUZO_RESULT ConstructNode_ObjectIdentifier(const char* oid, NodeEx** node) {
  const KernelTrace trace("ConstructNode_ObjectIdentifier");
  if (oid == nullptr || node == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pszOID || NULL == ppNode");
  }
  // Guarded runs the lambda and turns a std::bad_alloc from any allocation inside it into a result
  // code, leaving cleanup to the unique_ptrs.
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodePtr leaf;
    const QUZO_RESULT status = OidLeaf(trace, oid, "new NodeEx(pNode_contentType)", &leaf);
    if (status != QUZO_OK) return status;
    *node = leaf.release();
    return QUZO_OK;
  });
}

QUZO_RESULT ConstructNode_AlgorithmIdentifier(const char* oid, const u8* params, int paramsLength,
                                              NodeEx** node) {
  const KernelTrace trace("ConstructNode_AlgorithmIdentifier");
  // IsBuffer lets params be NULL when paramsLength is 0, giving an identifier with no parameters.
  // NULL with length 5, or any negative length, is rejected.
  if (oid == nullptr || node == nullptr || !IsBuffer(params, paramsLength)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pszOID || NULL == ppNode || NULL == pbyParams || nParamsLength < 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodePtr leaf;
    const QUZO_RESULT status = AlgorithmLeaf(trace, oid, params, paramsLength, false,
                                             "new NodeEx(pNode_contentEncryptionAlgorithm)", &leaf);
    if (status != QUZO_OK) return status;
    *node = leaf.release();
    return QUZO_OK;
  });
}

QUZO_RESULT ConstructNode_KeyTransRecipientInfo(int version, const u8* rid, int ridLength,
                                                const char* keyEncryptionOid, const u8* params,
                                                int paramsLength, const u8* encryptedKey,
                                                int encryptedKeyLength, NodeEx** node) {
  const KernelTrace trace("ConstructNode_KeyTransRecipientInfo");
  // rid, params and encryptedKey may each be empty with a NULL pointer. A NULL pointer with a
  // positive length fails here.
  if (node == nullptr || keyEncryptionOid == nullptr || !IsBuffer(rid, ridLength) ||
      !IsBuffer(params, paramsLength) || !IsBuffer(encryptedKey, encryptedKeyLength)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppNode || NULL == pszKeyEncryptionOID || NULL buffer || length < 0");
  }
  // 128 is refused because its single content octet 0x80 would read back as -128.
  if (!IsSmallVersion(version)) {
    return trace.Failed("Check version", QUZO_E_INVALIDARG, "nVersion < 0 || nVersion > 127");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // Room for four children is reserved before anything is added, and every piece is built and
    // held in its own unique_ptr first. If AlgorithmLeaf fails, returning drops the version and
    // rid leaves together with root.
    NodePtr root = NewConstructed(kTagSequence, 4);
    NodePtr version_leaf = VersionLeaf(version);
    trace.Ok("new NodeEx(version)");
    // An empty rid becomes a [0] primitive leaf with no Value and length 0.
    NodePtr rid_leaf = NewLeaf(kTagContext0Primitive, Span(rid, ridLength));
    trace.Ok("new NodeEx(rid)");
    NodePtr algorithm;
    const QUZO_RESULT status = AlgorithmLeaf(trace, keyEncryptionOid, params, paramsLength, false,
                                             "new NodeEx(keyEncryptionAlgorithm)", &algorithm);
    if (status != QUZO_OK) return status;
    NodePtr key_leaf = NewLeaf(kTagOctetString, Span(encryptedKey, encryptedKeyLength));
    trace.Ok("new NodeEx(encryptedKey)");
    // The order of these calls is the order of the written SEQUENCE: version, rid,
    // keyEncryptionAlgorithm, encryptedKey. With the room reserved, push_back does not reallocate,
    // so no released child is lost.
    root->AddChild(version_leaf.release());
    root->AddChild(rid_leaf.release());
    root->AddChild(algorithm.release());
    root->AddChild(key_leaf.release());
    return HandOut(trace, std::move(root), "new NodeEx(KeyTransRecipientInfo)", node);
  });
}

QUZO_RESULT ConstructNode_EncryptedContentInfo(const char* contentTypeOid, const char* contentEncryptionOid,
                                               const u8* params, int paramsLength, const u8* encryptedContent,
                                               int encryptedContentLength, NodeEx** node) {
  const KernelTrace trace("ConstructNode_EncryptedContentInfo");
  // encryptedContent is not passed to IsBuffer. A NULL pointer with a positive length is the
  // header-only case, so only a negative length is refused.
  if (node == nullptr || contentTypeOid == nullptr || contentEncryptionOid == nullptr ||
      !IsBuffer(params, paramsLength) || encryptedContentLength < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppNode || NULL == pszOID || NULL == pbyParams || length < 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodePtr root = NewConstructed(kTagSequence, 3);
    NodePtr content_type;
    QUZO_RESULT status = OidLeaf(trace, contentTypeOid, "new NodeEx(pNode_contentType)", &content_type);
    if (status != QUZO_OK) return status;
    // The match is an exact text compare, so only that exact spelling of the identifier selects
    // the GCM encoder.
    const bool gcm = std::strcmp(contentEncryptionOid, SMKERNEL_SM4_GCM_OID) == 0;
    NodePtr algorithm;
    status = AlgorithmLeaf(trace, contentEncryptionOid, params, paramsLength, gcm,
                           "new NodeEx(pNode_contentEncryptionAlgorithm)", &algorithm);
    if (status != QUZO_OK) return status;
    NodePtr content;
    if (encryptedContent != nullptr) {
      content = NewLeaf(kTagContext0Primitive, Span(encryptedContent, encryptedContentLength));
    } else {
      // Header-only: the caller streams the content after the encoding, and
      // every enclosing length already counts it.
      content.reset(new NodeEx());
      content->Tag = kTagContext0Primitive;
      // Only the announced length is set, with no Value. When root adds this leaf, root's
      // ValueLength grows by the tag, the length octets and the announced count. For 1000 bytes
      // that is 1 + 3 + 1000 = 1004, since LengthOctetCount(1000) is 3. The outer lengths
      // therefore cover content that is not in memory.
      content->ValueLength = encryptedContentLength;
    }
    trace.Ok("new NodeEx(pNode_encryptedContent)");
    // Children go in the order contentType, contentEncryptionAlgorithm, encryptedContent, matching
    // the SEQUENCE.
    root->AddChild(content_type.release());
    root->AddChild(algorithm.release());
    root->AddChild(content.release());
    return HandOut(trace, std::move(root), "new NodeEx(pNode_EncryptedContentInfo)", node);
  });
}

QUZO_RESULT ConstructNode_EnvelopedData(int version, NodeEx* recipientInfos, NodeEx* encryptedContentInfo,
                                        NodeEx** node) {
  const KernelTrace trace("ConstructNode_EnvelopedData");
  // Passing the same node for both would give root two pointers to it, and ~NodeEx would delete it
  // twice.
  if (node == nullptr || recipientInfos == nullptr || encryptedContentInfo == nullptr ||
      recipientInfos == encryptedContentInfo) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppNode || NULL == pRecipientInfos || NULL == pEncryptedContentInfo");
  }
  if (!IsSmallVersion(version)) {
    return trace.Failed("Check version", QUZO_E_INVALIDARG, "nVersion < 0 || nVersion > 127");
  }
  // The given nodes are checked before the guard, so an invalid one is refused while the caller
  // still owns it, not after the tree has taken it.
  if (!smkernel::asn1::LengthsValid(*recipientInfos) ||
      !smkernel::asn1::LengthsValid(*encryptedContentInfo)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "ValueLength < 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // Room for all three children is reserved first: once the given nodes
    // are added, nothing is left that can fail and hand them back half-owned.
    NodePtr root = NewConstructed(kTagSequence, 3);
    // If VersionLeaf throws here, root is released and the caller's two nodes are untouched,
    // because neither has been added yet.
    NodePtr version_leaf = VersionLeaf(version);
    trace.Ok("new NodeEx(version)");
    root->AddChild(version_leaf.release());
    // From here the tree owns the caller's nodes. The reserved room means these push_backs do not
    // reallocate, so AddChild never has to delete them.
    root->AddChild(recipientInfos);
    root->AddChild(encryptedContentInfo);
    trace.Ok("new NodeEx(EnvelopedData)");
    *node = root.release();
    return QUZO_OK;
  });
}

QUZO_RESULT ConstructNode_ContentInfo(const char* contentTypeOid, NodeEx* content, NodeEx** node) {
  const KernelTrace trace("ConstructNode_ContentInfo");
  if (node == nullptr || contentTypeOid == nullptr || content == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppNode || NULL == pszOID || NULL == pContent");
  }
  if (!smkernel::asn1::LengthsValid(*content)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "ValueLength < 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // Room is reserved for the two children, contentType and the [0] wrapper.
    NodePtr root = NewConstructed(kTagSequence, 2);
    NodePtr content_type;
    const QUZO_RESULT status = OidLeaf(trace, contentTypeOid, "new NodeEx(pNode_contentType)", &content_type);
    if (status != QUZO_OK) return status;
    // The content goes inside a constructed [0] (A0) node, the explicit tag of the content field,
    // with room reserved for its one child.
    NodePtr wrapper = NewConstructed(kTagContext0, 1);
    trace.Ok("new NodeEx(content)");
    // Nothing can fail after this: the caller's node changes hands here.
    wrapper->AddChild(content);
    // The wrapper took content first, so its lengths already include content's header and value
    // when root sums them.
    root->AddChild(content_type.release());
    root->AddChild(wrapper.release());
    trace.Ok("new NodeEx(CMSContentInfo)");
    *node = root.release();
    return QUZO_OK;
  });
}
