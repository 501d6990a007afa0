// Constant-time check of the customer variants' work on a typed value, run
// under Valgrind's memcheck (`valgrind --error-exitcode=1`): the value's
// bytes are marked undefined, so a branch or memory index that depends on
// them while the character classes are found (Morv_ rules, Runo_ strength)
// or the bytes are written as hex (EncodeHexString) is reported as a use of
// uninitialised values and fails the test. The results are published on
// purpose and declassified here before they are compared.
//
// With the argument --leak the program branches on the value once, so that a
// second CTest entry can show the harness does catch a leak.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "ZODKit/Src/CharacterClassRule.h"
#include "ZODKit/Src/ZODKitVariants.h"

namespace {

void Secret(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, len); }
void Public(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_DEFINED(p, len); }

int Fail(const char* what) {
  std::fprintf(stderr, "variants_ct_check: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Every byte value once, so every class and every hex digit is reached.
  uint8_t value[256];
  char expected_hex[2 * sizeof(value) + 1];
  for (size_t i = 0; i < sizeof(value); ++i) {
    value[i] = static_cast<uint8_t>(i * 167 + 13);
    std::snprintf(expected_hex + 2 * i, 3, "%02X", value[i]);
  }
  Secret(value, sizeof(value));

  if (argc > 1 && std::string_view(argv[1]) == "--leak") {
    // A deliberate branch on the value.
    std::puts((value[0] & 1) != 0 ? "odd" : "even");
  }

  zodkit::CharacterClasses classes = zodkit::ClassifyBytes(value);
  Public(&classes, sizeof(classes));
  if (!classes.upper || !classes.lower || !classes.digit || !classes.other_printable ||
      !classes.white_space) {
    return Fail("a class of the 256 bytes was missed");
  }
  // One byte of each class alone.
  for (const char c : std::string_view("A z 7 ~ \t")) {
    uint8_t one = static_cast<uint8_t>(c);
    Secret(&one, 1);
    classes = zodkit::ClassifyBytes({&one, 1});
    Public(&classes, sizeof(classes));
    const int num_classes =
        classes.upper + classes.lower + classes.digit + classes.other_printable + classes.white_space;
    if (num_classes != 1) return Fail("a byte in no class or in two");
  }

  char* hex = nullptr;
  EncodeHexString(value, static_cast<int>(sizeof(value)), &hex);
  if (hex == nullptr) return Fail("no hex text");
  const std::unique_ptr<char[]> owned(hex);
  Public(hex, sizeof(expected_hex));
  if (std::memcmp(hex, expected_hex, sizeof(expected_hex)) != 0) return Fail("wrong hex text");
  return 0;
}
