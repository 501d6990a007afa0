// The kernel's hash and cipher selectors: what each number resolves to, the
// hash table against published digests, the object identifiers of the hashes,
// and the numbers the kernel must not know.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/sm/provider/provider.h"
#include "libs/smkernel/AlgorithmSelectors.h"
#include "libs/smkernel/Hashing.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::Bytes;
using smx::test::ToHex;

class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
    smkernel::test::ClearTraceRecords();
  }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

std::string ProviderOf(const EVP_MD* md) {
  const OSSL_PROVIDER* provider = EVP_MD_get0_provider(md);
  return provider != nullptr ? OSSL_PROVIDER_get0_name(provider) : "";
}

// Every block of the hash table: the selector resolves to a digest of the
// listed size, SM3 to our own, and CalculateDataHash gives the published
// digest; for the empty message also with NULL data.
TEST_F(SelectorTest, HashTableGivesPublishedDigests) {
  const smx::test::VectorFile file("libs/smkernel/vectors/hash_selectors.txt");
  file.ForEach({"NID", "Size", "Msg", "MD"}, {}, [](const smx::test::Vector& v) {
    const int nid = static_cast<int>(v.Number("NID"));
    const EVP_MD* md = nullptr;
    ASSERT_EQ(GetEVPMDbyNID(nid, &md), QUZO_OK) << v.where();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_get_size(md), v.Number("Size")) << v.where();
    if (nid == 922) {
      EXPECT_EQ(md, smx::EVP_sm3()) << v.where();
    } else {
      // The package's method object of the same number; not a lookup by
      // number, which 922 would answer with a curve.
      EXPECT_EQ(EVP_MD_get_type(md), nid) << v.where();
    }

    const Bytes msg = v.Bytes("Msg");
    const Bytes expected = v.Bytes("MD");
    u8* hash = nullptr;
    int hash_len = -1;
    ASSERT_EQ(CalculateDataHash(msg.data(), static_cast<int>(msg.size()), nid, &hash, &hash_len), QUZO_OK)
        << v.where();
    EXPECT_EQ(ToHex(hash, static_cast<size_t>(hash_len)), ToHex(expected)) << v.where();
    delete[] hash;
    if (msg.empty()) {
      hash = nullptr;
      ASSERT_EQ(CalculateDataHash(nullptr, 0, nid, &hash, &hash_len), QUZO_OK) << v.where();
      EXPECT_EQ(ToHex(hash, static_cast<size_t>(hash_len)), ToHex(expected)) << v.where();
      delete[] hash;
    }
  });
}

// SM3 through the selector is computed by our provider, not the package's.
TEST_F(SelectorTest, Sm3SelectorRunsOurProvider) {
  const EVP_MD* md = nullptr;
  ASSERT_EQ(GetEVPMDbyNID(922, &md), QUZO_OK);
  EXPECT_EQ(ProviderOf(md), "smx");
  const uint64_t before = smx::provider::Sm3InitCount();
  const u8 data[3] = {'a', 'b', 'c'};
  u8* hash = nullptr;
  int hash_len = 0;
  ASSERT_EQ(CalculateDataHash(data, 3, 922, &hash, &hash_len), QUZO_OK);
  delete[] hash;
  EXPECT_GT(smx::provider::Sm3InitCount(), before);
}

// 1143 is the package's own number for SM3, 921 and 923 are SM numbers of
// other objects (and brainpool curves in the package), 5 a cipher.
constexpr int kUnknownHashSelectors[] = {0, -1, 1, 5, 921, 923, 1143, 675, 0x7fffffff};

TEST_F(SelectorTest, UnknownHashSelectorsAreBadAlgid) {
  for (const int nid : kUnknownHashSelectors) {
    SCOPED_TRACE(nid);
    const EVP_MD* md = nullptr;
    EXPECT_EQ(GetEVPMDbyNID(nid, &md), QUZO_E_BAD_ALGID);
    EXPECT_EQ(md, nullptr);

    const u8 data[1] = {0};
    u8* hash = nullptr;
    int hash_len = -7;
    EXPECT_EQ(CalculateDataHash(data, 1, nid, &hash, &hash_len), QUZO_E_BAD_ALGID);
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(hash_len, -7);

    smkernel::test::FilePtr file = smkernel::test::TempFileWith(Bytes{1, 2, 3});
    EXPECT_EQ(CalculateFileHash(file.get(), nid, &hash, &hash_len), QUZO_E_BAD_ALGID);
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(hash_len, -7);
  }
}

