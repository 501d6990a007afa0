// SignerInfo attributes: built with the CMS builders' conventions, looked up
// over the tree engine's parse of a block, each element's bytes read through
// ByteReader.
#include "libs/smkernel/PKCS7SignatureAttributes.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "crypto/sm/common/byte_reader.h"
#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/ASN1Builders.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/ObjectIdentifiers.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::NodePtr;

using smkernel::der::kTagObjectIdentifier;
using smkernel::der::kTagSequence;
using smkernel::der::kTagSet;

// The block tags: [0] for the signed block and [1] for the unsigned block. Only the builders below
// write them; ParseSignedUnsignedAttributes never compares a block's own tag.
constexpr u8 kTagSignedAttributes = smkernel::der::kTagContext0;
constexpr u8 kTagUnsignedAttributes = smkernel::der::kTagContext1;

// Whether `bytes` is one or more whole DER elements: RFC 5652 §5.3 gives an
// attribute at least one value, and a SET's contents are whole elements.
bool IsDerValues(std::span<const uint8_t> bytes) {
  // Each ReadTlv consumes one whole element, so an empty input or any trailing bytes that are not
  // a complete element return false. Example: 04 20 with 32 bytes, then 05 00, is two elements and
  // passes; 04 20 followed by only 31 bytes fails on the first read.
  smx::ByteReader reader(bytes);
  if (reader.empty()) return false;
  while (!reader.empty()) {
    smx::DerTag tag;
    smx::ByteReader contents;
    // The element's tag and contents are not used. Only the read's success under the DER rule set
    // counts.
    if (!reader.ReadTlv(&tag, &contents, smx::Asn1Rules::kDer)) return false;
  }
  return true;
}

// The block builder behind both public block functions. The first pass only measures and may
// refuse. The second pass only takes nodes. This order lets a refused block leave every attribute
// with the caller.
QUZO_RESULT AttributeBlock(const char* function, u8 tag, const char* label, std::vector<NodeEx*>* attributes,
                           NodeEx** out) {
  const KernelTrace trace(function);
  if (attributes == nullptr || out == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pvetAttributes || NULL == ppNode");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // The block is held by NodePtr, so an early return deletes it, and while it is empty it can
    // delete none of the caller's nodes.
    NodePtr block = smkernel::asn1::NewConstructed(tag, attributes->size());
    // The block's length is checked before any attribute is taken, so that a
    // refused block leaves them all with the caller.
    int64_t value_length = 0;
    for (const NodeEx* attribute : *attributes) {
      if (attribute == nullptr) continue;
      // A length that is negative, or that a DER length field here can't be counted from, refuses
      // the whole block before anything is taken.
      if (attribute->ValueLength < 0 || attribute->ValueLength > INT32_MAX) {
        return trace.Failed(label, QUZO_E_INVALIDARG, "ValueLength < 0");
      }
      // Counts each attribute's TLV size as one tag byte, plus the size of its length field, plus
      // its contents. Example: contents of 40 bytes need a one-byte length field, so that
      // attribute adds 42. Each term is at most a few bytes over INT32_MAX, so the int64 sum is
      // checked before it can overflow.
      value_length += 1 + EncodeASN1Length(attribute->ValueLength, nullptr) + attribute->ValueLength;
      if (value_length > INT32_MAX) return trace.Failed(label, QUZO_E_INVALIDARG, "ValueLength > INT_MAX");
    }
    // Every entry is nulled after it is handed to the block, so the caller's vector no longer
    // names a node that the block now deletes.
    for (NodeEx*& attribute : *attributes) {
      if (attribute == nullptr) continue;
      block->AddChild(attribute);
      attribute = nullptr;
    }
    trace.Ok(label);
    *out = block.release();
    return QUZO_OK;
  });
}

// Checks only `out`. The identifier and the values are checked by ConstructNode_Attribute, and its
// code is returned unchanged.
QUZO_RESULT SingleItemBlock(const char* function, u8 tag, const char* label, const char* oid,
                            const u8* values, int valuesLen, NodeEx** out) {
  const KernelTrace trace(function);
  if (out == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppNode");
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodeEx* built = nullptr;
    const QUZO_RESULT status = ConstructNode_Attribute(oid, values, valuesLen, &built);
    if (status != QUZO_OK) return trace.Failed("ConstructNode_Attribute", status, "QUZO_OK != nResult");
    // The attribute stays in a NodePtr until the block takes it, so it is freed if the block can't
    // be built.
    NodePtr attribute(built);
    trace.Ok("ConstructNode_Attribute");
    NodePtr block = smkernel::asn1::NewConstructed(tag, 1);
    block->AddChild(attribute.release());
    trace.Ok(label);
    *out = block.release();
    return QUZO_OK;
  });
}

