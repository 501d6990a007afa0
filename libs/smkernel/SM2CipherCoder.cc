// SM2Cipher on the tree engine: built with its nodes and written with its
// writer; parsed with its parser, and each element's contents read through
// ByteReader.
#include "libs/smkernel/SM2CipherCoder.h"

#include <cstring>
#include <memory>
#include <span>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/common/byte_writer.h"
#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::NodePtr;

// The width of one SM2 point coordinate in the raw form. kHashLen is C3, the SM3 digest.
constexpr size_t kCoordinateLen = 32;
constexpr size_t kHashLen = static_cast<size_t>(SM3_HASH_SIZE);
// x1, y1 and C3 around C2 in the raw form.
constexpr size_t kRawOverhead = 2 * kCoordinateLen + kHashLen;
// A coordinate INTEGER's contents: up to 32 octets, or a 0x00 sign octet in
// front of 32.
constexpr size_t kMaxCoordinateContentLen = kCoordinateLen + 1;

using smkernel::der::kTagInteger;
using smkernel::der::kTagOctetString;
using smkernel::der::kTagSequence;

// The minimal DER INTEGER contents (X.690 §8.3.2) of the unsigned 32-byte
// big-endian `coordinate`: leading zero octets dropped (one kept for 0), and
// a 0x00 put in front when the first remaining octet has its top bit set.
NodePtr CoordinateLeaf(std::span<const uint8_t, kCoordinateLen> coordinate) {
  // The loop stops before the last octet, so an all-zero coordinate keeps one 0x00 and encodes as
  // 02 01 00. Example: 00 00 8F followed by 29 bytes gives skip 2 and 30 digits starting with
  // 0x8F. The top bit is set, so 0x00 is put in front, making 31 content octets.
  size_t skip = 0;
  while (skip + 1 < coordinate.size() && coordinate[skip] == 0) ++skip;
  const std::span<const uint8_t> digits = coordinate.subspan(skip);
  // The sign octet fills the 33rd byte only when skip is 0 and the top bit is set, so `contents`
  // is never too small. NewLeaf gets a span of the local buffer; the header says each leaf keeps
  // its own copy.
  uint8_t contents[kMaxCoordinateContentLen];
  smx::ByteWriter writer{std::span<uint8_t>(contents)};
  const bool ok = ((digits[0] & 0x80) == 0 || writer.AddU8(0x00)) && writer.AddBytes(digits);
  if (!ok) return nullptr;
  return smkernel::asn1::NewLeaf(kTagInteger, std::span<const uint8_t>(contents, writer.size()));
}

// The contents of a parsed leaf of the tree, read from its source.
bool LeafContents(std::span<const uint8_t> source, const NodeEx& node, std::span<const uint8_t>* out) {
  // ValueStart and ValueLength are offsets into `source`. Negative values are refused before the
  // size_t casts. ByteReader then refuses ranges past the end instead of reading beyond `source`.
  smx::ByteReader reader(source);
  return node.ValueStart >= 0 && node.ValueLength >= 0 && reader.Skip(static_cast<size_t>(node.ValueStart)) &&
         reader.ReadSpan(out, static_cast<size_t>(node.ValueLength));
}

// Whether `node` is a primitive element with tag `tag` and a definite length:
// X.690 §8.1.3.2 allows no indefinite length on a primitive element.
bool IsDefinitePrimitive(const NodeEx& node, u8 tag) {
  // An empty vetNodes means the parser found no children. Together with the tag and the two length
  // flags, this rejects constructed and indefinite-length encodings of the same tag.
  return node.Tag == tag && node.InfiniteLength == 0 && node.EndOfContentsOctets == 0 &&
         node.vetNodes.empty();
}

// Whether a coordinate's INTEGER contents fit 32 bytes: 1 to 32 octets, or
// 33 whose first is the 0x00 sign octet. Nothing is cut silently.
bool IsCoordinate(std::span<const uint8_t> contents) {
  // Examples: 1 to 32 octets pass; 33 octets starting with 0x00 pass; 33 starting with 0x01 fail;
  // 34 octets fail; an empty INTEGER fails.
  return !contents.empty() && (contents.size() < kMaxCoordinateContentLen ||
                               (contents.size() == kMaxCoordinateContentLen && contents[0] == 0x00));
}

// Copies a coordinate's contents (IsCoordinate) right-aligned into 32 bytes:
// short forms get zeros in front, the sign octet of 33 is dropped.
bool CopyCoordinate(std::span<const uint8_t> contents, std::span<uint8_t, kCoordinateLen> out) {
  if (!IsCoordinate(contents)) return false;
  // Example: 31 octets become one zero byte followed by the 31 octets. 33 octets lose their
  // leading 0x00 and the remaining 32 fill `out` exactly. A value `contents` that fails
  // IsCoordinate leaves `out` untouched.
  if (contents.size() == kMaxCoordinateContentLen) contents = contents.subspan(1);
  std::memset(out.data(), 0, out.size());
  std::memcpy(out.data() + (out.size() - contents.size()), contents.data(), contents.size());
  return true;
}

}  // namespace