TEST_F(SelectorTest, HashSelectorTraceLines) {
  using smkernel::test::TraceRecords;
  const EVP_MD* md = nullptr;
  ASSERT_EQ(GetEVPMDbyNID(922, &md), QUZO_OK);
  ASSERT_EQ(TraceRecords().size(), 1u);
  EXPECT_EQ(TraceRecords()[0].level, 3);
  EXPECT_EQ(TraceRecords()[0].text, "Hash algorithm:SM3");

  smkernel::test::ClearTraceRecords();
  EXPECT_EQ(GetEVPMDbyNID(1143, &md), QUZO_E_BAD_ALGID);
  ASSERT_EQ(TraceRecords().size(), 2u);
  EXPECT_EQ(TraceRecords()[0].level, 3);
  EXPECT_EQ(TraceRecords()[0].text, "Unsupported hash algorithm NID:1143");
  EXPECT_EQ(TraceRecords()[1].level, 1);
  EXPECT_NE(TraceRecords()[1].text.find(
                "(GetEVPMDbyNID -- Invalid hash NID)\t\t--Failed:(0x80090008) [Reason:true]"),
            std::string::npos)
      << TraceRecords()[1].text;

  smkernel::test::ClearTraceRecords();
  char* digest_oid = nullptr;
  char* signature_oid = nullptr;
  EXPECT_EQ(GetAlgOIDbyHashNID(922, &digest_oid, &signature_oid, true), QUZO_E_BAD_ALGID);
  ASSERT_FALSE(TraceRecords().empty());
  EXPECT_EQ(TraceRecords()[0].level, 1);
  EXPECT_EQ(TraceRecords()[0].text, "The algorithm is not supported");
}

struct CipherRow {
  int nid;
  const char* step_label;
  int key_len;
  int iv_len;
  int block_size;
};

constexpr CipherRow kCipherRows[] = {
    {5, "EVP_rc4", 16, 0, 1},
    {33, "EVP_des_ede3_ecb", 24, 0, 8},
    {44, "EVP_des_ede3_cbc", 24, 8, 8},
    {426, "EVP_aes_256_ecb", 32, 0, 16},
    {923, "NID_ChinaSM4_CBC", 16, 16, 16},
};

class CipherSelectorTest : public SelectorTest, public ::testing::WithParamInterface<CipherRow> {};

// The cipher each selector names, with the lengths the library will read,
// agreeing with the row the operations check lengths against.
TEST_P(CipherSelectorTest, ResolvesToTheCipherOfItsRow) {
  const CipherRow& row = GetParam();
  const EVP_CIPHER* cipher = nullptr;
  ASSERT_EQ(GetEVPCipherbyNID(row.nid, &cipher), QUZO_OK);
  ASSERT_NE(cipher, nullptr);
  if (row.nid == 923) {
    EXPECT_EQ(cipher, smx::EVP_sm4_cbc());
    EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_CIPHER_get0_provider(cipher)), "smx");
  } else {
    EXPECT_EQ(EVP_CIPHER_get_nid(cipher), row.nid);
  }
  EXPECT_EQ(EVP_CIPHER_get_key_length(cipher), row.key_len);
  EXPECT_EQ(EVP_CIPHER_get_iv_length(cipher), row.iv_len);
  EXPECT_EQ(EVP_CIPHER_get_block_size(cipher), row.block_size);

  const smkernel::CipherSelector* selector = smkernel::FindCipherSelector(row.nid);
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->key_len, row.key_len);
  EXPECT_EQ(selector->iv_len, row.iv_len);

  // The success line names the cipher's step label.
  const auto& records = smkernel::test::TraceRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_NE(records.back().text.find(std::string("(GetEVPCipherbyNID -- ") + row.step_label + ")\t\t--OK"),
            std::string::npos)
      << records.back().text;
}

INSTANTIATE_TEST_SUITE_P(Table, CipherSelectorTest, ::testing::ValuesIn(kCipherRows),
                         [](const auto& info) { return std::to_string(info.param.nid); });

