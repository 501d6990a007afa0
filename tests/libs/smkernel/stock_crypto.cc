/*
 * Fetches stock digests and ciphers by name through EVP and runs them over test data, reporting
 * each output together with the name of the provider that answered the fetch. FetchAndEncrypt only
 * adds the fetch and the provider name around Encrypt. ExpectStockAlgorithmsWork drives both from
 * one vector file in two passes, digest blocks and then cipher blocks, comparing each output in
 * hex and the provider name against the file.
 */
#include "tests/libs/smkernel/stock_crypto.h"

#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <climits>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {

std::optional<CryptoResult> FetchAndDigest(const char* name, std::span<const uint8_t> msg) {
  // A null library context and null properties fetch from the default context with no property
  // filter, so any loaded provider may answer and its name is recorded below.
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, nullptr));
  if (md == nullptr) {
    return std::nullopt;
  }
  CryptoResult result;
  result.provider = OSSL_PROVIDER_get0_name(EVP_MD_get0_provider(md.get()));
  // The buffer is sized for the largest digest first and trimmed to the length EVP_Digest reports,
  // e.g. 32 bytes for a 256-bit hash.
  result.out.resize(EVP_MAX_MD_SIZE);
  unsigned int out_len = 0;
  if (1 != EVP_Digest(msg.data(), msg.size(), result.out.data(), &out_len, md.get(), nullptr)) {
    return std::nullopt;
  }
  result.out.resize(out_len);
  return result;
}

std::optional<std::vector<uint8_t>> Encrypt(const EVP_CIPHER* cipher, std::span<const uint8_t> key,
                                            std::span<const uint8_t> iv, std::span<const uint8_t> plain) {
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // The size check keeps both the plaintext length and the output buffer of plain.size() +
  // EVP_MAX_BLOCK_LENGTH within int, which the EVP calls take. The first init sets only the
  // cipher, so the key length can be set before the second init supplies the key and IV. With
  // padding off, a block cipher's input must be a whole number of blocks, or EncryptFinal fails
  // and nothing is returned.
  if (ctx == nullptr || plain.size() > INT_MAX - EVP_MAX_BLOCK_LENGTH ||
      1 != EVP_EncryptInit_ex2(ctx.get(), cipher, nullptr, nullptr, nullptr) ||
      1 != EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) ||
      1 != EVP_CIPHER_CTX_set_padding(ctx.get(), 0) ||
      1 != EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), nullptr)) {
    return std::nullopt;
  }
  // Update may write up to one block more than its input, so the buffer gets that much slack and
  // is cut to len + final_len afterwards.
  std::vector<uint8_t> out(plain.size() + EVP_MAX_BLOCK_LENGTH);
  int len = 0;
  int final_len = 0;
  if (1 != EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size())) ||
      1 != EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &final_len)) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

std::optional<CryptoResult> FetchAndEncrypt(const char* name, std::span<const uint8_t> key,
                                            std::span<const uint8_t> iv, std::span<const uint8_t> plain) {
  smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
  if (cipher == nullptr) {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> out = Encrypt(cipher.get(), key, iv, plain);
  if (!out) {
    return std::nullopt;
  }
  // The provider is read from the fetched cipher, not from the context, so the caller sees which
  // provider actually served the name.
  return CryptoResult{std::move(*out), OSSL_PROVIDER_get0_name(EVP_CIPHER_get0_provider(cipher.get()))};
}

void ExpectStockAlgorithmsWork(bool with_legacy) {
  const smx::test::VectorFile file("libs/smkernel/vectors/stock_algorithms.txt");
  file.ForEach(
      {"Algorithm", "Provider", "Msg", "MD"}, {},
      [](const smx::test::Vector& v) {
        const std::string name = v.Text("Algorithm");
        // Each digest block is hashed and must match both the MD bytes and the Provider field.
        const std::optional<CryptoResult> got = FetchAndDigest(name.c_str(), v.Bytes("Msg"));
        ASSERT_TRUE(got.has_value()) << v.where() << ": " << name;
        EXPECT_EQ(smx::test::ToHex(got->out), smx::test::ToHex(v.Bytes("MD"))) << v.where();
        EXPECT_EQ(got->provider, v.Text("Provider")) << v.where();
      },
      "Digest");
  file.ForEach(
      {"Algorithm", "Provider", "Key", "Plaintext", "Ciphertext"}, {"IV"},
      [with_legacy](const smx::test::Vector& v) {
        const std::string name = v.Text("Algorithm");
        // A block without IV gives an empty vector, which Encrypt turns into a null IV.
        const std::vector<uint8_t> iv = v.Has("IV") ? v.Bytes("IV") : std::vector<uint8_t>();
        const std::optional<CryptoResult> got =
            FetchAndEncrypt(name.c_str(), v.Bytes("Key"), iv, v.Bytes("Plaintext"));
        // The fetch is attempted before this check, so a legacy algorithm that still resolves
        // without the legacy provider fails the expectation below.
        if (!with_legacy && v.Text("Provider") == "legacy") {
          // Without "legacy" the algorithm must not be found at all.
          EXPECT_FALSE(got.has_value()) << v.where() << ": " << name;
          v.Bytes("Ciphertext");
          return;
        }
        ASSERT_TRUE(got.has_value()) << v.where() << ": " << name;
        EXPECT_EQ(smx::test::ToHex(got->out), smx::test::ToHex(v.Bytes("Ciphertext"))) << v.where();
        EXPECT_EQ(got->provider, v.Text("Provider")) << v.where();
      },
      "Cipher");
}

}  // namespace smkernel::test
