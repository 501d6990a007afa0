// Constant-time check of the RSA envelope's key unpadding, run under
// Valgrind's memcheck (`valgrind --error-exitcode=1`): the decrypted block
// and the stand-in key are marked undefined, so any branch or memory index
// that depends on them while SelectPkcs1Key checks the PKCS#1 v1.5 padding
// and chooses the key is reported as a use of uninitialised values and fails
// the test. The chosen key is declassified only to compare it with the one
// the block was built to give.
//
// With the argument --leak the program branches on the block once, so that a
// second CTest entry can show the harness does catch a leak.
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "libs/smkernel/RSAEnvelopeInternal.h"

namespace {

void Secret(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, len); }
void Public(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_DEFINED(p, len); }

constexpr size_t kModulusLen = 256;

// What is wrong with the block, if anything.
enum class Flaw { kNone, kFirstByte, kBlockType, kNoSeparator, kZeroInPadding, kShortPadding };

}  // namespace

int main(int argc, char** argv) {
  const bool leak = argc > 1 && std::string_view(argv[1]) == "--leak";
  int failures = 0;
  for (const size_t key_len : {16, 24}) {
    for (const Flaw flaw : {Flaw::kNone, Flaw::kFirstByte, Flaw::kBlockType, Flaw::kNoSeparator,
                            Flaw::kZeroInPadding, Flaw::kShortPadding}) {
      // 00 02 PS 00 K with PS of non-zero bytes (RFC 8017 §7.2.1).
      std::vector<uint8_t> em(kModulusLen);
      for (size_t i = 0; i < em.size(); ++i) em[i] = static_cast<uint8_t>(1 + (i * 37) % 255);
      const size_t separator = em.size() - key_len - 1;
      em[0] = 0x00;
      em[1] = 0x02;
      em[separator] = 0x00;
      switch (flaw) {
        case Flaw::kNone:
          break;
        case Flaw::kFirstByte:
          em[0] = 0x01;
          break;
        case Flaw::kBlockType:
          em[1] = 0x01;
          break;
        case Flaw::kNoSeparator:
          em[separator] = 0x07;
          break;
        case Flaw::kZeroInPadding:
          em[separator / 2] = 0x00;
          break;
        case Flaw::kShortPadding:  // the message starts after 7 bytes of PS
          em[9] = 0x00;
          break;
      }
      std::vector<uint8_t> key(key_len, 0xa5);
      std::vector<uint8_t> expected = key;
      if (flaw == Flaw::kNone) expected.assign(em.end() - static_cast<std::ptrdiff_t>(key_len), em.end());

      Secret(em.data(), em.size());
      Secret(key.data(), key.size());
      if (leak && em[1] == 0x02) std::puts("type 2");
      smkernel::SelectPkcs1Key(em, key);
      Public(key.data(), key.size());
      if (key != expected) {
        std::fprintf(stderr, "rsa_envelope_ct_check: wrong key for flaw %d, key length %zu\n",
                     static_cast<int>(flaw), key_len);
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
