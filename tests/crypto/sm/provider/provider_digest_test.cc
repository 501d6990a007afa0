// SM3 through the provider "smx": which provider answers each name, that a
// fetch by name runs our code, the dispatch table, and agreement with the
// package's own SM3.
#include <gtest/gtest.h>
#include <openssl/core_dispatch.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/provider.h"
#include "tests/support/vector_file.h"

namespace smx {
namespace {

using Bytes = std::vector<uint8_t>;

// Names the provider behind a digest, or "(none)" when the library reports none, so a failed check
// prints a readable name instead of passing a null provider on.
std::string ProviderOf(const EVP_MD* md) {
  const OSSL_PROVIDER* prov = EVP_MD_get0_provider(md);
  return prov == nullptr ? "(none)" : OSSL_PROVIDER_get0_name(prov);
}

// Hashes msg in one call into a buffer sized for the largest digest, then cuts it to the reported
// length; a failed call is recorded with EXPECT, and the caller still gets the buffer back.
Bytes Digest(const EVP_MD* md, const Bytes& msg) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr), 1);
  out.resize(len);
  return out;
}

class ProviderDigestTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops each test body from running when PreferProvider fails.
  void SetUp() override { ASSERT_TRUE(PreferProvider()); }
};

TEST_F(ProviderDigestTest, EveryNameFetchesOurSm3) {
  for (const char* name :
       {"SM3", "sm3", "ChinaSM3", "tls1-sm3", "1.2.156.10197.1.401"}) {
    // Each alias, the dotted OID string included, must resolve under the "provider=smx" query and
    // report a 32-byte output and a 64-byte block.
    UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, "provider=smx"));
    ASSERT_NE(md, nullptr) << name;
    EXPECT_EQ(ProviderOf(md.get()), "smx") << name;
    EXPECT_EQ(EVP_MD_get_size(md.get()), 32) << name;
    EXPECT_EQ(EVP_MD_get_block_size(md.get()), 64) << name;
  }
}

TEST_F(ProviderDigestTest, StrictObjectIsOurs) {
  ASSERT_NE(EVP_sm3(), nullptr);
  // The static record itself, not a fetched one, must report smx and give the expected hex for the
  // three bytes "abc".
  EXPECT_EQ(ProviderOf(EVP_sm3()), "smx");
  EXPECT_EQ(smx::test::ToHex(Digest(EVP_sm3(), Bytes{'a', 'b', 'c'})),
            "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
}

// Outputs are equal by design, so the proof that the library ran our code is
// the provider's own count of initialised contexts.
TEST_F(ProviderDigestTest, FetchByNameRunsOurCode) {
  const Bytes msg = {'a', 'b', 'c'};
  {
    // No property query here, so only the preference setting decides that smx answers.
    UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, "SM3", nullptr));
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(ProviderOf(md.get()), "smx");
    // The count is read just before hashing; requiring only an increase means our init ran at
    // least once for this call.
    const uint64_t before = provider::Sm3InitCount();
    Digest(md.get(), msg);
    EXPECT_GT(provider::Sm3InitCount(), before);
  }
  {
    // The legacy lookup returns the package's static record; initialising a
    // context with it fetches an implementation under the default query.
    const EVP_MD* legacy = EVP_get_digestbyname("sm3");
    ASSERT_NE(legacy, nullptr);
    UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    const uint64_t before = provider::Sm3InitCount();
    // Only initialisation runs, so the count must already rise at init, before any update or
    // final.
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), legacy, nullptr), 1);
    EXPECT_GT(provider::Sm3InitCount(), before);
  }
}

TEST_F(ProviderDigestTest, AgreesWithThePackageOverManyLengths) {
  UniquePtr<EVP_MD> package(EVP_MD_fetch(nullptr, "SM3", "provider=default"));
  ASSERT_NE(package, nullptr);
  ASSERT_EQ(ProviderOf(package.get()), "default");
  // A fixed seed makes every message repeat from run to run, so a mismatch at a given length can
  // be reproduced.
  std::mt19937 rng(11);
  std::vector<size_t> lengths;
  // Lengths 0 to 130 cover the empty message and every length around the first and second 64-byte
  // block boundaries (130 is two blocks plus two bytes).
  for (size_t len = 0; len <= 130; ++len) lengths.push_back(len);
  for (size_t len : {1000u, 16383u, 16384u, 16385u, 100000u}) lengths.push_back(len);
  for (size_t len : lengths) {
    Bytes msg(len);
    for (auto& b : msg) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(Digest(EVP_sm3(), msg), Digest(package.get(), msg)) << len;
  }
}

TEST_F(ProviderDigestTest, CopiedContextContinuesIndependently) {
  UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  UniquePtr<EVP_MD_CTX> copy(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_sm3(), nullptr), 1);
  ASSERT_EQ(EVP_DigestUpdate(ctx.get(), "ab", 2), 1);
  // Both contexts hold the same "ab" state at the copy; each then takes "c" alone. If they shared
  // state, one would have hashed "abcc", so equal results that match the known "abc" digest show
  // they are independent.
  ASSERT_EQ(EVP_MD_CTX_copy_ex(copy.get(), ctx.get()), 1);
  ASSERT_EQ(EVP_DigestUpdate(ctx.get(), "c", 1), 1);
  ASSERT_EQ(EVP_DigestUpdate(copy.get(), "c", 1), 1);
  unsigned char a[32];
  unsigned char b[32];
  unsigned int len = 0;
  ASSERT_EQ(EVP_DigestFinal_ex(ctx.get(), a, &len), 1);
  ASSERT_EQ(EVP_DigestFinal_ex(copy.get(), b, &len), 1);
  EXPECT_EQ(smx::test::ToHex(a, 32), smx::test::ToHex(b, 32));
  EXPECT_EQ(smx::test::ToHex(a, 32), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
}

TEST(ProviderDispatchTest, DigestTableIsComplete) {
  std::set<int> present;
  // The walk stops at the entry whose function_id is 0. Every slot before it must have a function,
  // and set::insert returning false flags a repeated id.
  for (const OSSL_DISPATCH* d = provider::kSm3Functions; d->function_id != 0; ++d) {
    EXPECT_NE(d->function, nullptr) << d->function_id;
    EXPECT_TRUE(present.insert(d->function_id).second) << "duplicate slot " << d->function_id;
  }
  // These thirteen ids must all be present; the table may hold more slots than these without
  // failing.
  for (int id : {OSSL_FUNC_DIGEST_NEWCTX, OSSL_FUNC_DIGEST_INIT, OSSL_FUNC_DIGEST_UPDATE,
                 OSSL_FUNC_DIGEST_FINAL, OSSL_FUNC_DIGEST_DIGEST, OSSL_FUNC_DIGEST_FREECTX,
                 OSSL_FUNC_DIGEST_DUPCTX, OSSL_FUNC_DIGEST_GET_PARAMS, OSSL_FUNC_DIGEST_GETTABLE_PARAMS,
                 OSSL_FUNC_DIGEST_GET_CTX_PARAMS, OSSL_FUNC_DIGEST_GETTABLE_CTX_PARAMS,
                 OSSL_FUNC_DIGEST_SET_CTX_PARAMS, OSSL_FUNC_DIGEST_SETTABLE_CTX_PARAMS}) {
    EXPECT_TRUE(present.count(id)) << "missing slot " << id;
  }
}

}  // namespace
}  // namespace smx