// 1134 is the package's own number for SM4-CBC, 922 the SM3 selector, 4 a
// hash, 427 and 418 neighbouring AES modes.
TEST_F(SelectorTest, UnknownCipherSelectorsAreInvalidArg) {
  for (const int nid : {0, -1, 4, 418, 427, 921, 922, 924, 1134}) {
    SCOPED_TRACE(nid);
    const EVP_CIPHER* cipher = nullptr;
    EXPECT_EQ(GetEVPCipherbyNID(nid, &cipher), QUZO_E_INVALIDARG);
    EXPECT_EQ(cipher, nullptr);
    EXPECT_EQ(smkernel::FindCipherSelector(nid), nullptr);
  }
}

TEST_F(SelectorTest, NullOutputsAreInvalidArg) {
  EXPECT_EQ(GetEVPMDbyNID(64, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetEVPCipherbyNID(44, nullptr), QUZO_E_INVALIDARG);
  char* text = nullptr;
  EXPECT_EQ(GetAlgOIDbyHashNID(64, nullptr, &text, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetAlgOIDbyHashNID(64, &text, nullptr, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(text, nullptr);
}

struct OidRow {
  int nid;
  bool accurate;
  QUZO_RESULT result;
  const char* digest_oid;
  const char* signature_oid;
};

// RFC 8017, Appendix B.1 (hash identifiers) and A.2.4 (md5WithRSAEncryption,
// sha256/384/512WithRSAEncryption); SHA-1 keeps rsaEncryption (A.1), as every
// hash does when not accurate. SM3 has no identifiers here.
constexpr OidRow kOidRows[] = {
    {4, true, QUZO_OK, "1.2.840.113549.2.5", "1.2.840.113549.1.1.4"},
    {4, false, QUZO_OK, "1.2.840.113549.2.5", "1.2.840.113549.1.1.1"},
    {64, true, QUZO_OK, "1.3.14.3.2.26", "1.2.840.113549.1.1.1"},
    {64, false, QUZO_OK, "1.3.14.3.2.26", "1.2.840.113549.1.1.1"},
    {672, true, QUZO_OK, "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11"},
    {672, false, QUZO_OK, "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.1"},
    {673, true, QUZO_OK, "2.16.840.1.101.3.4.2.2", "1.2.840.113549.1.1.12"},
    {673, false, QUZO_OK, "2.16.840.1.101.3.4.2.2", "1.2.840.113549.1.1.1"},
    {674, true, QUZO_OK, "2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13"},
    {674, false, QUZO_OK, "2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.1"},
    {922, true, QUZO_E_BAD_ALGID, nullptr, nullptr},
    {922, false, QUZO_E_BAD_ALGID, nullptr, nullptr},
    {0, true, QUZO_E_BAD_ALGID, nullptr, nullptr},
    {1143, true, QUZO_E_BAD_ALGID, nullptr, nullptr},
    {44, false, QUZO_E_BAD_ALGID, nullptr, nullptr},
};

class OidTest : public SelectorTest, public ::testing::WithParamInterface<OidRow> {};

TEST_P(OidTest, GivesTheIdentifiersOfItsRow) {
  const OidRow& row = GetParam();
  char* digest_oid = nullptr;
  char* signature_oid = nullptr;
  ASSERT_EQ(GetAlgOIDbyHashNID(row.nid, &digest_oid, &signature_oid, row.accurate), row.result);
  if (row.result != QUZO_OK) {
    EXPECT_EQ(digest_oid, nullptr);
    EXPECT_EQ(signature_oid, nullptr);
    return;
  }
  EXPECT_STREQ(digest_oid, row.digest_oid);
  EXPECT_STREQ(signature_oid, row.signature_oid);
  // Both buffers have their full size (AddressSanitizer checks the writes).
  digest_oid[ALG_OID_BUFFER_SIZE - 1] = '\0';
  signature_oid[ALG_OID_BUFFER_SIZE - 1] = '\0';
  delete[] digest_oid;
  delete[] signature_oid;
}

INSTANTIATE_TEST_SUITE_P(Table, OidTest, ::testing::ValuesIn(kOidRows), [](const auto& info) {
  return std::to_string(info.param.nid) + (info.param.accurate ? "_accurate" : "_plain");
});

}  // namespace
