// Constant-time check of SM2 on the recommended curve, run under Valgrind's
// memcheck (`valgrind --error-exitcode=1`): the private keys d, the nonces k,
// the temporary keys r of the key exchange and the message are marked
// undefined after they are made, so any branch or memory index that depends
// on them while key generation, signing, encryption, decryption and both
// sides of the key exchange run is reported as a use of uninitialised
// values and fails the test. The flat functions taking the package's numbers
// (_SM2_sign, _SM2_decrypt, _SM2_KEP) get numbers whose limbs are undefined.
// What the code publishes on purpose (a signature, a ciphertext, a verdict)
// it declassifies itself (crypto/sm/sm2/sm2_declassify.h).
//
// With the argument --leak the program branches on a secret once, so that a
// second CTest entry can show the harness does catch a leak.
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_kep.h"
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

// The package's number for secret bytes: its limbs stay undefined. The
// package's own conversion branches on leading zero bytes; it is set-up, not
// the code under test, so its reports are switched off.
smx::UniquePtr<BIGNUM> SecretNumber(const uint8_t bytes[32]) {
  VALGRIND_DISABLE_ERROR_REPORTING;
  smx::UniquePtr<BIGNUM> bn(BN_bin2bn(bytes, 32, nullptr));
  VALGRIND_ENABLE_ERROR_REPORTING;
  return bn;
}

smx::UniquePtr<BIGNUM> PublicNumber(const uint8_t bytes[32]) {
  return smx::UniquePtr<BIGNUM>(BN_bin2bn(bytes, 32, nullptr));
}

// One party of the key exchange: long-term key d with point (x, y),
// temporary key r with point (rx, ry), Z for the default identity.
struct Party {
  uint8_t d[32], x[32], y[32];
  uint8_t r[32], rx[32], ry[32];
  uint8_t z[32];
};

bool MakeParty(Party& p) {
  if (!rec::DrawScalar(p.d) || !rec::DrawScalar(p.r)) return false;
  rec::BaseMul(p.d, p.x, p.y);
  rec::BaseMul(p.r, p.rx, p.ry);
  return _SM2_CalculateDefaultZValue(p.x, p.y, p.z) == 1;
}

constexpr int kKeyBits = 200;

// Both sides of one exchange with the array form, A initiating; the keys
// agree.
int ExchangeArrays(const Party& a, const Party& b) {
  uint8_t ka[kKeyBits / 8], kb[kKeyBits / 8];
  if (_SM2_KEP_ex(920, a.rx, nullptr, a.r, nullptr, nullptr, a.d, a.z, b.rx, b.ry, b.x, b.y, b.z, kKeyBits,
                  ka) != 1 ||
      _SM2_KEP_ex(920, b.rx, nullptr, b.r, nullptr, nullptr, b.d, a.z, a.rx, a.ry, a.x, a.y, b.z, kKeyBits,
                  kb) != 1) {
    return Fail("key exchange (arrays) failed");
  }
  Public(ka, sizeof(ka));
  Public(kb, sizeof(kb));
  if (std::memcmp(ka, kb, sizeof(ka)) != 0) return Fail("key exchange (arrays): the keys differ");
  return 0;
}

// The same with the package's numbers.
int ExchangeNumbers(const Party& a, const Party& b) {
  const auto a_r = SecretNumber(a.r), a_d = SecretNumber(a.d), b_r = SecretNumber(b.r),
             b_d = SecretNumber(b.d);
  const auto a_rx = PublicNumber(a.rx), a_ry = PublicNumber(a.ry), a_x = PublicNumber(a.x),
             a_y = PublicNumber(a.y);
  const auto b_rx = PublicNumber(b.rx), b_ry = PublicNumber(b.ry), b_x = PublicNumber(b.x),
             b_y = PublicNumber(b.y);
  if (!a_r || !a_d || !b_r || !b_d || !a_rx || !a_ry || !a_x || !a_y || !b_rx || !b_ry || !b_x || !b_y) {
    return Fail("no numbers");
  }
  uint8_t ka[kKeyBits / 8], kb[kKeyBits / 8];
  if (_SM2_KEP(920, a_rx.get(), nullptr, a_r.get(), nullptr, nullptr, a_d.get(), a.z, b_rx.get(), b_ry.get(),
               b_x.get(), b_y.get(), b.z, kKeyBits, ka) != 1 ||
      _SM2_KEP(920, b_rx.get(), nullptr, b_r.get(), nullptr, nullptr, b_d.get(), a.z, a_rx.get(), a_ry.get(),
               a_x.get(), a_y.get(), b.z, kKeyBits, kb) != 1) {
    return Fail("key exchange (numbers) failed");
  }
  Public(ka, sizeof(ka));
  Public(kb, sizeof(kb));
  if (std::memcmp(ka, kb, sizeof(ka)) != 0) return Fail("key exchange (numbers): the keys differ");
  return 0;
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

  Party a, b;
  if (!MakeParty(a) || !MakeParty(b)) return Fail("no key-exchange party");

  Secret(d, sizeof(d));
  Secret(k_sign, sizeof(k_sign));
  Secret(k_enc, sizeof(k_enc));
  Secret(msg, sizeof(msg));
  for (Party* p : {&a, &b}) {
    Secret(p->d, sizeof(p->d));
    Secret(p->r, sizeof(p->r));
  }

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

  // The flat functions on the package's numbers: signing and decryption
  // with d.
  const auto d_number = SecretNumber(d);
  const auto e_number = PublicNumber(e);
  if (!d_number || !e_number) return Fail("no numbers");
  smx::UniquePtr<ECDSA_SIG> sig(_SM2_sign(e_number.get(), d_number.get(), 920));
  if (!sig) return Fail("_SM2_sign failed");
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), r, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), s, 32) != 32 || !rec::Verify(e, r, s, pub)) {
    return Fail("_SM2_sign: the signature does not verify");
  }
  uint8_t plain_flat[sizeof(msg)];
  if (_SM2_decrypt(920, cipher, sizeof(cipher), d_number.get(), plain_flat) != 1) {
    return Fail("_SM2_decrypt failed");
  }
  Public(plain_flat, sizeof(plain_flat));
  if (std::memcmp(plain_flat, expected_msg, sizeof(plain_flat)) != 0) return Fail("_SM2_decrypt differs");

  // Both sides of the key exchange, in both forms.
  if (const int failed = ExchangeArrays(a, b); failed != 0) return failed;
  return ExchangeNumbers(a, b);
}
