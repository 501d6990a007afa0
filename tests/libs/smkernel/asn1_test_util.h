// Helpers for the tests of the ASN.1 tree engine: building and flattening
// trees, running both writers, and the package's ASN.1 code as the
// independent reference (element walk, SEQUENCE round trip, certificates and
// PKCS#7 made at test time).
#ifndef SMX_TESTS_LIBS_SMKERNEL_ASN1_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_ASN1_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"
#include "tests/libs/smkernel/kernel_test_io.h"

namespace smkernel::test {

using NodePtr = std::unique_ptr<NodeEx>;

// A built leaf owning a copy of `value`.
NodePtr Leaf(uint8_t tag, std::span<const uint8_t> value);
// A built header-only leaf announcing `len` bytes.
NodePtr HeaderOnly(uint8_t tag, int64_t len);
// A built constructed node over `children` (added in order).
NodePtr Constructed(uint8_t tag, std::vector<NodePtr> children);
// `levels` nested SEQUENCEs (the root is level 1) around an empty one.
NodePtr NestedSequences(int levels);

// One node of a tree in pre-order, with what a source-independent comparison
// looks at.
struct FlatNode {
  int depth = 0;
  uint8_t tag = 0;
  int64_t length_octets = 0;
  int64_t value_start = 0;
  int64_t value_len = 0;
  int64_t total_len = 0;
  size_t num_children = 0;
  friend bool operator==(const FlatNode&, const FlatNode&) = default;
};
std::ostream& operator<<(std::ostream& os, const FlatNode& node);
std::vector<FlatNode> Flatten(const NodeEx& root);

// The same walk done with the package's ASN1_get_object over DER, descending
// by the engine's leaf rule. Nothing when the package refuses an element.
std::optional<std::vector<FlatNode>> PackageWalk(std::span<const uint8_t> der);

// d2i_ASN1_SEQUENCE_ANY then i2d_ASN1_SEQUENCE_ANY; nothing when either fails.
std::optional<Bytes> PackageSequenceRoundTrip(std::span<const uint8_t> der);

// A self-signed P-256 certificate made with the package (default provider).
Bytes CertificateDer();
// PKCS#7 signed data over "hello" with such a certificate: DER from
// i2d_PKCS7, or BER with indefinite lengths from the streaming writer.
Bytes Pkcs7Der();
Bytes Pkcs7StreamedBer();
// Whether the package's d2i_PKCS7 reads `der` whole.
bool PackageReadsPkcs7(std::span<const uint8_t> der);

// Results of the two writers.
struct Encoded {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes bytes;
};
Encoded EncodeMemory(NodeEx* node, int* level = nullptr);
Encoded EncodeFile(NodeEx* node, int* level = nullptr);

// Parses from memory or from a temporary file positioned at `position`; the
// file stays open in `*file` as long as the tree refers to it.
QUZO_RESULT ParseMemory(std::span<const uint8_t> data, NodePtr* root);
QUZO_RESULT ParseFile(std::span<const uint8_t> data, long position, FilePtr* file, NodePtr* root);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_ASN1_TEST_UTIL_H_
