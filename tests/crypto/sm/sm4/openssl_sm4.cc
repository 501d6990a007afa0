/*
 * Runs SM4 in CBC or ECB mode through the OpenSSL package's default provider as an independent
 * reference, and makes seeded random inputs, so a failing case reproduces.
 */
#include "tests/crypto/sm/sm4/openssl_sm4.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "crypto/sm/common/unique_ptr.h"

namespace smx::sm4 {
// gtest finds this by argument-dependent lookup, so parameterised test names and messages show the
// variant's name.
void PrintTo(Impl impl, std::ostream* os) { *os << ImplName(impl); }
}  // namespace smx::sm4

namespace smx::sm4::test {

std::vector<uint8_t> OpenSslSm4(Mode mode, bool encrypt, std::span<const uint8_t> key,
                                std::span<const uint8_t> iv, std::span<const uint8_t> in) {
  const char* name = mode == Mode::kCbc ? "SM4-CBC" : "SM4-ECB";
  UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, name, "provider=default"));
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || ctx == nullptr) {
    ADD_FAILURE() << "cannot fetch " << name << " from the default provider";
    return {};
  }
  std::vector<uint8_t> out(in.size() + 16);
  int len = 0, final_len = 0;
  // Padding is off, so the input must be whole 16-byte blocks or the final call fails; only CBC
  // takes the IV.
  const bool ok =
      EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), mode == Mode::kCbc ? iv.data() : nullptr,
                         encrypt ? 1 : 0, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
      EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &final_len) == 1;
  if (!ok) {
    ADD_FAILURE() << "OpenSSL " << name << " failed";
    return {};
  }
  // Trims the buffer to what update and final wrote together.
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

// One byte per generator output: the same seed and length always give the same bytes.
std::vector<uint8_t> SeededBytes(uint64_t seed, size_t len) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> out(len);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace smx::sm4::test
