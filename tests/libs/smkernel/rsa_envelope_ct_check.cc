// Constant-time check of the RSA envelope's key unpadding, run under
// Valgrind's memcheck (`valgrind --error-exitcode=1`): the decrypted block
// and the stand-in key are marked undefined, so any branch or memory index
// that depends on them while SelectPkcs1Key checks the PKCS#1 v1.5 padding
// and chooses the key is reported as a use of uninitialised values and fails
// the test. The same block marked undefined then goes through the whole of
// UnpadContentKey with a real key, which derives the stand-in from the
// private key and the encrypted key whatever the block holds. A chosen key
// is declassified only to compare it with the one the block was built to
// give.
//
// With the argument --leak the program branches on the block once, so that a
// second CTest entry can show the harness does catch a leak.
#include <openssl/evp.h>
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAEnvelopeInternal.h"

namespace {

void Secret(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, len); }
void Public(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_DEFINED(p, len); }

constexpr size_t kModulusLen = 256;

// What is wrong with the block, if anything.
enum class Flaw { kNone, kFirstByte, kBlockType, kNoSeparator, kZeroInPadding, kShortPadding };
constexpr Flaw kFlaws[] = {Flaw::kNone,        Flaw::kFirstByte,     Flaw::kBlockType,
                           Flaw::kNoSeparator, Flaw::kZeroInPadding, Flaw::kShortPadding};

// A `modulus_len`-byte block 00 02 PS 00 K, K `key_len` bytes and PS
// non-zero (RFC 8017 §7.2.1), with `flaw`.
std::vector<uint8_t> MakeBlock(size_t modulus_len, size_t key_len, Flaw flaw) {
  std::vector<uint8_t> em(modulus_len);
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
  return em;
}

// UnpadContentKey on each block with a 1024-bit key of the package (the
// smallest the envelope takes, to keep the run short): a conformant block
// gives its key, every flawed one the same stand-in, which is not the key
// the block carries. The encrypted key is public and stays defined.
int CheckUnpadContentKey() {
  const smx::UniquePtr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, "provider=default", "RSA", size_t{1024}));
  if (key == nullptr) {
    std::fprintf(stderr, "rsa_envelope_ct_check: no RSA key\n");
    return 1;
  }
  const size_t modulus_len = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
  const std::vector<uint8_t> encrypted_key(modulus_len, 0x5c);
  const smkernel::KernelTrace trace("rsa_envelope_ct_check");
  int failures = 0;
  for (const size_t key_len : {16, 24}) {
    std::vector<uint8_t> stand_in;
    for (const Flaw flaw : kFlaws) {
      const std::vector<uint8_t> em = MakeBlock(modulus_len, key_len, flaw);
      const std::vector<uint8_t> carried(em.end() - static_cast<std::ptrdiff_t>(key_len), em.end());
      Secret(em.data(), em.size());
      smx::SecretBuffer chosen;
      const QUZO_RESULT result =
          smkernel::UnpadContentKey(trace, key.get(), encrypted_key, em, key_len, &chosen);
      Public(em.data(), em.size());
      Public(chosen.data(), chosen.size());
      const std::vector<uint8_t> got(chosen.data(), chosen.data() + chosen.size());
      bool right = result == QUZO_OK && got.size() == key_len;
      if (flaw == Flaw::kNone) {
        right = right && got == carried;
      } else {
        if (stand_in.empty()) stand_in = got;
        right = right && got == stand_in && got != carried;
      }
      if (!right) {
        std::fprintf(stderr,
                     "rsa_envelope_ct_check: UnpadContentKey chose wrongly for flaw %d, key length %zu\n",
                     static_cast<int>(flaw), key_len);
        ++failures;
      }
    }
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const bool leak = argc > 1 && std::string_view(argv[1]) == "--leak";
  int failures = 0;
  for (const size_t key_len : {16, 24}) {
    for (const Flaw flaw : kFlaws) {
      std::vector<uint8_t> em = MakeBlock(kModulusLen, key_len, flaw);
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
  failures += CheckUnpadContentKey();
  return failures == 0 ? 0 : 1;
}
