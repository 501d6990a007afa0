// NodeEx itself, the sources and header arithmetic its parser and writers
// share, duplication and printing.
#include "libs/smkernel/ASN1EngineEx.h"

#include <sys/types.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "libs/smkernel/ASN1EngineSource.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace smkernel::asn1 {

// Reads are bounded by Contains, and offsets above off_t's maximum are refused because fseeko
// takes an off_t. position_ remembers where the stream stands, so consecutive reads skip the seek.
// For example, a read at offset 0 for 4 bytes followed by one at offset 4 needs no fseeko.
bool FileSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (!Contains(offset, out.size()) || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  // An empty read that is in range succeeds without touching the file.
  if (out.empty()) {
    return true;
  }
  if (position_ != offset) {
    // The cached position is cleared before seeking, so a failed fseeko forces the next read to
    // seek again.
    position_ = UINT64_MAX;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
      return false;
    }
  }
  if (std::fread(out.data(), 1, out.size(), file_) != out.size()) {
    // After a short read the stream position is unknown, so the cache is cleared.
    position_ = UINT64_MAX;
    return false;
  }
  position_ = offset + out.size();
  return true;
}

// On success the stream is left back at its start. A negative ftello counts as failure.
bool MeasureStream(FILE* file, uint64_t* out_size) {
  if (fseeko(file, 0, SEEK_END) != 0) {
    return false;
  }
  const off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) {
    return false;
  }
  *out_size = static_cast<uint64_t>(end);
  return true;
}

// Counts the length octets of a definite-form header: 0x7F takes 1, 0x80 takes 2 (81 80), 1000
// takes 3 (82 03 E8) and 65536 takes 4.
int LengthOctetCount(uint64_t length) {
  if (length < 0x80) {
    return 1;
  }
  int bytes = 0;
  for (; length != 0; length >>= 8) {
    ++bytes;
  }
  return 1 + bytes;
}

// A built node, with no Data and no File, is written in the minimal form. A parsed node keeps its
// own form: indefinite, with one length octet, when it ended with two end-of-contents octets, or
// its longer long form when it used up to 9 octets.
HeaderForm WrittenHeaderForm(const NodeEx& node) {
  HeaderForm form;
  const uint64_t length = static_cast<uint64_t>(node.ValueLength);
  form.length_octets = LengthOctetCount(length);
  const bool parsed = node.Data != nullptr || node.File != nullptr;
  if (!parsed) {
    return form;
  }
  if (node.EndOfContentsOctets == 2) {
    form.indefinite = true;
    form.length_octets = 1;
  } else if (node.LengthOctets > form.length_octets && node.LengthOctets <= 9) {
    // BER allows a long form with leading zero octets (X.690 §8.1.3.5).
    form.length_octets = static_cast<int>(node.LengthOctets);
  }
  return form;
}

namespace {

// The layout NodeEx's comment describes, on the 64-bit targets the kernel
// is built for.
static_assert(sizeof(void*) != 8 || sizeof(NodeEx) <= 104, "NodeEx grew past a 112-byte block");

// Sums in AddChild stay below this, far beyond any encoding the writers
// accept, so that no sum can overflow 64 bits.
constexpr int64_t kMaxSummedLength = int64_t{1} << 62;

// Setting both lengths to -1 makes LengthsValid fail and RequiredSize return UINT32_MAX. A parent
// that later adds this node is marked invalid in turn.
void MarkInvalid(NodeEx* node) {
  node->ValueLength = -1;
  node->HeldLength = -1;
}

// The size is one tag octet, plus the length octets, plus the value, clamped to 32 bits.
// ValueLength 300 gives 1 + 3 + 300 = 304.
uint32_t RequiredSize(const NodeEx& node, int64_t value_bytes) {
  if (node.ValueLength < 0 || value_bytes < 0) {
    return UINT32_MAX;
  }
  const uint64_t size =
      1 + static_cast<uint64_t>(WrittenHeaderForm(node).length_octets) + static_cast<uint64_t>(value_bytes);
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// Copies `node` and, when `recursive`, its children; `level` counts the
// levels above it, as the writers do.
QUZO_RESULT Duplicate(const KernelTrace& trace, const NodeEx& node, bool recursive, int level,
                      std::unique_ptr<NodeEx>* out) {
  // The same depth bound as the writers, so recursion on a deep tree stops with a code.
  if (level >= MAX_RECURSIVE_DEEP_LEVEL) {
    return trace.Failed("Check recursive deep level", QUZO_E_FAIL,
                        "nCurrentDeepLevel >= MAX_RECURSIVE_DEEP_LEVEL");
  }
  auto copy = std::make_unique<NodeEx>();
  // File and Data are copied as pointers: the copy reads the same source, which ~NodeEx does not
  // release.
  copy->File = node.File;
  copy->Data = node.Data;
  copy->ValueStart = node.ValueStart;
  copy->Tag = node.Tag;
  copy->LengthOctets = node.LengthOctets;
  copy->ValueLength = node.ValueLength;
  copy->HeldLength = node.HeldLength;
  copy->TotalLength = node.TotalLength;
  copy->FileLength = node.FileLength;
  copy->InfiniteLength = node.InfiniteLength;
  copy->EndOfContentsOctets = node.EndOfContentsOctets;
  // An owned Value gets a buffer of its own: two nodes never release one.
  if (node.Value != nullptr && node.HeldLength > 0) {
    copy->Value = new u8[static_cast<size_t>(node.HeldLength)];
    std::memcpy(copy->Value, node.Value, static_cast<size_t>(node.HeldLength));
  }
  if (recursive) {
    copy->vetNodes.reserve(node.vetNodes.size());
    for (const NodeEx* child : node.vetNodes) {
      // NULL children are skipped, so the copy may hold fewer children than the original.
      if (child == nullptr) {
        continue;
      }
      std::unique_ptr<NodeEx> child_copy;
      // On a failure, copy is destroyed on return, and ~NodeEx releases the children already
      // pushed.
      if (Duplicate(trace, *child, true, level + 1, &child_copy) != QUZO_OK) {
        return trace.Failed("DuplicateNodeEx", QUZO_E_FAIL, "QUZO_OK != nResult");
      }
      child_copy->Parent = copy.get();
      // The reserve above means this push_back does not reallocate, so the released child is not
      // lost.
      copy->vetNodes.push_back(child_copy.release());
    }
  }
  *out = std::move(copy);
  return QUZO_OK;
}

}  // namespace
}  // namespace smkernel::asn1

