// Ciphers through the provider "smx": which provider answers each name, the
// algorithm parameters, known answers through EVP, and the dispatch tables.
#include <openssl/core_dispatch.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/provider.h"
#include "tests/support/vector_file.h"

namespace smx {
namespace {

using Bytes = std::vector<uint8_t>;

std::string ProviderOf(const EVP_CIPHER* cipher) {
  const OSSL_PROVIDER* prov = EVP_CIPHER_get0_provider(cipher);
  return prov == nullptr ? "(none)" : OSSL_PROVIDER_get0_name(prov);
}

// Runs `cipher` over `in` split into the given pieces; the key and the IV
// are set by two separate init calls.
Bytes RunInPieces(const EVP_CIPHER* cipher, int enc, const Bytes& key, const Bytes& iv, const Bytes& in,
                  const std::vector<size_t>& pieces) {
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  EXPECT_EQ(EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nullptr, enc, nullptr), 1);
  EXPECT_EQ(EVP_CipherInit_ex2(ctx.get(), nullptr, nullptr, iv.data(), enc, nullptr), 1);
  Bytes out(in.size() + 32);
  size_t done = 0;
  size_t written = 0;
  for (size_t piece : pieces) {
    int len = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data() + written, &len, in.data() + done, static_cast<int>(piece)), 1);
    done += piece;
    written += static_cast<size_t>(len);
  }
  int len = 0;
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &len), 1);
  out.resize(written + static_cast<size_t>(len));
  return out;
}

class ProviderCipherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PreferProvider()); }
};

struct NameCase {
  const char* name;
  int key_len;
  int iv_len;
  int block_size;
  unsigned long mode;
};

TEST_F(ProviderCipherTest, EveryNameFetchesOurCipher) {
  const NameCase cases[] = {
      {"ZUC", 16, 16, 1, EVP_CIPH_STREAM_CIPHER},
      {"ChinaZUC", 16, 16, 1, EVP_CIPH_STREAM_CIPHER},
      {"1.2.156.10197.1.105", 16, 16, 1, EVP_CIPH_STREAM_CIPHER},
  };
  for (const NameCase& c : cases) {
    UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, c.name, "provider=smx"));
    ASSERT_NE(cipher, nullptr) << c.name;
    EXPECT_EQ(ProviderOf(cipher.get()), "smx") << c.name;
    EXPECT_EQ(EVP_CIPHER_get_key_length(cipher.get()), c.key_len) << c.name;
    EXPECT_EQ(EVP_CIPHER_get_iv_length(cipher.get()), c.iv_len) << c.name;
    EXPECT_EQ(EVP_CIPHER_get_block_size(cipher.get()), c.block_size) << c.name;
    EXPECT_EQ(EVP_CIPHER_get_mode(cipher.get()), c.mode) << c.name;
  }
}

// The keystream of the 3GPP test sets is the encryption of zero bytes; it
// must not depend on how the data is split across updates.
TEST_F(ProviderCipherTest, ZucKeystreamKnownAnswers) {
  ASSERT_NE(EVP_zuc(), nullptr);
  test::VectorFile("crypto/sm/vectors/zuc.txt")
      .ForEach({"Key", "IV", "Keystream"}, {},
               [](const test::Vector& v) {
                 const Bytes keystream = v.Bytes("Keystream");
                 const Bytes zeros(keystream.size(), 0);
                 for (const auto& pieces : std::vector<std::vector<size_t>>{{8}, {4, 4}, {3, 5}, {1, 0, 7}}) {
                   EXPECT_EQ(test::ToHex(RunInPieces(EVP_zuc(), 1, v.Bytes("Key"), v.Bytes("IV"), zeros, pieces)),
                             test::ToHex(keystream))
                       << v.where() << " pieces " << pieces.size();
                 }
               },
               "Keystream");
}

TEST_F(ProviderCipherTest, ZucDecryptsWhatItEncrypted) {
  const Bytes key(16, 0x2a);
  const Bytes iv(16, 0x17);
  Bytes msg(10);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 37);
  UniquePtr<EVP_CIPHER> by_name(EVP_CIPHER_fetch(nullptr, "zuc", nullptr));
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(ProviderOf(by_name.get()), "smx");
  const Bytes enc = RunInPieces(by_name.get(), 1, key, iv, msg, {10});
  EXPECT_NE(enc, msg);
  EXPECT_EQ(RunInPieces(by_name.get(), 0, key, iv, enc, {6, 4}), msg);
}

TEST_F(ProviderCipherTest, ZucRefusesAnotherKeyLength) {
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  ASSERT_EQ(EVP_EncryptInit_ex2(ctx.get(), EVP_zuc(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx.get(), 32), 0);
  EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx.get(), 16), 1);
}

void ExpectCompleteCipherTable(const OSSL_DISPATCH* table) {
  std::set<int> present;
  for (const OSSL_DISPATCH* d = table; d->function_id != 0; ++d) {
    EXPECT_NE(d->function, nullptr) << d->function_id;
    EXPECT_TRUE(present.insert(d->function_id).second) << "duplicate slot " << d->function_id;
  }
  for (int id : {OSSL_FUNC_CIPHER_NEWCTX, OSSL_FUNC_CIPHER_ENCRYPT_INIT, OSSL_FUNC_CIPHER_DECRYPT_INIT,
                 OSSL_FUNC_CIPHER_UPDATE, OSSL_FUNC_CIPHER_FINAL, OSSL_FUNC_CIPHER_CIPHER, OSSL_FUNC_CIPHER_FREECTX,
                 OSSL_FUNC_CIPHER_DUPCTX, OSSL_FUNC_CIPHER_GET_PARAMS, OSSL_FUNC_CIPHER_GETTABLE_PARAMS,
                 OSSL_FUNC_CIPHER_GET_CTX_PARAMS, OSSL_FUNC_CIPHER_GETTABLE_CTX_PARAMS,
                 OSSL_FUNC_CIPHER_SET_CTX_PARAMS, OSSL_FUNC_CIPHER_SETTABLE_CTX_PARAMS}) {
    EXPECT_TRUE(present.count(id)) << "missing slot " << id;
  }
}

TEST(ProviderDispatchTest, CipherTablesAreComplete) { ExpectCompleteCipherTable(provider::kZucFunctions); }

}  // namespace
}  // namespace smx