QUZO_RESULT ConstructNode_SM2Cipher(const u8* x, const u8* y, const u8* hash, const u8* c2, int c2Length,
                                    NodeEx** node) {
  const KernelTrace trace("ConstructNode_SM2Cipher");
  if (x == nullptr || y == nullptr || hash == nullptr || node == nullptr || c2Length < 0 ||
      (c2 == nullptr && c2Length > 0)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyX || NULL == pbyY || NULL == pbyHash || NULL == pbyC2 || nC2Length < 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodePtr root = smkernel::asn1::NewConstructed(kTagSequence, 4);
    // x, y and hash are each read as exactly 32 bytes, so each caller's buffers must be at least
    // that long. c2 is read only for c2Length bytes, which is why it may be null when c2Length is
    // 0.
    NodePtr x_leaf = CoordinateLeaf(std::span<const uint8_t, kCoordinateLen>(x, kCoordinateLen));
    trace.Ok("new NodeEx(XCoordinate)");
    NodePtr y_leaf = CoordinateLeaf(std::span<const uint8_t, kCoordinateLen>(y, kCoordinateLen));
    trace.Ok("new NodeEx(YCoordinate)");
    if (x_leaf == nullptr || y_leaf == nullptr) {
      return trace.Failed("Encode coordinate", QUZO_E_FAIL, "NULL == pNode_Coordinate");
    }
    NodePtr hash_leaf = smkernel::asn1::NewLeaf(kTagOctetString, std::span<const uint8_t>(hash, kHashLen));
    trace.Ok("new NodeEx(HASH)");
    NodePtr c2_leaf =
        smkernel::asn1::NewLeaf(kTagOctetString, std::span<const uint8_t>(c2, static_cast<size_t>(c2Length)));
    trace.Ok("new NodeEx(CipherText)");
    // The children go into the SEQUENCE in the order x, y, hash, c2. Decode_SM2Cipher reads them
    // back by index 0 to 3 in the same order.
    root->AddChild(x_leaf.release());
    root->AddChild(y_leaf.release());
    root->AddChild(hash_leaf.release());
    root->AddChild(c2_leaf.release());
    // LengthsValid runs on the assembled tree. A failure returns before *node is written, and
    // `root` is released with everything added to it.
    if (!smkernel::asn1::LengthsValid(*root)) {
      return trace.Failed("new NodeEx(SM2Cipher)", QUZO_E_INVALIDARG, "ValueLength < 0");
    }
    trace.Ok("new NodeEx(SM2Cipher)");
    *node = root.release();
    return QUZO_OK;
  });
}

QUZO_RESULT Encode_SM2Cipher(const u8* raw, int rawLength, u8** der, int* derLength) {
  const KernelTrace trace("Encode_SM2Cipher");
  if (raw == nullptr || der == nullptr || derLength == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyC1C2C3 || NULL == ppbySM2Cipher || NULL == pnSM2CipherLength");
  }
  // Raw input must be longer than 96 bytes so that C2 has at least one byte. For example, 97 raw
  // bytes give a one-byte C2, and 96 are refused.
  if (rawLength <= static_cast<int>(kRawOverhead)) {
    return trace.Failed("Check C2 byte size.", QUZO_E_INVALIDARG, "nC2Size <= 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const std::span<const uint8_t> bytes(raw, static_cast<size_t>(rawLength));
    // Example with rawLength 200: c2_len is 104, x starts at offset 0, y at 32, C2 runs from 64 to
    // 167, and C3 starts at 168 (64 + 104).
    const size_t c2_len = bytes.size() - kRawOverhead;
    NodeEx* built = nullptr;
    QUZO_RESULT status = ConstructNode_SM2Cipher(
        bytes.data(), bytes.subspan(kCoordinateLen).data(), bytes.subspan(2 * kCoordinateLen + c2_len).data(),
        bytes.subspan(2 * kCoordinateLen).data(), static_cast<int>(c2_len), &built);
    if (status != QUZO_OK) return trace.Failed("ConstructNode_SM2Cipher", status, "QUZO_OK != nResult");
    // The constructed tree is owned here from this point and freed on every return, including the
    // return after encoding.
    const NodePtr tree(built);
    trace.Ok("ConstructNode_SM2Cipher");
    return smkernel::asn1::EncodeToCaller(trace, tree.get(), der, derLength);
  });
}

