/*
 * Test helpers that redo a handle's protection with the default provider's SM3 and SM4-CBC.
 * PackageProtect and PackageUnprotect mask the session key and hand it to PackageByPin as the
 * input to one SM3 digest. PackageSm4Cbc then runs the cipher under the two halves of that digest.
 * A missing package adds a test failure; a failed decryption just comes back as an empty optional.
 */
#include "tests/ZODKit/Src/package_protection.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "crypto/sm/common/unique_ptr.h"

namespace zodkit::test {

Bytes PackageSm3(std::span<const uint8_t> msg) {
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, "SM3", "provider=default"));
  Bytes out(32);
  unsigned int len = 0;
  // A null fetch or a failed digest yields an empty vector, which PackageByPin turns into nullopt
  // through its size check.
  if (md == nullptr || EVP_Digest(msg.data(), msg.size(), out.data(), &len, md.get(), nullptr) != 1) {
    ADD_FAILURE() << "the package's SM3 failed";
    return {};
  }
  return out;
}

std::optional<Bytes> PackageSm4Cbc(bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                   std::span<const uint8_t> in) {
  smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, "SM4-CBC", "provider=default"));
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || ctx == nullptr || key.size() != 16 || iv.size() != 16) {
    ADD_FAILURE() << "the package's SM4-CBC is not available";
    return std::nullopt;
  }
  // The spare block leaves room for the padding block EVP_CipherFinal_ex writes when encrypting;
  // the resize below keeps only what was written.
  Bytes out(in.size() + 16);
  int len = 0, final_len = 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &final_len) != 1) {
    // A wrong key or bad padding on decryption lands here without a test failure, so a test can
    // expect a mismatch.
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

std::optional<Bytes> PackageByPin(bool encrypt, std::span<const uint8_t> pin, std::span<const uint8_t> in) {
  Bytes kdf_input(pin.begin(), pin.end());
  kdf_input.insert(kdf_input.end(), {0, 0, 0, 1});
  const Bytes d = PackageSm3(kdf_input);
  if (d.size() != 32) return std::nullopt;
  // The first 16 digest bytes become the IV and the last 16 the key.
  return PackageSm4Cbc(encrypt, std::span(d).subspan(16, 16), std::span(d).first(16), in);
}

Bytes MaskedSessionKey(std::span<const uint8_t> session_key) {
  EXPECT_EQ(session_key.size(), 32u);
  if (session_key.size() != 32) return {};
  // One mask byte for all 32: with k[0]=0x10, k[31]=0x01 and k[16]=0x11, m = 0x11 & 0x11 = 0x11,
  // and every byte, these three included, is XORed with it.
  const uint8_t m = (session_key[31] | session_key[0]) & session_key[16];
  Bytes km(session_key.begin(), session_key.end());
  for (auto& b : km) b ^= m;
  return km;
}

std::optional<Bytes> PackageProtect(std::span<const uint8_t> session_key, std::span<const uint8_t> plain) {
  return PackageByPin(true, MaskedSessionKey(session_key), plain);
}

std::optional<Bytes> PackageUnprotect(std::span<const uint8_t> session_key, std::span<const uint8_t> cipher) {
  return PackageByPin(false, MaskedSessionKey(session_key), cipher);
}

}  // namespace zodkit::test
