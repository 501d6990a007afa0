// Constant-time check of SM2 on the recommended curve, run under Valgrind's
// memcheck (`valgrind --error-exitcode=1`): the private key d, the nonces k
// and the message are marked undefined after they are made, so any branch or
// memory index that depends on them while key generation, signing,
// encryption and decryption run is reported as a use of uninitialised
// values and fails the test. What the code publishes on purpose (a
// signature, a ciphertext, a verdict) it declassifies itself
// (crypto/sm/sm2/sm2_declassify.h).
//
// With the argument --leak the program branches on a secret once, so that a
// second CTest entry can show the harness does catch a leak.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_point.h"
#include "crypto/sm/sm2/sm2_recommended.h"

namespace {

namespace sm2 = smx::sm2;
namespace rec = smx::sm2::recommended;

void Secret(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, len); }
void Public(const void* p, size_t len) { (void)VALGRIND_MAKE_MEM_DEFINED(p, len); }

int Fail(const char* what) {
  std::fprintf(stderr, "sm2_ct_check: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t d[32], k_sign[32], k_enc[32];
  // Public set-up: the random draws (the package's generator is not ours to
  // check) and the digest.
  do {
    if (!rec::DrawScalar(d)) return Fail("no random d");
  } while (!rec::InOneToNMinusTwo(d));
  if (!rec::DrawScalar(k_sign) || !rec::DrawScalar(k_enc)) return Fail("no random k");
  uint8_t e[32];
  for (int i = 0; i < 32; ++i) e[i] = static_cast<uint8_t>(0x5a ^ (i * 29));
  uint8_t msg[24];
  std::memcpy(msg, "a typed password 123456!", sizeof(msg));
  uint8_t expected_msg[sizeof(msg)];
  std::memcpy(expected_msg, msg, sizeof(msg));

  Secret(d, sizeof(d));
  Secret(k_sign, sizeof(k_sign));
  Secret(k_enc, sizeof(k_enc));
  Secret(msg, sizeof(msg));

  if (argc > 1 && std::string_view(argv[1]) == "--leak") {
    // A deliberate secret-dependent branch.
    std::puts((d[0] & 1) != 0 ? "odd" : "even");
  }

  // Key generation: P = d*G (published by BaseMul).
  uint8_t px[32], py[32];
  rec::BaseMul(d, px, py);
  sm2::AffinePoint pub;
  if (!sm2::AffineFromBytes(&pub, px, py)) return Fail("public key off the curve");

  // Signing with d and k secret; r and s come out public.
  uint8_t r[32], s[32];
  if (rec::SignWithK(e, d, k_sign, r, s) == 0) return Fail("no signature with this k");
  if (!rec::Verify(e, r, s, pub)) return Fail("signature does not verify");

  // Encryption of a secret message with k secret, and decryption with d.
  uint8_t cipher[sizeof(msg) + sm2::kCipherOverhead];
  if (sm2::EncryptRecommended(msg, pub, k_enc, cipher) != sm2::Attempt::kDone)
    return Fail("encryption failed");
  uint8_t plain[sizeof(msg)];
  if (!sm2::DecryptRecommended(cipher, d, plain)) return Fail("decryption failed");
  Public(plain, sizeof(plain));
  if (std::memcmp(plain, expected_msg, sizeof(plain)) != 0) return Fail("round trip differs");
  return 0;
}