QUZO_RESULT Decode_SM2Cipher(const u8* der, int derLength, u8** raw, int* rawLength) {
  const KernelTrace trace("Decode_SM2Cipher");
  if (der == nullptr || derLength < 1 || raw == nullptr || rawLength == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbySM2Cipher || nSM2CipherLength < 1 || NULL == ppbyC1C2C3 || "
                        "NULL == pnC1C2C3Length");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const std::span<const uint8_t> source(der, static_cast<size_t>(derLength));
    NodeEx* parsed = nullptr;
    const QUZO_RESULT status = DecodeASN1MemoryEx(source.data(), source.size(), &parsed);
    // The parsed tree is taken into ownership before the status check, so a tree returned together
    // with a failing status is freed too.
    const NodePtr tree(parsed);
    if (status != QUZO_OK || tree == nullptr) {
      return trace.Failed("DecodeASN1MemoryEx", QUZO_E_FAIL, "QUZO_OK != nResult || NULL == pNode_SM2Cipher");
    }
    trace.Ok("DecodeASN1MemoryEx");
    // One SEQUENCE, and nothing after it.
    if (tree->Tag != kTagSequence || tree->InfiniteLength != 0 ||
        tree->TotalLength != static_cast<int64_t>(source.size())) {
      // Example: a 120-byte SEQUENCE followed by one extra byte gives a derLength of 121, which
      // differs from its TotalLength of 120, so the input is refused.
      return trace.Failed("Check SM2Cipher SEQUENCE.", QUZO_E_BAD_ASN1, "true");
    }
    if (tree->vetNodes.size() != 4) {
      return trace.Failed("Invalid SM2Cipher nodes number.", QUZO_E_BAD_ASN1, "true");
    }
    const NodeEx& x_node = *tree->vetNodes[0];
    const NodeEx& y_node = *tree->vetNodes[1];
    const NodeEx& hash_node = *tree->vetNodes[2];
    const NodeEx& c2_node = *tree->vetNodes[3];
    // Each element must have the expected tag and be primitive with a definite length. A
    // constructed or indefinite-length INTEGER or OCTET STRING is refused here, before its
    // contents are read.
    if (!IsDefinitePrimitive(x_node, kTagInteger) || !IsDefinitePrimitive(y_node, kTagInteger) ||
        !IsDefinitePrimitive(hash_node, kTagOctetString) || !IsDefinitePrimitive(c2_node, kTagOctetString)) {
      return trace.Failed("Check SM2Cipher element tags.", QUZO_E_BAD_ASN1, "true");
    }
    std::span<const uint8_t> x;
    std::span<const uint8_t> y;
    std::span<const uint8_t> hash;
    std::span<const uint8_t> c2;
    if (!LeafContents(source, x_node, &x) || !LeafContents(source, y_node, &y) ||
        !LeafContents(source, hash_node, &hash) || !LeafContents(source, c2_node, &c2)) {
      return trace.Failed("Read SM2Cipher elements.", QUZO_E_BAD_ASN1, "true");
    }
    if (!IsCoordinate(x)) {
      return trace.Failed("Check XCoordinate size in SM2Cipher.", QUZO_E_BAD_ASN1, "nXCoordinateSize > 33");
    }
    trace.Ok("Check XCoordinate size in SM2Cipher.");
    if (!IsCoordinate(y)) {
      return trace.Failed("Check YCoordinate size in SM2Cipher.", QUZO_E_BAD_ASN1, "nYCoordinateSize > 33");
    }
    trace.Ok("Check YCoordinate size in SM2Cipher.");
    // Only HASH has a fixed size. CipherText may be any length, including 0, which makes the
    // output the bare 96 bytes.
    if (hash.size() != kHashLen) {
      return trace.Failed("Check SM3 hash size in SM2Cipher.", QUZO_E_BAD_ASN1, "SM3_HASH_SIZE != nHASH");
    }
    trace.Ok("Check SM3 hash size in SM2Cipher.");
    // The buffer is zero-filled with room for c2 + 96 bytes. Coordinates shorter than 32 octets
    // rely on CopyCoordinate to put zeros in front of them.
    std::unique_ptr<u8[]> out(new u8[c2.size() + kRawOverhead]());
    trace.Ok("New memory");
    const std::span<uint8_t> bytes(out.get(), c2.size() + kRawOverhead);
    // The writer starts at offset 64, so C2 is followed by C3 as in the raw order. The final size
    // check confirms that exactly c2 + 32 bytes went in after the coordinates.
    smx::ByteWriter writer(bytes.subspan(2 * kCoordinateLen));
    if (!CopyCoordinate(x, bytes.first<kCoordinateLen>()) ||
        !CopyCoordinate(y, bytes.subspan<kCoordinateLen, kCoordinateLen>()) || !writer.AddBytes(c2) ||
        !writer.AddBytes(hash) || writer.size() != c2.size() + kHashLen) {
      return trace.Failed("Copy SM2Cipher elements.", QUZO_E_FAIL, "nWritten != nC1C2C3Length");
    }
    *raw = out.release();
    *rawLength = static_cast<int>(bytes.size());
    return QUZO_OK;
  });
}
