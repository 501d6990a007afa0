// The SM2 signature coder on the tree engine: built with its nodes and
// written with its writer; parsed with its parser, and each INTEGER's
// contents read through ByteReader.
#include "libs/smkernel/SM2Q1Coder.h"

#include <cstring>
#include <memory>
#include <span>

#include "crypto/sm/common/byte_reader.h"
#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2Q1Internal.h"

namespace smkernel::sm2q1 {

// Right-aligns an INTEGER's contents in a fixed half. It refuses empty or negative contents (top
// bit set) and anything longer than kHalfLen + 1 octets. At exactly kHalfLen + 1 octets the first
// must be the 0x00 sign octet, which is dropped. For example, kHalfLen - 3 octets land after three
// zero octets.
bool PlaceHalf(std::span<const uint8_t> contents, std::span<uint8_t, kHalfLen> out) {
  if (contents.empty() || (contents[0] & 0x80) != 0 || contents.size() > kHalfLen + 1) return false;
  if (contents.size() == kHalfLen + 1) {
    if (contents[0] != 0x00) return false;
    contents = contents.subspan(1);
  }
  // The whole half is cleared before the copy, so shorter numbers get leading zeros rather than
  // old bytes.
  std::memset(out.data(), 0, out.size());
  std::memcpy(out.data() + (out.size() - contents.size()), contents.data(), contents.size());
  return true;
}

}  // namespace smkernel::sm2q1

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::MinimalIntegerLeaf;
using smkernel::asn1::NodePtr;
using smkernel::asn1::Span;
using smkernel::sm2q1::kHalfLen;

using smkernel::der::kTagInteger;
using smkernel::der::kTagSequence;

// r and s are numbers below the curve order: 32 bytes. Callers that pass
// them with leading zero octets get some slack.
constexpr int kMaxHalfInputLen = 64;

// A half may be 0 to kMaxHalfInputLen octets, and it may be null only when its length is 0.
bool IsHalf(const u8* bytes, int len) {
  return len >= 0 && len <= kMaxHalfInputLen && (bytes != nullptr || len == 0);
}

// The contents of a primitive INTEGER of the parsed tree with a definite
// length, read from its source; X.690 §8.1.3.2 allows no indefinite length
// on a primitive element.
bool IntegerContents(std::span<const uint8_t> source, const NodeEx& node, std::span<const uint8_t>* out) {
  // Refuses a node that is not an INTEGER, uses an indefinite length or end-of-contents octets,
  // has children, or has negative offsets. ByteReader then fails if the value would run past the
  // source, so out always lies inside the DER.
  if (node.Tag != kTagInteger || node.InfiniteLength != 0 || node.EndOfContentsOctets != 0 ||
      !node.vetNodes.empty() || node.ValueStart < 0 || node.ValueLength < 0) {
    return false;
  }
  smx::ByteReader reader(source);
  return reader.Skip(static_cast<size_t>(node.ValueStart)) &&
         reader.ReadSpan(out, static_cast<size_t>(node.ValueLength));
}

}  // namespace

// Builds a SEQUENCE with room for two children, then adds r and s in that order as INTEGER leaves.
// Each leaf is released into AddChild, so the sequence holds them from then on, and *out receives
// the whole tree.
QUZO_RESULT ConstructNode_SM2Q1(const u8* r, int rLen, const u8* s, int sLen, NodeEx** out) {
  const KernelTrace trace("ConstructNode_SM2Q1");
  if (out == nullptr || !IsHalf(r, rLen) || !IsHalf(s, sLen)) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == ppNode || nRLength or nSLength outside 0..64 || NULL == pbyR || NULL == pbyS");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodePtr sequence = smkernel::asn1::NewConstructed(kTagSequence, 2);
    sequence->AddChild(MinimalIntegerLeaf(Span(r, rLen)).release());
    trace.Ok("new NodeEx(R)");
    sequence->AddChild(MinimalIntegerLeaf(Span(s, sLen)).release());
    trace.Ok("new NodeEx(S)");
    trace.Ok("new NodeEx(SM2Q1)");
    *out = sequence.release();
    return QUZO_OK;
  });
}

