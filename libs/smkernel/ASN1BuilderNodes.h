// Internals shared by the kernel's tree builders (ASN1Builders.cc,
// SM2CipherCoder.cc, CMSEnvelopeEncode.cc, SM2Q1Coder.cc, PKCS7SignatureBuilders.cc,
// SM2ContainerECPrivateKey.cc): built nodes held by std::unique_ptr until they are
// handed to a parent or to the caller, and the checks and leaves they all use.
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

// A version INTEGER is written with one content octet, so only 0..127 are
// non-negative values it can carry (X.690 §8.3.3).
inline bool IsSmallVersion(int version) { return version >= 0 && version <= 127; }

// Whether (bytes, len) is a usable input buffer: a length, and bytes unless
// it is 0.
inline bool IsBuffer(const u8* bytes, int len) { return len >= 0 && (bytes != nullptr || len == 0); }

// The caller's (bytes, len), once IsBuffer or a stricter check passed.
inline std::span<const uint8_t> Span(const u8* bytes, int len) {
  return std::span<const uint8_t>(bytes, static_cast<size_t>(len));
}

// INTEGER `version` in its one content octet.
inline NodePtr VersionLeaf(int version) {
  const uint8_t octet = static_cast<uint8_t>(version);
  return NewLeaf(0x02, std::span<const uint8_t>(&octet, 1));
}

// A built INTEGER leaf holding the unsigned big-endian number `number` in
// its minimal form (X.690 §8.3.2): leading zero octets dropped (one kept for
// 0), a 0x00 put in front when the first remaining octet has its top bit
// set. The digits are copied straight into the leaf's value and nowhere
// else, so that a secret number (a private key) is only where the caller
// can wipe it. Throws std::bad_alloc before anything is copied.
inline NodePtr MinimalIntegerLeaf(std::span<const uint8_t> number) {
  size_t skip = 0;
  while (skip + 1 < number.size() && number[skip] == 0) ++skip;
  const std::span<const uint8_t> digits = number.subspan(skip);
  const size_t pad = (digits.empty() || (digits[0] & 0x80) != 0) ? 1 : 0;
  const size_t len = digits.size() + pad;
  NodePtr leaf = NewLeaf(0x02, std::span<const uint8_t>());
  leaf->Value = new u8[len]();
  if (!digits.empty()) std::memcpy(leaf->Value + pad, digits.data(), digits.size());
  leaf->ValueLength = static_cast<int64_t>(len);
  leaf->HeldLength = static_cast<int64_t>(len);
  return leaf;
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
