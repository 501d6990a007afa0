// The tree engine's parser: one parser over the Source contract, for buffers
// and FILE streams alike. Parsed nodes are positions in the source; nothing
// is copied.
//
// Beyond the element grammar of X.690 §8.1 the parser holds these limits:
// - the identifier is one octet (tag numbers 0 to 30);
// - a long-form length takes 1 to 4 octets (sources are below 4 GiB), and the
//   reserved initial octet 0xFF is refused (X.690 §8.1.3.5 c);
// - an indefinite length only on a constructed element (X.690 §8.1.3.2 a);
// - MAX_RECURSIVE_DEEP_LEVEL - 1 levels and MAX_ASN1_PARSED_NODES nodes.
// All position arithmetic is unsigned 64-bit and compares a length with the
// room left (`len <= end - start`), so no length wraps.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>

#include "crypto/sm/common/byte_reader.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/ASN1EngineSource.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace smkernel::asn1 {
namespace {

constexpr uint8_t kConstructedBit = 0x20;
constexpr uint8_t kHighTagNumber = 0x1F;
constexpr uint8_t kIndefiniteLength = 0x80;
constexpr uint8_t kReservedLength = 0xFF;
constexpr int kMaxLongLengthOctets = 4;
// Identifier, initial length octet and the longest long form.
constexpr size_t kMaxHeaderLen = 2 + kMaxLongLengthOctets;

// One identifier and its length octets, read at some position.
struct Tlv {
  uint8_t tag = 0;
  int64_t length_octets = 0;
  uint64_t value_start = 0;
  uint64_t value_len = 0;
  bool indefinite = false;
};

// The system's leaf rule: universal tags below 0x20 and the context-specific
// primitive tags [0] to [15] hold plain values; every other identifier is read
// as a run of TLVs, whatever its constructed bit says. So an OCTET STRING that
// holds DER stays a leaf, while [16] primitive (0x90) is parsed for children.
bool IsLeaf(uint8_t tag) { return tag < 0x20 || (tag >= 0x80 && tag <= 0x8F); }

class Parser {
 public:
  Parser(Source& source, FILE* file, const u8* data) : source_(source), file_(file), data_(data) {}

  // Reads the identifier and length octets at `pos` of an element that must
  // lie in [pos, end).
  [[nodiscard]] bool ReadTlv(uint64_t pos, uint64_t end, Tlv* out);

  // A new node for `tlv`, appended to `parent` when given; nullptr once the
  // node budget is spent.
  NodeEx* NewNode(const Tlv& tlv, NodeEx* parent);

  // Parses the children of `node`, whose value lies in a range ending at
  // `end`. `level` counts the levels entered, `node`'s included.
  [[nodiscard]] bool ParseChildren(NodeEx* node, uint64_t end, int& level);

 private:
  [[nodiscard]] bool ParseIndefinite(NodeEx* node, uint64_t end, int& level);
  // Reads the child at `pos`, parses it and sets `pos` after it.
  [[nodiscard]] bool ParseChild(NodeEx* node, uint64_t* pos, uint64_t end, int& level);

