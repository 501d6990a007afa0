// The encryption-certificate finder on sets of the shared test PKI's SM2
// chain: sm2_ee_sign and sm2_ee_enc, both issued by sm2_ca under sm2_root.
#include "crypto/sm/x509/enc_cert_index.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/support/pki_fixtures.h"

namespace smx::test {
namespace {

struct FreeCerts {
  void operator()(STACK_OF(X509) * certs) const { sk_X509_pop_free(certs, X509_free); }
};
using Certs = std::unique_ptr<STACK_OF(X509), FreeCerts>;

Certs SetOf(const std::vector<std::string>& names) {
  Certs certs(sk_X509_new_null());
  for (const std::string& name : names) {
    UniquePtr<X509> cert = PkiCert(name + ".der");
    EXPECT_GT(sk_X509_push(certs.get(), cert.get()), 0);
    cert.release();
  }
  return certs;
}

struct IndexCase {
  const char* name;
  std::vector<std::string> set;
  int want;
};

const IndexCase kIndexCases[] = {
    {"SignCaEnc", {"sm2_ee_sign", "sm2_ca", "sm2_ee_enc"}, 2},
    {"SignEncCa", {"sm2_ee_sign", "sm2_ee_enc", "sm2_ca"}, 1},
    {"SignCaRootEnc", {"sm2_ee_sign", "sm2_ca", "sm2_root", "sm2_ee_enc"}, 3},
    {"EncFirstFindsSign", {"sm2_ee_enc", "sm2_ca", "sm2_ee_sign"}, 2},
    {"CaFirst", {"sm2_ca", "sm2_ee_sign", "sm2_ee_enc"}, 1},
    {"RootFirstStopsAtSelfIssued", {"sm2_root", "sm2_ca", "sm2_ee_sign"}, 1},
    {"OtherChainFirstUnmarked", {"rsa_ee", "rsa_ca", "sm2_ee_sign"}, 2},
    {"WholeChainMarked", {"sm2_ee_sign", "sm2_ca", "sm2_root"}, -1},
    {"DuplicateOfStartMarked", {"sm2_ee_sign", "sm2_ee_sign", "sm2_ee_enc"}, 2},
    {"One", {"sm2_ee_sign"}, -1},
    {"Empty", {}, -1},
};

class IndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexTest, StackAndContext) {
  const IndexCase& c = GetParam();
  const Certs set = SetOf(c.set);
  EXPECT_EQ(st_x509_get_enc_cert_index(set.get()), c.want);

  // The context form starts from the context's certificate, the set's first
  // here, as its own copy: equal certificates of the set are marked.
  if (c.set.empty()) return;
  const UniquePtr<X509> start = PkiCert(c.set[0] + ".der");
  const UniquePtr<X509_STORE> store(X509_STORE_new());
  const UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), start.get(), set.get()), 1);
  EXPECT_EQ(x509_get_enc_cert_index(ctx.get()), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexTest, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IndexArgumentsTest, MissingSetOrContext) {
  EXPECT_EQ(st_x509_get_enc_cert_index(nullptr), -1);
  EXPECT_EQ(x509_get_enc_cert_index(nullptr), -1);
  const UniquePtr<X509> sign = PkiCert("sm2_ee_sign.der");
  const UniquePtr<X509_STORE> store(X509_STORE_new());
  const UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), sign.get(), nullptr), 1);
  EXPECT_EQ(x509_get_enc_cert_index(ctx.get()), -1);
}

TEST(IndexArgumentsTest, ContextCertificateOutsideTheSet) {
  // The signing certificate is the context's only: its CA in the set is
  // still followed and marked.
  const Certs set = SetOf({"sm2_ee_enc", "sm2_ca"});
  const UniquePtr<X509> sign = PkiCert("sm2_ee_sign.der");
  const UniquePtr<X509_STORE> store(X509_STORE_new());
  const UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), sign.get(), set.get()), 1);
  EXPECT_EQ(x509_get_enc_cert_index(ctx.get()), 0);
}

}  // namespace
}  // namespace smx::test
