// Helpers for the tests of the CMS envelope codec: each decoder run with all
// its outputs (the FILE decoder's content read back through the node it hands
// out) or with none, and the results compared.
#ifndef SMX_TESTS_LIBS_SMKERNEL_CMS_ENVELOPE_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_CMS_ENVELOPE_TEST_UTIL_H_

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "tests/libs/smkernel/kernel_test_io.h"

namespace smkernel::test {

struct EnvelopePieces {
  Bytes rid, key, content, iv;
  std::string key_oid, content_oid;
  friend bool operator==(const EnvelopePieces&, const EnvelopePieces&) = default;
};
std::ostream& operator<<(std::ostream& os, const EnvelopePieces& pieces);

struct DecodeOutcome {
  QUZO_RESULT result = QUZO_E_FAIL;
  EnvelopePieces pieces;  // empty unless result is QUZO_OK
  // Every output pointer NULL after a failure (nothing handed out), and the
  // memory decoder's extra content byte zero after a success.
  bool outputs_clean = true;
};

// Decode_CMSEnvelopeData with every output requested.
DecodeOutcome DecodeEnvelopeMemory(const Bytes& der);
// Decode_CMSEnvelopeFile over `file` with every output requested; the
// content is read from the file through the node handed out. Checks that
// the stream position is what it was before the call.
DecodeOutcome DecodeEnvelopeFile(FILE* file);
// As above, over a temporary file holding `der`, positioned at `position`.
DecodeOutcome DecodeEnvelopeFile(const Bytes& der, long position = 0);
// Both decoders with every output pointer NULL.
QUZO_RESULT DecodeEnvelopeMemoryBare(const Bytes& der);
QUZO_RESULT DecodeEnvelopeFileBare(const Bytes& der);

// The ciphertext an encryptedContent node of the FILE decoder refers to:
// its value, or its children's values in order. Nothing when a read fails.
std::optional<Bytes> ReadContentNode(const NodeEx& node);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_CMS_ENVELOPE_TEST_UTIL_H_
