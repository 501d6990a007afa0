// Internals shared by the kernel's tree builders (ASN1Builders.cc,
// SM2CipherCoder.cc, CMSEnvelopeEncode.cc): built nodes held by std::unique_ptr until they are
// handed to a parent or to the caller.
#ifndef SMKERNEL_ASN1_BUILDER_NODES_H_
#define SMKERNEL_ASN1_BUILDER_NODES_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel::asn1 {

using NodePtr = std::unique_ptr<NodeEx>;

// A built leaf owning a copy of `value` (Value, ValueLength = HeldLength).
// Throws std::bad_alloc, which the callers' guards turn into a code.
inline NodePtr NewLeaf(uint8_t tag, std::span<const uint8_t> value) {
  NodePtr node(new NodeEx());
  node->Tag = tag;
  if (!value.empty()) {
    node->Value = new u8[value.size()];
    std::memcpy(node->Value, value.data(), value.size());
  }
  node->ValueLength = static_cast<int64_t>(value.size());
  node->HeldLength = static_cast<int64_t>(value.size());
  return node;
}

// A built constructed node without children yet, with room reserved for
// `num_children` so that AddChild of that many cannot fail to store one.
inline NodePtr NewConstructed(uint8_t tag, size_t num_children) {
  NodePtr node(new NodeEx());
  node->Tag = tag;
  node->vetNodes.reserve(num_children);
  return node;
}

// Whether AddChild left `node` with lengths every writer accepts.
inline bool LengthsValid(const NodeEx& node) { return node.ValueLength >= 0 && node.HeldLength >= 0; }

// Writes a built tree to a buffer the writer allocates and hands it out in
// *der and *der_len (nothing on a failure), with the step's trace line.
inline QUZO_RESULT EncodeToCaller(const KernelTrace& trace, NodeEx* tree, u8** der, int* der_len) {
  u8* encoded = nullptr;
  int encoded_len = 0;
  const QUZO_RESULT status = EncodeASN1ToMemory(tree, &encoded, &encoded_len, nullptr);
  if (status != QUZO_OK) return trace.Failed("EncodeASN1ToMemory", status, "QUZO_OK != nResult");
  trace.Ok("EncodeASN1ToMemory");
  *der = encoded;
  *der_len = encoded_len;
  return QUZO_OK;
}

}  // namespace smkernel::asn1

#endif  // SMKERNEL_ASN1_BUILDER_NODES_H_
