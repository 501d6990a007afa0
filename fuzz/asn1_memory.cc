// The kernel's ASN.1 tree engine parsing arbitrary bytes from memory.
//
// - Every node lies inside its parent and the source, children are
//   contiguous, nesting and node budget hold; a failed parse leaves a
//   partial tree that can be walked and released.
// - A tree that parses re-encodes to exactly the bytes of its root element,
//   BER forms included, and so does its recursive copy after the original
//   is released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/asn1_tree_check.h"
#include "libs/smkernel/ASN1EngineEx.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void CheckEncodesTo(NodeEx* node, const uint8_t* expected, size_t expected_len) {
  u8* out = nullptr;
  int out_len = 0;
  asn1_fuzz::Check(EncodeASN1ToMemory(node, &out, &out_len, nullptr) == QUZO_OK,
                   "a parsed tree does not encode");
  std::unique_ptr<u8[]> owned(out);
  asn1_fuzz::Check(
      static_cast<size_t>(out_len) == expected_len && std::memcmp(out, expected, expected_len) == 0,
      "a parsed tree does not re-encode byte for byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || data == nullptr) {
    return 0;
  }
  NodeEx* raw = nullptr;
  const QUZO_RESULT result = DecodeASN1MemoryEx(data, size, &raw);
  std::unique_ptr<NodeEx> root(raw);
  if (root == nullptr) {
    asn1_fuzz::Check(result != QUZO_OK, "success without a tree");
    return 0;
  }
  asn1_fuzz::Check(root->Data == data, "root does not refer to its source");
  asn1_fuzz::CheckTree(*root, size, result == QUZO_OK);
  if (result != QUZO_OK) {
    return 0;
  }
  const size_t root_len = static_cast<size_t>(root->TotalLength);
  CheckEncodesTo(root.get(), data, root_len);

  NodeEx* copy = nullptr;
  asn1_fuzz::Check(DuplicateNodeEx(root.get(), &copy, true) == QUZO_OK, "recursive copy failed");
  std::unique_ptr<NodeEx> owned_copy(copy);
  asn1_fuzz::Check(asn1_fuzz::SameTree(*root, *copy), "copy differs");
  root.reset();
  CheckEncodesTo(copy, data, root_len);
  return 0;
}
