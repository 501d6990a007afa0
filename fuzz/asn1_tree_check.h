// Checks shared by the fuzz targets of the kernel's ASN.1 tree engine: the
// shape of a parsed tree against its source, and comparison of two trees.
// Any violation aborts.
#ifndef SMX_FUZZ_ASN1_TREE_CHECK_H_
#define SMX_FUZZ_ASN1_TREE_CHECK_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"

namespace asn1_fuzz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "asn1 tree: %s\n", what);
    std::abort();
  }
}

struct Walk {
  uint64_t source_size;
  bool complete;  // the parse succeeded: every length is resolved
  int64_t num_nodes = 0;
  int max_depth = 0;
};

// Checks `node`, which must lie in [begin, end) of the source, and its
// children. `depth` is 1 for the root.
inline void CheckNode(const NodeEx& node, int64_t begin, int64_t end, int depth, Walk* walk) {
  ++walk->num_nodes;
  if (depth > walk->max_depth) walk->max_depth = depth;
  Check(node.LengthOctets >= 1 && node.LengthOctets <= 5, "length octets");
  Check(node.FileLength == static_cast<int64_t>(walk->source_size), "FileLength is the source's size");
  const int64_t start = node.ValueStart - 1 - node.LengthOctets;
  Check(start >= begin && start < end, "element starts outside its parent");
  if (node.InfiniteLength != 0) {
    Check(!walk->complete, "unresolved indefinite length in a complete tree");
    return;
  }
  Check(node.TotalLength == 1 + node.LengthOctets + node.ValueLength, "TotalLength");
  Check(node.ValueLength >= 0 && node.ValueLength <= end - node.ValueStart, "value ends outside its parent");
  Check(node.ContentLength() == node.ValueLength - node.EndOfContentsOctets, "ContentLength");
  const int64_t content_end = node.ValueStart + node.ContentLength();
  int64_t pos = node.ValueStart;
  for (const NodeEx* child : node.vetNodes) {
    Check(child != nullptr && child->Parent == &node, "child's parent");
    Check(child->ValueStart - 1 - child->LengthOctets == pos, "children are not contiguous");
    CheckNode(*child, pos, content_end, depth + 1, walk);
    if (child->InfiniteLength != 0) return;
    pos += child->TotalLength;
  }
  if (walk->complete && !(node.Tag < 0x20 || (node.Tag >= 0x80 && node.Tag <= 0x8F))) {
    Check(pos == content_end, "children do not fill their parent");
  }
}

// Checks a parsed tree against the limits and its source of `size` bytes.
inline void CheckTree(const NodeEx& root, uint64_t size, bool complete) {
  Walk walk{size, complete};
  Check(root.Parent == nullptr, "root has a parent");
  CheckNode(root, 0, static_cast<int64_t>(size), 1, &walk);
  // A failed parse may hold the one node whose level was refused.
  Check(walk.max_depth < MAX_RECURSIVE_DEEP_LEVEL + (complete ? 0 : 1), "nesting beyond the parser's limit");
  Check(walk.num_nodes <= MAX_ASN1_PARSED_NODES, "more nodes than the budget");
  if (complete) {
    Check(root.TotalLength <= static_cast<int64_t>(size), "root longer than its source");
  }
}

// Whether two trees have the same shape and positions.
inline bool SameTree(const NodeEx& a, const NodeEx& b) {
  if (a.Tag != b.Tag || a.LengthOctets != b.LengthOctets || a.ValueStart != b.ValueStart ||
      a.ValueLength != b.ValueLength || a.TotalLength != b.TotalLength ||
      a.InfiniteLength != b.InfiniteLength || a.EndOfContentsOctets != b.EndOfContentsOctets ||
      a.FileLength != b.FileLength || a.vetNodes.size() != b.vetNodes.size()) {
    return false;
  }
  for (size_t i = 0; i < a.vetNodes.size(); ++i) {
    if (!SameTree(*a.vetNodes[i], *b.vetNodes[i])) return false;
  }
  return true;
}

}  // namespace asn1_fuzz

#endif  // SMX_FUZZ_ASN1_TREE_CHECK_H_
