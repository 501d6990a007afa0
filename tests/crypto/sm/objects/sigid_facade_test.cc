// The signature-algorithm table in system numbers: the system's row 924
// {SM3 922, EC public key 408}, the package's rows unchanged, and the
// signature algorithm of certificates, requests and revocation lists signed
// with SM2 and SM3 read as 924.
#include "crypto/sm/objects/sigid_facade.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/provider/provider.h"

namespace smx {
namespace {

// One signature row: the signature number and the digest and key type it splits into, with label
// used as the instance name.
struct SigidCase {
  const char* label;
  int signature;
  int digest;
  int key_type;
};

// The rows of RFC 3279 / RFC 5758 / GM/T 0006 as numbered by the system.
const SigidCase kRows[] = {
    {"sm2_with_sm3", NID_ChinaSM2withSM3, NID_ChinaSM3, NID_X9_62_id_ecPublicKey},
    {"sha256_with_rsa", NID_sha256WithRSAEncryption, NID_sha256, NID_rsaEncryption},
    {"ecdsa_with_sha256", NID_ecdsa_with_SHA256, NID_sha256, NID_X9_62_id_ecPublicKey},
};

class SigidRowTest : public ::testing::TestWithParam<SigidCase> {};

// Each row is checked both ways: splitting the signature must give its digest and key type, and
// joining those two must give the signature back. Outputs start at -1, so a lookup that writes
// nothing fails the comparisons.
TEST_P(SigidRowTest, BothDirections) {
  const SigidCase& c = GetParam();
  int digest = -1, key_type = -1, signature = -1;
  ASSERT_EQ(smx::OBJ_find_sigid_algs(c.signature, &digest, &key_type), 1);
  EXPECT_EQ(digest, c.digest);
  EXPECT_EQ(key_type, c.key_type);
  ASSERT_EQ(smx::OBJ_find_sigid_by_algs(&signature, c.digest, c.key_type), 1);
  EXPECT_EQ(signature, c.signature);
}

// Instances are named by label, giving for example Rows/SigidRowTest.BothDirections/sm2_with_sm3.
INSTANTIATE_TEST_SUITE_P(Rows, SigidRowTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.label); });

// 929 lies in the system range but has no row, and SM3 and SHA-256 are digests rather than
// signatures, so each lookup returns 0. digest still being -1 afterwards shows that no failed
// lookup wrote to it. A null key-type pointer is passed as well.
TEST(SigidFacadeTest, UnknownAndEmptyNumbersAreNoSignatures) {
  int digest = -1;
  for (int nid : {NID_undef, 929, NID_ChinaSM3, NID_sha256}) {
    EXPECT_EQ(smx::OBJ_find_sigid_algs(nid, &digest, nullptr), 0) << nid;
  }
  EXPECT_EQ(digest, -1);
  // SM3 with an RSA key has no row, and a null output pointer is passed here.
  EXPECT_EQ(smx::OBJ_find_sigid_by_algs(nullptr, NID_ChinaSM3, NID_rsaEncryption), 0);
  // Clears errors queued by the failed lookups so they do not reach later tests.
  ERR_clear_error();
}

// One SM2 key signs a certificate, a request and a revocation list with SM3. Each signature
// algorithm must then read as the system's 924 rather than the package's own number. The test
// stops if PreferProvider fails.
TEST(SigidFacadeTest, CertificateSignedWithSm2ReadsAs924) {
  ASSERT_TRUE(PreferProvider());
  UniquePtr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, "provider=default", "SM2"));
  ASSERT_NE(key, nullptr);
  UniquePtr<X509> cert(X509_new());
  X509_set_pubkey(cert.get(), key.get());
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sm3()), 0);
  EXPECT_EQ(smx::X509_get_signature_nid(cert.get()), NID_ChinaSM2withSM3);
  UniquePtr<X509_REQ> req(X509_REQ_new());
  X509_REQ_set_pubkey(req.get(), key.get());
  ASSERT_GT(X509_REQ_sign(req.get(), key.get(), EVP_sm3()), 0);
  EXPECT_EQ(smx::X509_REQ_get_signature_nid(req.get()), NID_ChinaSM2withSM3);
  UniquePtr<X509_CRL> crl(X509_CRL_new());
  ASSERT_GT(X509_CRL_sign(crl.get(), key.get(), EVP_sm3()), 0);
  EXPECT_EQ(smx::X509_CRL_get_signature_nid(crl.get()), NID_ChinaSM2withSM3);
  // A stock signature reads as the package's number.
  UniquePtr<EVP_PKEY> p256(EVP_PKEY_Q_keygen(nullptr, "provider=default", "EC", "P-256"));
  // A P-256/SHA-256 certificate reads as the package's ECDSA number, so only the SM2 row is
  // renumbered.
  UniquePtr<X509> ecdsa(X509_new());
  X509_set_pubkey(ecdsa.get(), p256.get());
  ASSERT_GT(X509_sign(ecdsa.get(), p256.get(), EVP_sha256()), 0);
  EXPECT_EQ(smx::X509_get_signature_nid(ecdsa.get()), NID_ecdsa_with_SHA256);
}

}  // namespace
}  // namespace smx