// The tree is owned by NodePtr from the moment it is built, so it is freed on every return.
// EncodeToCaller writes the DER and its length to the caller's pointers.
QUZO_RESULT Encode_SM2Q1(const u8* r, int rLen, const u8* s, int sLen, u8** der, int* derLen) {
  const KernelTrace trace("Encode_SM2Q1");
  if (der == nullptr || derLen == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppbySM2Q1 || NULL == pnSM2Q1Length");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodeEx* built = nullptr;
    const QUZO_RESULT status = ConstructNode_SM2Q1(r, rLen, s, sLen, &built);
    if (status != QUZO_OK) return trace.Failed("ConstructNode_SM2Q1", status, "QUZO_OK != nResult");
    const NodePtr tree(built);
    trace.Ok("ConstructNode_SM2Q1");
    return smkernel::asn1::EncodeToCaller(trace, tree.get(), der, derLen);
  });
}

QUZO_RESULT Decode_SM2Q1(const u8* der, int derLen, u8** rs, int* rsLen) {
  const KernelTrace trace("Decode_SM2Q1");
  if (der == nullptr || rs == nullptr || rsLen == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pbySM2Q1 || NULL == ppbyRS");
  }
  // The size is checked against the Q1 bounds before any parsing, so oversized or truncated input
  // never reaches the decoder.
  if (derLen < SM2_Q1_MIN_SIZE || derLen > SM2_Q1_MAX_SIZE) {
    return trace.Failed("Invalid SM2 Q1 signature size.", QUZO_E_FAIL, "true");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const std::span<const uint8_t> source(der, static_cast<size_t>(derLen));
    NodeEx* parsed = nullptr;
    const QUZO_RESULT status = DecodeASN1MemoryEx(source.data(), source.size(), &parsed);
    const NodePtr tree(parsed);
    // The tree is wrapped before the check, so a tree returned with a failure status is still
    // freed.
    if (status != QUZO_OK || tree == nullptr) {
      return trace.Failed("DecodeASN1MemoryEx", QUZO_E_FAIL, "QUZO_OK != nResult || NULL == pNodeSM2Q1");
    }
    trace.Ok("DecodeASN1MemoryEx");
    // One definite SEQUENCE, and nothing after it.
    if (tree->Tag != kTagSequence || tree->InfiniteLength != 0 || tree->EndOfContentsOctets != 0 ||
        tree->TotalLength != static_cast<int64_t>(source.size())) {
      return trace.Failed("Check SM2 Q1 SEQUENCE.", QUZO_E_FAIL, "true");
    }
    // Exactly two children, r and s, are allowed; a SEQUENCE with one or with three children is
    // refused.
    if (tree->vetNodes.size() != 2) {
      return trace.Failed("Invalid SM2 Q1 signature nodes number.", QUZO_E_FAIL, "true");
    }
    std::span<const uint8_t> r;
    std::span<const uint8_t> s;
    // The contents are read as spans of the caller's DER, not copied. The DER must stay valid
    // until PlaceHalf has copied them.
    if (!IntegerContents(source, *tree->vetNodes[0], &r) ||
        !IntegerContents(source, *tree->vetNodes[1], &s)) {
      return trace.Failed("Check SM2 Q1 INTEGER nodes.", QUZO_E_FAIL, "true");
    }
    // The buffer is zero-initialised and sized SM2_RAW_RS_SIZE. r goes into its first kHalfLen
    // bytes and s into its last kHalfLen bytes.
    std::unique_ptr<u8[]> out(new u8[SM2_RAW_RS_SIZE]());
    const std::span<uint8_t, 2 * kHalfLen> halves(out.get(), 2 * kHalfLen);
    // A half that fails leaves out to be freed on return, and the caller's rs and rsLen stay
    // untouched.
    if (!smkernel::sm2q1::PlaceHalf(r, halves.first<kHalfLen>()) ||
        !smkernel::sm2q1::PlaceHalf(s, halves.last<kHalfLen>())) {
      return trace.Failed("Check R/S value.", QUZO_E_FAIL, "negative, empty or longer than 32 octets");
    }
    trace.Ok("Decode R/S");
    *rs = out.release();
    *rsLen = SM2_RAW_RS_SIZE;
    return QUZO_OK;
  });
}