  Source& source_;
  FILE* file_;
  const u8* data_;
  int64_t num_nodes_ = 0;
};

bool Parser::ReadTlv(uint64_t pos, uint64_t end, Tlv* out) {
  end = std::min(end, source_.size());
  if (pos >= end) {
    TRACE(TRACE_ERROR, "[%s(%d)]: start position is great than end position", __FILE__, __LINE__);
    return false;
  }
  // The identifier and the initial length octet, then the long form's
  // octets: no more is read than the header holds.
  uint8_t header[kMaxHeaderLen];
  if (end - pos < 2) {
    TRACE(TRACE_ERROR, "[%s(%d)]: start position is great than end position", __FILE__, __LINE__);
    return false;
  }
  if (!source_.ReadAt(pos, std::span<uint8_t>(header, 2))) {
    TRACE(TRACE_ERROR, "[%s(%d)]: read of the element header failed at 0x%llx", __FILE__, __LINE__,
          static_cast<unsigned long long>(pos));
    return false;
  }
  smx::ByteReader reader(std::span<const uint8_t>(header, 2));
  Tlv tlv;
  uint8_t first = 0;
  if (!reader.ReadU8(&tlv.tag) || !reader.ReadU8(&first)) {
    return false;
  }
  if ((tlv.tag & kHighTagNumber) == kHighTagNumber) {
    TRACE(TRACE_ERROR, "[%s(%d)]: high tag numbers are not supported: 0x%x", __FILE__, __LINE__, tlv.tag);
    return false;
  }
  if (first < 0x80) {
    tlv.length_octets = 1;
    tlv.value_len = first;
  } else if (first == kIndefiniteLength) {
    if ((tlv.tag & kConstructedBit) == 0) {
      // A zero pair inside a primitive value would end it early.
      TRACE(TRACE_ERROR, "[%s(%d)]: indefinite length on a primitive element 0x%x", __FILE__, __LINE__,
            tlv.tag);
      return false;
    }
    tlv.length_octets = 1;
    tlv.indefinite = true;
  } else {
    const size_t num_octets = first & 0x7F;
    if (first == kReservedLength || num_octets > kMaxLongLengthOctets) {
      TRACE(TRACE_ERROR, "[%s(%d)]: unsupported length octet 0x%x", __FILE__, __LINE__, first);
      return false;
    }
    const std::span<uint8_t> octets(header + 2, num_octets);
    if (end - pos - 2 < num_octets || !source_.ReadAt(pos + 2, octets)) {
      TRACE(TRACE_ERROR, "[%s(%d)]: value length is great than total length", __FILE__, __LINE__);
      return false;
    }
    reader = smx::ByteReader(octets);
    for (size_t i = 0; i < num_octets; ++i) {
      uint8_t octet = 0;
      if (!reader.ReadU8(&octet)) {
        return false;
      }
      tlv.value_len = (tlv.value_len << 8) | octet;
    }
    tlv.length_octets = 1 + static_cast<int64_t>(num_octets);
  }
  tlv.value_start = pos + 1 + static_cast<uint64_t>(tlv.length_octets);
  // The header was read from inside [pos, end), so value_start <= end.
  if (!tlv.indefinite && tlv.value_len > end - tlv.value_start) {
    TRACE(TRACE_ERROR, "[%s(%d)]: value end position is greater than end position", __FILE__, __LINE__);
    return false;
  }
  *out = tlv;
  return true;
}

NodeEx* Parser::NewNode(const Tlv& tlv, NodeEx* parent) {
  if (num_nodes_ >= MAX_ASN1_PARSED_NODES) {
    TRACE(TRACE_ERROR, "[%s(%d)]: more than %lld elements", __FILE__, __LINE__,
          static_cast<long long>(MAX_ASN1_PARSED_NODES));
    return nullptr;
  }
  auto node = std::make_unique<NodeEx>();
  node->File = file_;
  node->Data = data_;
  node->FileLength = static_cast<int64_t>(source_.size());
  node->Tag = tlv.tag;
  node->LengthOctets = static_cast<int32_t>(tlv.length_octets);
  node->ValueStart = static_cast<int64_t>(tlv.value_start);
  if (tlv.indefinite) {
    node->InfiniteLength = 1;
    node->ValueLength = ASN1_UNRESOLVED_LENGTH;
    node->TotalLength = ASN1_UNRESOLVED_LENGTH;
  } else {
    node->ValueLength = static_cast<int64_t>(tlv.value_len);
    node->TotalLength = 1 + node->LengthOctets + node->ValueLength;
  }
  if (parent != nullptr) {
    if (parent->vetNodes.empty()) {
      // Most constructed elements have a few children: one allocation
      // instead of growing 1, 2, 4.
      parent->vetNodes.reserve(4);
    }
    parent->vetNodes.push_back(node.get());
    node->Parent = parent;
  }
  ++num_nodes_;
  return node.release();
}

bool Parser::ParseChild(NodeEx* node, uint64_t* pos, uint64_t end, int& level) {
  Tlv tlv;
  if (!ReadTlv(*pos, end, &tlv)) {
    TRACE(TRACE_ERROR, "[%s(%d)]: ParseASN1TLVEx failed", __FILE__, __LINE__);
    return false;
  }
  NodeEx* child = NewNode(tlv, node);
  if (child == nullptr) {
    return false;
  }
  if (!ParseChildren(child, end, level)) {
    TRACE(TRACE_ERROR, "[%s(%d)]: ParseNodeEx failed", __FILE__, __LINE__);
    return false;
  }
  // A child that parsed lies inside [pos, end); checked again all the same.
  const uint64_t child_len = static_cast<uint64_t>(child->TotalLength);
  if (child->InfiniteLength != 0 || child_len > end - *pos) {
    TRACE(TRACE_ERROR, "[%s(%d): child nodes length(0x%08llx) is larger than parent node length(0x%08llx)]",
          __FILE__, __LINE__, static_cast<unsigned long long>(child_len),
          static_cast<unsigned long long>(end - *pos));
    return false;
  }
  *pos += child_len;
  return true;
}

bool Parser::ParseChildren(NodeEx* node, uint64_t end, int& level) {
  ++level;
  struct LevelGuard {
    int& level;
    ~LevelGuard() { --level; }
  } guard{level};
  if (level >= MAX_RECURSIVE_DEEP_LEVEL) {
    TRACE(TRACE_ERROR, "Too deeply recursive calling(count):%u", static_cast<unsigned>(level));
    return false;
  }
  if (IsLeaf(node->Tag)) {
    // Leaves are primitive, and ReadTlv refuses indefinite primitives.
    return node->InfiniteLength == 0;
  }
  if (node->InfiniteLength != 0) {
    return ParseIndefinite(node, end, level);
  }
  uint64_t pos = static_cast<uint64_t>(node->ValueStart);
  const uint64_t value_end = pos + static_cast<uint64_t>(node->ValueLength);
  while (pos < value_end) {
    if (!ParseChild(node, &pos, value_end, level)) {
      return false;
    }
  }
  return true;
}

// Children up to the end-of-contents octets 00 00 (X.690 §8.1.5), which are
// looked for before every child, so that 30 80 00 00 has none.
bool Parser::ParseIndefinite(NodeEx* node, uint64_t end, int& level) {
  end = std::min(end, source_.size());
  const uint64_t start = static_cast<uint64_t>(node->ValueStart);
  uint64_t pos = start;
  for (;;) {
    uint8_t pair[2];
    if (pos > end || end - pos < 2 || !source_.ReadAt(pos, pair)) {
      TRACE(TRACE_ERROR, "[%s(%d)]: position is not in file size range", __FILE__, __LINE__);
      return false;
    }
    if (pair[0] == 0 && pair[1] == 0) {
      node->ValueLength = static_cast<int64_t>(pos - start) + 2;
      node->TotalLength = 1 + node->LengthOctets + node->ValueLength;
      node->InfiniteLength = 0;
      node->EndOfContentsOctets = 2;
      return true;
    }
    if (!ParseChild(node, &pos, end, level)) {
      return false;
    }
  }
}

// Parses the tree whose root starts at `root_offset` of `source` into *root;
// node positions are the source's own.
QUZO_RESULT Decode(const KernelTrace& trace, Source& source, FILE* file, const u8* data, NodeEx** root,
                   const char* root_failure, uint64_t root_offset = 0) {
  Parser parser(source, file, data);
  Tlv tlv;
  if (!parser.ReadTlv(root_offset, source.size(), &tlv)) {
    TRACE(TRACE_ERROR, "%s", root_failure);
    return trace.Failed("ParseASN1TLVEx", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  NodeEx* node = parser.NewNode(tlv, nullptr);
  *root = node;
  int level = 0;
  const bool ok = parser.ParseChildren(node, source.size(), level);
  TRACE(TRACE_INFO, "Current recursive deep level:%u", static_cast<unsigned>(level));
  if (!ok) {
    return trace.Failed("ParseNodeEx", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  trace.Ok("ParseNodeEx");
  return QUZO_OK;
}

}  // namespace
}  // namespace smkernel::asn1

QUZO_RESULT DecodeASN1MemoryEx(const u8* data, unsigned long size, NodeEx** root) {
  const smkernel::KernelTrace trace("DecodeASN1MemoryEx");
  if (data == nullptr || root == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pbyData || NULL == ppRootNode");
  }
  // No cap on the buffer's size: it is the caller's, already in memory, and
  // the node budget bounds what a parse of it allocates.
  return trace.Guarded([&]() -> QUZO_RESULT {
    smkernel::asn1::MemorySource source(std::span<const uint8_t>(data, size));
    return smkernel::asn1::Decode(trace, source, nullptr, data, root, "Parse ASN.1 root node failed");
  });
}

QUZO_RESULT DecodeASN1FileEx(FILE* file, NodeEx** root) {
  const smkernel::KernelTrace trace("DecodeASN1FileEx");
  if (file == nullptr || root == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpFile || NULL == ppRootNode");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    uint64_t size = 0;
    if (!smkernel::asn1::MeasureStream(file, &size)) {
      return trace.Failed("GetFileSize", QUZO_E_FAIL, "0 != nRet");
    }
    smkernel::asn1::FileSource source(file, size);
    return smkernel::asn1::Decode(trace, source, file, nullptr, root, "Parse ASN1 root node failed");
  });
}

QUZO_RESULT smkernel::asn1::DecodeFileFromPosition(FILE* file, NodeEx** root) {
  const smkernel::KernelTrace trace("DecodeASN1FileEx");
  if (file == nullptr || root == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpFile || NULL == ppRootNode");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const off_t start = ftello(file);
    if (start < 0) return trace.Failed("ftell", QUZO_E_FAIL, "-1 == nPosition");
    uint64_t size = 0;
    if (!smkernel::asn1::MeasureStream(file, &size)) {
      return trace.Failed("GetFileSize", QUZO_E_FAIL, "0 != nRet");
    }
    smkernel::asn1::FileSource source(file, size);
    return smkernel::asn1::Decode(trace, source, file, nullptr, root, "Parse ASN1 root node failed",
                                  static_cast<uint64_t>(start));
  });
}