// The contents of an element of the parsed tree, read from its source.
bool Contents(std::span<const uint8_t> source, const NodeEx& node, std::span<const uint8_t>* out) {
  // Reads the node's contents from the parsed bytes at ValueStart. Example: ValueStart 2 with
  // length 3 over a 10-byte source gives bytes 2 to 4. It fails when either number is negative or
  // the span runs past the end of the source.
  const int64_t len = node.ContentLength();
  smx::ByteReader reader(source);
  return node.ValueStart >= 0 && len >= 0 && reader.Skip(static_cast<size_t>(node.ValueStart)) &&
         reader.ReadSpan(out, static_cast<size_t>(len));
}

}  // namespace

QUZO_RESULT ConstructNode_Attribute(const char* attrTypeOID, const u8* values, int valuesLen, NodeEx** out) {
  const KernelTrace trace("ConstructNode_Attribute");
  // A NULL `values` is accepted only with length 0. That case is then refused anyway by
  // IsDerValues, because no values is not one or more elements.
  if (attrTypeOID == nullptr || out == nullptr || valuesLen < 0 || (values == nullptr && valuesLen > 0)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pszAttrTypeOID || NULL == ppNode || NULL == pbyValues || nValuesLength < 0");
  }
  const std::span<const uint8_t> value_bytes(values, static_cast<size_t>(valuesLen));
  if (!IsDerValues(value_bytes)) {
    return trace.Failed("Check attribute values", QUZO_E_INVALIDARG, "pbyValues are not whole DER elements");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodeEx* built = nullptr;
    // The type is built first and held by NodePtr, so a failure in any later step frees it.
    const QUZO_RESULT status = ConstructNode_ObjectIdentifier(attrTypeOID, &built);
    if (status != QUZO_OK)
      return trace.Failed("ConstructNode_ObjectIdentifier", status, "QUZO_OK != nResult");
    NodePtr type(built);
    trace.Ok("ConstructNode_ObjectIdentifier");
    // The values become the SET's contents in the order given. No element in them is reordered or
    // re-encoded.
    NodePtr set = smkernel::asn1::NewLeaf(kTagSet, value_bytes);
    trace.Ok("new NodeEx(attrValues)");
    // The children are added type first and SET second, which is the Attribute order that the
    // parser below expects.
    NodePtr attribute = smkernel::asn1::NewConstructed(kTagSequence, 2);
    attribute->AddChild(type.release());
    attribute->AddChild(set.release());
    trace.Ok("new NodeEx(Attribute)");
    *out = attribute.release();
    return QUZO_OK;
  });
}

// The A0 block. The entries of *attributes are nulled as they are taken.
QUZO_RESULT ConstructNode_SignedAttributes(std::vector<NodeEx*>* attributes, NodeEx** out) {
  return AttributeBlock("ConstructNode_SignedAttributes", kTagSignedAttributes,
                        "new NodeEx(SignedAttributes)", attributes, out);
}

// The A1 block. It takes entries the same way as the A0 block.
QUZO_RESULT ConstructNode_UnsignedAttributes(std::vector<NodeEx*>* attributes, NodeEx** out) {
  return AttributeBlock("ConstructNode_UnsignedAttributes", kTagUnsignedAttributes,
                        "new NodeEx(UnsignedAttributes)", attributes, out);
}

// A signed block holding exactly one attribute, built from the type text and the value bytes.
QUZO_RESULT ConstructNode_SignedAttributes_SingleItem(const char* attrTypeOID, const u8* values,
                                                      int valuesLen, NodeEx** out) {
  return SingleItemBlock("ConstructNode_SignedAttributes_SingleItem", kTagSignedAttributes,
                         "new NodeEx(SignedAttributes)", attrTypeOID, values, valuesLen, out);
}

// The unsigned counterpart of the single-attribute block above.
QUZO_RESULT ConstructNode_UnsignedAttributes_SingleItem(const char* attrTypeOID, const u8* values,
                                                        int valuesLen, NodeEx** out) {
  return SingleItemBlock("ConstructNode_UnsignedAttributes_SingleItem", kTagUnsignedAttributes,
                         "new NodeEx(UnsignedAttributes)", attrTypeOID, values, valuesLen, out);
}