using smkernel::asn1::WrittenHeaderForm;

// Releasing a root releases the whole tree, depth-first through each child's destructor.
NodeEx::~NodeEx() {
  delete[] Value;
  Value = nullptr;
  for (NodeEx* child : vetNodes) {
    delete child;
  }
  vetNodes.clear();
}

// A NULL child is ignored and leaves this node unchanged.
void NodeEx::AddChild(NodeEx* child) {
  if (child == nullptr) {
    return;
  }
  try {
    vetNodes.push_back(child);
  } catch (...) {
    // The child was handed over: release it, and leave a node that no writer
    // accepts rather than one that silently lacks a child.
    delete child;
    smkernel::asn1::MarkInvalid(this);
    return;
  }
  // Parent is set only once the child is stored.
  child->Parent = this;
  using smkernel::asn1::kMaxSummedLength;
  // Invalid state spreads upward: a negative length on either node, or a child length at or over
  // 2^62, marks this node invalid.
  if (ValueLength < 0 || HeldLength < 0 || child->ValueLength < 0 || child->HeldLength < 0 ||
      child->ValueLength >= kMaxSummedLength || child->HeldLength >= kMaxSummedLength) {
    smkernel::asn1::MarkInvalid(this);
    return;
  }
  // The header is counted in the form the child will be written in. A built child with ValueLength
  // 200 adds 1 + 2 + 200 = 203.
  const int64_t header = 1 + WrittenHeaderForm(*child).length_octets;
  const int64_t value_add = header + child->ValueLength;
  const int64_t held_add = header + child->HeldLength;
  // The check is written as a difference, so the sum is never formed when it would pass the cap.
  if (value_add > kMaxSummedLength - ValueLength || held_add > kMaxSummedLength - HeldLength) {
    smkernel::asn1::MarkInvalid(this);
    return;
  }
  ValueLength += value_add;
  HeldLength += held_add;
}

// Sized from ValueLength, which counts announced header-only content. GetCurrentRequiredLength
// uses HeldLength, the bytes actually held.
uint32_t NodeEx::GetTotalRequiredSize() { return smkernel::asn1::RequiredSize(*this, ValueLength); }

uint32_t NodeEx::GetCurrentRequiredLength() { return smkernel::asn1::RequiredSize(*this, HeldLength); }

// An indefinite-length node has no known content length, so it returns -1. Otherwise
// EndOfContentsOctets is taken off ValueLength.
int64_t NodeEx::ContentLength() const {
  if (InfiniteLength != 0) {
    return -1;
  }
  return ValueLength - EndOfContentsOctets;
}

// Both NULL checks return QUZO_E_FAIL, and *copy is written only when the whole copy succeeded.
QUZO_RESULT DuplicateNodeEx(NodeEx* pExistingNode, NodeEx** copy, bool recursive) {
  const smkernel::KernelTrace trace("DuplicateNodeEx");
  if (pExistingNode == nullptr) return trace.Failed("Check parameter", QUZO_E_FAIL, "NULL == pExistingNode");
  if (copy == nullptr) return trace.Failed("Check parameter", QUZO_E_FAIL, "NULL == ppNewNode");
  return trace.Guarded([&]() -> QUZO_RESULT {
    std::unique_ptr<NodeEx> result;
    const QUZO_RESULT status = smkernel::asn1::Duplicate(trace, *pExistingNode, recursive, 0, &result);
    if (status != QUZO_OK) {
      return status;
    }
    trace.Ok("new NodeEx()");
    *copy = result.release();
    return QUZO_OK;
  });
}

int PrintNodeEx(NodeEx* node) {
  if (node == nullptr) {
    return TRACE(TRACE_ERROR, "[%s(%d)]: PrintNodeEx: NULL == node", __FILE__, __LINE__);
  }
  // Only tags below 0x20 get this extra line, so context-class primitives such as 0x80 do not.
  if (node->Tag < 0x20) {
    TRACE(TRACE_INFO, "Primitive ASN.1 value");
  }
  // ValueLength is printed unsigned, so an invalid -1 shows as 0xffffffffffffffff.
  return TRACE(TRACE_INFO, "Tag:0x%x  ;Value Length:0x%llx   ;Value Start Position:0x%llx",
               static_cast<unsigned>(node->Tag), static_cast<unsigned long long>(node->ValueLength),
               static_cast<unsigned long long>(node->ValueStart));
}
