// Constant-time check of SM4's key expansion and rounds on one variant, run
// under Valgrind's memcheck (`valgrind --error-exitcode=1`): the key is
// marked undefined, so any branch or memory index that depends on it while
// the schedule is expanded and a block is encrypted and decrypted is reported
// as a use of uninitialised values and fails the test.
//
// Usage: sm4_ct_check <variant>, the variant named as ImplName gives it. The
// AES-NI variant computes the S-box in registers and must pass. The portable
// variant indexes its tables with key bytes, so its entry must fail: it is
// the control showing that the harness catches a leak. A variant the CPU (as
// Valgrind presents it) cannot run exits with 77, which CTest reports as
// skipped: Valgrind 3.19 executes no AVX-512 instructions and reports no
// GFNI or AVX-512 in CPUID, so the GFNI variant is never checked this way.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "crypto/sm/sm4/sm4_modes.h"

namespace {

namespace sm4 = smx::sm4;

constexpr int kSkipped = 77;

int Fail(const char* what) {
  std::fprintf(stderr, "sm4_ct_check: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: sm4_ct_check <variant>");
  const std::string_view name = argv[1];
  const sm4::Impl* chosen = nullptr;
  for (const sm4::Impl& impl : sm4::CompiledImpls()) {
    if (name == sm4::ImplName(impl)) chosen = &impl;
  }
  if (chosen == nullptr) return Fail("unknown variant");
  if (!sm4::ImplSupported(*chosen)) {
    std::printf("sm4_ct_check: %s cannot run here\n", argv[1]);
    return kSkipped;
  }
  if (!sm4::ForceImpl(*chosen)) return Fail("variant not taken");

  uint8_t key[sm4::kKeyLen];
  for (size_t i = 0; i < sizeof(key); ++i) key[i] = static_cast<uint8_t>(0x3c + 17 * i);
  uint8_t block[3 * sm4::kBlockLen];
  for (size_t i = 0; i < sizeof(block); ++i) block[i] = static_cast<uint8_t>(0xa5 ^ (i * 29));
  uint8_t expected[sizeof(block)];
  std::memcpy(expected, block, sizeof(block));
  (void)VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof(key));

  const std::span<const uint8_t, sm4::kKeyLen> key_span(key, sm4::kKeyLen);
  const sm4::Key enc(key_span, sm4::Direction::kEncrypt);
  const sm4::Key dec(key_span, sm4::Direction::kDecrypt);
  uint8_t iv[sm4::kBlockLen] = {};
  if (!sm4::CbcEncrypt(enc.round_keys(), iv, block, block)) return Fail("encryption refused");
  // The ciphertext is public.
  (void)VALGRIND_MAKE_MEM_DEFINED(block, sizeof(block));
  std::memset(iv, 0, sizeof(iv));
  if (!sm4::CbcDecrypt(dec.round_keys(), iv, block, block)) return Fail("decryption refused");
  (void)VALGRIND_MAKE_MEM_DEFINED(block, sizeof(block));
  if (std::memcmp(block, expected, sizeof(block)) != 0) return Fail("round trip differs");
  return 0;
}