QUZO_RESULT ParseSignedUnsignedAttributes(const u8* block, int blockLen, const char* attrTypeOID, u8** values,
                                          int* valuesLen) {
  const KernelTrace trace("ParseSignedUnsignedAttributes");
  if (block == nullptr || blockLen < 1 || attrTypeOID == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyAttributes || nAttributesLength < 1 || NULL == pszAttrTypeOID");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const std::span<const uint8_t> source(block, static_cast<size_t>(blockLen));
    NodeEx* parsed = nullptr;
    // The whole block is parsed as one tree. The tree's children are taken as the attributes, and
    // every offset in them indexes `source`.
    QUZO_RESULT status = DecodeASN1MemoryEx(source.data(), source.size(), &parsed);
    // The tree is owned before the status is checked, so a partial parse is freed on the failing
    // path too.
    const NodePtr tree(parsed);
    if (status != QUZO_OK || tree == nullptr) {
      return trace.Failed("DecodeASN1MemoryEx", QUZO_E_BAD_ASN1,
                          "QUZO_OK != nResult || NULL == pNodeAttributes");
    }
    trace.Ok("DecodeASN1MemoryEx");
    if (tree->vetNodes.empty()) {
      return trace.Failed("Check child nodes number", QUZO_E_BAD_ASN1,
                          "pNodeAttributes->vetNodes.size() < 1");
    }
    u8* wanted_octets = nullptr;
    int wanted_len = 0;
    // Only the content octets are encoded (no tag), to match the attrType contents read by
    // Contents. A DER identifier has one encoding, so equal texts give equal bytes.
    status = Encode_ObjectIdentifier(attrTypeOID, &wanted_octets, &wanted_len, false);
    // The encoded identifier is freed on every return, including when encoding fails with a NULL
    // buffer.
    const std::unique_ptr<u8[]> wanted_owner(wanted_octets);
    if (status != QUZO_OK) return trace.Failed("Encode_ObjectIdentifier", status, "QUZO_OK != nResult");
    trace.Ok("Encode_ObjectIdentifier");
    const std::span<const uint8_t> wanted(wanted_octets, static_cast<size_t>(wanted_len));

    const NodeEx* match = nullptr;
    // Every attribute before the match must be well formed, or the search fails with
    // QUZO_E_BAD_ASN1. The break means attributes after the match are never checked.
    for (const NodeEx* attribute : tree->vetNodes) {
      if (attribute->vetNodes.size() != 2 || attribute->Tag != kTagSequence) {
        return trace.Failed("Check attribute node", QUZO_E_BAD_ASN1,
                            "(pNodeCursor->vetNodes.size() != 2 || pNodeCursor->Tag != ASN1_TAG_C_SEQUENCE)");
      }
      const NodeEx& type = *attribute->vetNodes[0];
      std::span<const uint8_t> type_octets;
      // A constructed attrType, or one whose contents lie outside the block, is refused rather
      // than skipped.
      if (!type.vetNodes.empty() || type.Tag != kTagObjectIdentifier ||
          !Contents(source, type, &type_octets)) {
        return trace.Failed(
            "Check attrType node", QUZO_E_BAD_ASN1,
            "(pNodeCursor->vetNodes.size() != 0 || pNodeCursor->Tag != ASN1_TAG_P_OBJECT_IDENTIFIER)");
      }
      // The lengths are compared first, so memcmp never reads past either buffer.
      if (type_octets.size() == wanted.size() &&
          std::memcmp(type_octets.data(), wanted.data(), wanted.size()) == 0) {
        match = attribute;
        break;
      }
    }
    if (match == nullptr)
      return trace.Failed("Have found the target attribute?", QUZO_E_BAD_ASN1, "!bFoundAttribute");
    trace.Ok("Have found the target attribute?");

    const NodeEx& set = *match->vetNodes[1];
    std::span<const uint8_t> value_octets;
    // An empty SET has no child nodes and is refused. When the SET is valid, value_octets spans
    // every value's whole TLV.
    if (set.vetNodes.empty() || set.Tag != kTagSet || !Contents(source, set, &value_octets)) {
      return trace.Failed("Check attrValues node", QUZO_E_BAD_ASN1,
                          "(pNodeCursor->vetNodes.size() < 1 || pNodeCursor->Tag != ASN1_TAG_C_SET_OF)");
    }
    trace.Ok("Check attrValues node");
    // With either output NULL, the call only reports whether the attribute exists and is well
    // formed. Example: a messageDigest SET holding 04 20 and 32 bytes copies out 34 bytes.
    if (values != nullptr && valuesLen != nullptr) {
      std::unique_ptr<u8[]> copy(new u8[value_octets.size()]);
      std::memcpy(copy.get(), value_octets.data(), value_octets.size());
      *values = copy.release();
      *valuesLen = static_cast<int>(value_octets.size());
    }
    return QUZO_OK;
  });
}
