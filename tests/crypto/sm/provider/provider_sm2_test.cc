// SM2 through the library's generic key paths with the provider "smx"
// preferred: which provider answers every name, that stock X.509 and EVP
// calls run our code (the provider's own counters), and agreement with the
// package's own SM2 (provider "default", identity "1234567812345678" set
// explicitly) on certificates, requests and revocation lists made at test
// time.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/sm/asn1/sm2_cipher.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/provider.h"
#include "tests/crypto/sm/provider/sm2_test_support.h"
#include "tests/support/der_writer.h"
#include "tests/support/vector_file.h"

namespace smx {
namespace {

using test::Bytes;

class Sm2ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PreferProvider()); }
};

// ---- dispatch tables ------------------------------------------------------

struct TableCase {
  const char* name;
  const OSSL_DISPATCH* table;
  std::vector<int> required;
};

TEST(Sm2DispatchTest, EveryRequiredSlotIsPresent) {
  const TableCase cases[] = {
      {"keymgmt",
       provider::kSm2KeymgmtFunctions,
       {OSSL_FUNC_KEYMGMT_NEW, OSSL_FUNC_KEYMGMT_FREE, OSSL_FUNC_KEYMGMT_DUP, OSSL_FUNC_KEYMGMT_GEN_INIT,
        OSSL_FUNC_KEYMGMT_GEN, OSSL_FUNC_KEYMGMT_GEN_CLEANUP, OSSL_FUNC_KEYMGMT_GET_PARAMS,
        OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS, OSSL_FUNC_KEYMGMT_HAS, OSSL_FUNC_KEYMGMT_MATCH,
        OSSL_FUNC_KEYMGMT_VALIDATE, OSSL_FUNC_KEYMGMT_IMPORT, OSSL_FUNC_KEYMGMT_IMPORT_TYPES,
        OSSL_FUNC_KEYMGMT_EXPORT, OSSL_FUNC_KEYMGMT_EXPORT_TYPES, OSSL_FUNC_KEYMGMT_QUERY_OPERATION_NAME}},
      {"signature",
       provider::kSm2SignatureFunctions,
       {OSSL_FUNC_SIGNATURE_NEWCTX, OSSL_FUNC_SIGNATURE_FREECTX, OSSL_FUNC_SIGNATURE_DUPCTX,
        OSSL_FUNC_SIGNATURE_SIGN_INIT, OSSL_FUNC_SIGNATURE_SIGN, OSSL_FUNC_SIGNATURE_VERIFY_INIT,
        OSSL_FUNC_SIGNATURE_VERIFY, OSSL_FUNC_SIGNATURE_DIGEST_SIGN_INIT,
        OSSL_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, OSSL_FUNC_SIGNATURE_DIGEST_SIGN_FINAL,
        OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE,
        OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL, OSSL_FUNC_SIGNATURE_GET_CTX_PARAMS,
        OSSL_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, OSSL_FUNC_SIGNATURE_SET_CTX_PARAMS,
        OSSL_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS}},
      {"asym_cipher",
       provider::kSm2AsymCipherFunctions,
       {OSSL_FUNC_ASYM_CIPHER_NEWCTX, OSSL_FUNC_ASYM_CIPHER_FREECTX, OSSL_FUNC_ASYM_CIPHER_DUPCTX,
        OSSL_FUNC_ASYM_CIPHER_ENCRYPT_INIT, OSSL_FUNC_ASYM_CIPHER_ENCRYPT, OSSL_FUNC_ASYM_CIPHER_DECRYPT_INIT,
        OSSL_FUNC_ASYM_CIPHER_DECRYPT, OSSL_FUNC_ASYM_CIPHER_SET_CTX_PARAMS,
        OSSL_FUNC_ASYM_CIPHER_SETTABLE_CTX_PARAMS}},
  };
  for (const TableCase& c : cases) {
    std::set<int> present;
    for (const OSSL_DISPATCH* d = c.table; d->function_id != 0; ++d) {
      EXPECT_TRUE(present.insert(d->function_id).second) << c.name << " repeats slot " << d->function_id;
      EXPECT_NE(d->function, nullptr) << c.name << " slot " << d->function_id;
    }
    for (int id : c.required) EXPECT_TRUE(present.count(id)) << c.name << " lacks slot " << id;
  }
}

// ---- names ----------------------------------------------------------------

TEST_F(Sm2ProviderTest, EveryNameFetchesFromSmx) {
  for (const char* name : {"SM2", "1.2.156.10197.1.301"}) {
    UniquePtr<EVP_KEYMGMT> km(EVP_KEYMGMT_fetch(nullptr, name, "provider=smx"));
    ASSERT_NE(km, nullptr) << name;
    EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_KEYMGMT_get0_provider(km.get())), "smx") << name;
    UniquePtr<EVP_ASYM_CIPHER> cipher(EVP_ASYM_CIPHER_fetch(nullptr, name, "provider=smx"));
    ASSERT_NE(cipher, nullptr) << name;
    EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_ASYM_CIPHER_get0_provider(cipher.get())), "smx") << name;
  }
  for (const char* name :
       {"SM2", "SM2-SM3", "sm2-sm3", "ChinaSM2withSM3", "SM2-with-SM3", "1.2.156.10197.1.501"}) {
    UniquePtr<EVP_SIGNATURE> sig(EVP_SIGNATURE_fetch(nullptr, name, "provider=smx"));
    ASSERT_NE(sig, nullptr) << name;
    EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_SIGNATURE_get0_provider(sig.get())), "smx") << name;
    // The preference query picks ours too.
    UniquePtr<EVP_SIGNATURE> preferred(EVP_SIGNATURE_fetch(nullptr, name, nullptr));
    ASSERT_NE(preferred, nullptr) << name;
    EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_SIGNATURE_get0_provider(preferred.get())), "smx") << name;
  }
}

// The signature algorithm's names are no digest names: fetching a digest by
// them must not hand out SM3 under a signature's name.
TEST_F(Sm2ProviderTest, SignatureNamesAreNoDigest) {
  for (const char* name : {"SM2-SM3", "sm2-sm3", "ChinaSM2withSM3"}) {
    UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, nullptr));
    EXPECT_EQ(md, nullptr) << name;
  }
}

// ---- X.509: certificates made by the openssl command line -------------------

struct CliCertCase {
  const char* label;
  const char* sigopt;  // extra options of `openssl req`
  bool flip_tbs_byte;
  bool verifies;
};

class CliCertTest : public Sm2ProviderTest, public ::testing::WithParamInterface<CliCertCase> {};

TEST_P(CliCertTest, StockX509VerifyRunsOurCode) {
  const CliCertCase& c = GetParam();
  test::ScratchDir dir;
  ASSERT_TRUE(dir.Openssl("genpkey -algorithm SM2 -out key.pem"));
  ASSERT_TRUE(dir.Openssl(std::string("req -new -x509 -key key.pem -sm3 ") + c.sigopt +
                          " -subj /CN=smx-test -days 1 -out cert.pem"));
  UniquePtr<X509> cert(test::ReadCertificate(dir.Path("cert.pem")));
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(OBJ_obj2nid(X509_get0_tbs_sigalg(cert.get())->algorithm), NID_SM2_with_SM3);
  if (c.flip_tbs_byte) {
    // The last byte of the serial number, in the DER: one changed TBS byte
    // that keeps the encoding valid.
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert.get(), &der);
    ASSERT_GT(len, 0);
    Bytes bytes(der, der + len);
    OPENSSL_free(der);
    const Bytes version_then_serial = {0xa0, 0x03, 0x02, 0x01, 0x02, 0x02};
    auto at = std::search(bytes.begin(), bytes.end(), version_then_serial.begin(), version_then_serial.end());
    ASSERT_NE(at, bytes.end());
    const size_t serial_len = at[6];
    at[6 + serial_len] ^= 0x01;
    const unsigned char* p = bytes.data();
    cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    ASSERT_NE(cert, nullptr);
  }
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  ASSERT_NE(key, nullptr);
  const uint64_t before = provider::Sm2SignatureCount();
  EXPECT_EQ(X509_verify(cert.get(), key), c.verifies ? 1 : 0) << c.label;
  EXPECT_GT(provider::Sm2SignatureCount(), before) << "the package answered, not our code";
  ERR_clear_error();
}

const CliCertCase kCliCertCases[] = {
    {"default identity", "-sigopt distid:1234567812345678", false, true},
    {"flipped TBS byte", "-sigopt distid:1234567812345678", true, false},
    {"package's empty identity", "", false, false},
    {"other identity", "-sigopt distid:alice@example.com", false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliCertTest, ::testing::ValuesIn(kCliCertCases));

// ---- X.509: signed through our provider, checked by the package ------------

enum class Kind { kCertificate, kRequest, kCrl };

struct SignedObject {
  Bytes tbs;
  Bytes signature;
  int sig_nid = NID_undef;
};

X509_NAME* TestName() {
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("smx"), -1, -1,
                             0);
  return name;
}

Bytes ToBytes(const ASN1_BIT_STRING* bits) {
  return Bytes(ASN1_STRING_get0_data(bits), ASN1_STRING_get0_data(bits) + ASN1_STRING_length(bits));
}

// Copies what the package needs out of a signed object before it goes.
void Capture(const ASN1_BIT_STRING* sig, const X509_ALGOR* alg, unsigned char** der, int len,
             SignedObject* out) {
  if (len > 0) out->tbs.assign(*der, *der + len);
  OPENSSL_free(*der);
  *der = nullptr;
  if (sig != nullptr) out->signature = ToBytes(sig);
  if (alg != nullptr) out->sig_nid = OBJ_obj2nid(alg->algorithm);
}

// Signs one object of `kind` with the stock signing call under the
// preference query, checks it with the stock verification (ours again), and
// returns what the package needs to check it.
SignedObject SignWithStockCalls(Kind kind, EVP_PKEY* key) {
  SignedObject out;
  UniquePtr<X509_NAME> name(TestName());
  const ASN1_BIT_STRING* sig = nullptr;
  const X509_ALGOR* alg = nullptr;
  unsigned char* der = nullptr;
  int len = 0;
  switch (kind) {
    case Kind::kCertificate: {
      UniquePtr<X509> cert(X509_new());
      X509_set_version(cert.get(), X509_VERSION_3);
      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
      X509_set_issuer_name(cert.get(), name.get());
      X509_set_subject_name(cert.get(), name.get());
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
      X509_set_pubkey(cert.get(), key);
      EXPECT_GT(X509_sign(cert.get(), key, EVP_sm3()), 0);
      EXPECT_EQ(X509_verify(cert.get(), key), 1);
      X509_get0_signature(&sig, &alg, cert.get());
      len = i2d_re_X509_tbs(cert.get(), &der);
      Capture(sig, alg, &der, len, &out);
      break;
    }
    case Kind::kRequest: {
      UniquePtr<X509_REQ> req(X509_REQ_new());
      X509_REQ_set_subject_name(req.get(), name.get());
      X509_REQ_set_pubkey(req.get(), key);
      EXPECT_GT(X509_REQ_sign(req.get(), key, EVP_sm3()), 0);
      EXPECT_EQ(X509_REQ_verify(req.get(), key), 1);
      X509_REQ_get0_signature(req.get(), &sig, &alg);
      len = i2d_re_X509_REQ_tbs(req.get(), &der);
      Capture(sig, alg, &der, len, &out);
      break;
    }
    case Kind::kCrl: {
      UniquePtr<X509_CRL> crl(X509_CRL_new());
      X509_CRL_set_version(crl.get(), 1);
      X509_CRL_set_issuer_name(crl.get(), name.get());
      UniquePtr<ASN1_TIME> now(ASN1_TIME_new());
      X509_gmtime_adj(now.get(), 0);
      X509_CRL_set1_lastUpdate(crl.get(), now.get());
      EXPECT_GT(X509_CRL_sign(crl.get(), key, EVP_sm3()), 0);
      EXPECT_EQ(X509_CRL_verify(crl.get(), key), 1);
      X509_CRL_get0_signature(crl.get(), &sig, &alg);
      len = i2d_re_X509_CRL_tbs(crl.get(), &der);
      Capture(sig, alg, &der, len, &out);
      break;
    }
  }
  return out;
}

struct SignCase {
  const char* label;
  Kind kind;
};

class StockSignTest : public Sm2ProviderTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(StockSignTest, PackageVerifiesWithTheDefaultIdentity) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const uint64_t before = provider::Sm2SignatureCount();
  const SignedObject signed_object = SignWithStockCalls(GetParam().kind, key.get());
  EXPECT_GE(provider::Sm2SignatureCount(), before + 2) << "sign and verify did not both run our code";
  EXPECT_EQ(signed_object.sig_nid, NID_SM2_with_SM3);
  EXPECT_TRUE(test::PackageVerify(key.get(), signed_object.tbs, signed_object.signature));
  // Z carries the identity: with the package's empty identity it fails.
  EXPECT_FALSE(test::PackageVerify(key.get(), signed_object.tbs, signed_object.signature, ""));
  ERR_clear_error();
}

const SignCase kSignCases[] = {
    {"certificate", Kind::kCertificate},
    {"request", Kind::kRequest},
    {"crl", Kind::kCrl},
};

INSTANTIATE_TEST_SUITE_P(Cases, StockSignTest, ::testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Z and verification write the coordinates as 32 bytes: a coordinate with a
// leading zero byte must keep it.
TEST_F(Sm2ProviderTest, LeadingZeroCoordinateVerifies) {
  UniquePtr<EVP_PKEY> key;
  for (int i = 0; i < 4096 && key == nullptr; ++i) {
    UniquePtr<EVP_PKEY> candidate = test::PackageSm2Key();
    ASSERT_NE(candidate, nullptr);
    const Bytes point = test::PublicPoint(candidate.get());
    ASSERT_EQ(point.size(), 65u);
    if (point[1] == 0 || point[33] == 0) key = std::move(candidate);
  }
  ASSERT_NE(key, nullptr) << "no key with a leading-zero coordinate in 4096 draws";
  const SignedObject signed_object = SignWithStockCalls(Kind::kCertificate, key.get());
  EXPECT_TRUE(test::PackageVerify(key.get(), signed_object.tbs, signed_object.signature));
}

// ---- signatures through EVP ------------------------------------------------

Bytes OurSign(EVP_PKEY* key, const Bytes& msg) {
  UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  size_t len = 0;
  if (EVP_DigestSignInit_ex(ctx.get(), nullptr, "SM3", nullptr, nullptr, key, nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) {
    return {};
  }
  Bytes sig(len);
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size()) != 1) return {};
  sig.resize(len);
  return sig;
}

// Update and final (not the one-shot call) make the library duplicate our
// context, which a missing dupctx slot breaks silently.
int OurVerify(EVP_PKEY* key, const Bytes& msg, const Bytes& sig) {
  UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SM3", nullptr, nullptr, key, nullptr) != 1) return -2;
  if (EVP_DigestVerifyUpdate(ctx.get(), msg.data(), msg.size()) != 1) return -3;
  return EVP_DigestVerifyFinal(ctx.get(), sig.data(), sig.size());
}

TEST_F(Sm2ProviderTest, DigestSignAgreesWithThePackage) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes msg = {'m', 'e', 's', 's', 'a', 'g', 'e'};
  const uint64_t before = provider::Sm2SignatureCount();
  const Bytes sig = OurSign(key.get(), msg);
  ASSERT_FALSE(sig.empty());
  EXPECT_EQ(OurVerify(key.get(), msg, sig), 1);
  EXPECT_GE(provider::Sm2SignatureCount(), before + 2);
  EXPECT_TRUE(test::PackageVerify(key.get(), msg, sig));

  // The other direction: the package signs with the identity set, we verify.
  UniquePtr<EVP_PKEY_CTX> pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), "provider=default"));
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_PKEY_CTX_set1_id(pctx.get(), test::kDefaultId, 16), 1);
  EVP_MD_CTX_set_pkey_ctx(mctx.get(), pctx.get());
  ASSERT_EQ(
      EVP_DigestSignInit_ex(mctx.get(), nullptr, "SM3", nullptr, "provider=default", key.get(), nullptr), 1);
  Bytes package_sig(80);
  size_t len = package_sig.size();
  ASSERT_EQ(EVP_DigestSign(mctx.get(), package_sig.data(), &len, msg.data(), msg.size()), 1);
  package_sig.resize(len);
  EXPECT_EQ(OurVerify(key.get(), msg, package_sig), 1);
  Bytes other = msg;
  other[0] ^= 1;
  EXPECT_EQ(OurVerify(key.get(), other, package_sig), 0);
}

TEST_F(Sm2ProviderTest, SetIdentityEntersZ) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes msg = {'x'};
  const std::string id = "alice@example.com";
  UniquePtr<EVP_PKEY_CTX> pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), id.size()), 1);
  EVP_MD_CTX_set_pkey_ctx(mctx.get(), pctx.get());
  ASSERT_EQ(EVP_DigestSignInit_ex(mctx.get(), nullptr, "SM3", nullptr, nullptr, key.get(), nullptr), 1);
  EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_PKEY_CTX_get0_provider(EVP_MD_CTX_get_pkey_ctx(mctx.get()))),
               "smx");
  Bytes sig(80);
  size_t len = sig.size();
  ASSERT_EQ(EVP_DigestSign(mctx.get(), sig.data(), &len, msg.data(), msg.size()), 1);
  sig.resize(len);
  EXPECT_TRUE(test::PackageVerify(key.get(), msg, sig, id));
  EXPECT_FALSE(test::PackageVerify(key.get(), msg, sig));
  ERR_clear_error();
}

// SM2 signs with SM3 only; MD5 (or any other digest) is refused at once.
TEST_F(Sm2ProviderTest, OtherDigestsAreRefused) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  for (const char* md : {"MD5", "SHA256"}) {
    UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    EXPECT_NE(EVP_DigestSignInit_ex(ctx.get(), nullptr, md, nullptr, nullptr, key.get(), nullptr), 1) << md;
  }
  UniquePtr<EVP_PKEY_CTX> pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_sign_init(pctx.get()), 1);
  EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_PKEY_CTX_get0_provider(pctx.get())), "smx");
  EXPECT_LE(EVP_PKEY_CTX_set_signature_md(pctx.get(), EVP_md5()), 0);
  EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(pctx.get(), EVP_sm3()), 1);
  ERR_clear_error();
}

// Signing a digest as given (the PKCS#7 path): the package's SM2 verifies
// the value as a plain signature of that digest; a buffer below the
// announced size is refused before signing.
TEST_F(Sm2ProviderTest, DigestSignatureAndBufferSize) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes digest(32, 0xa5);
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
  EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_PKEY_CTX_get0_provider(ctx.get())), "smx");
  size_t len = 0;
  ASSERT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &len, digest.data(), digest.size()), 1);
  EXPECT_EQ(len, 72u);
  Bytes sig(len);
  size_t short_len = len - 1;
  EXPECT_NE(EVP_PKEY_sign(ctx.get(), sig.data(), &short_len, digest.data(), digest.size()), 1);
  const uint64_t before = provider::Sm2SignatureCount();
  ASSERT_EQ(EVP_PKEY_sign(ctx.get(), sig.data(), &len, digest.data(), digest.size()), 1);
  EXPECT_GT(provider::Sm2SignatureCount(), before);
  sig.resize(len);
  UniquePtr<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), "provider=default"));
  ASSERT_EQ(EVP_PKEY_verify_init(check.get()), 1);
  EXPECT_EQ(EVP_PKEY_verify(check.get(), sig.data(), sig.size(), digest.data(), digest.size()), 1);
  // A digest of another length is no SM3 digest.
  sig.resize(72);
  len = sig.size();
  EXPECT_NE(EVP_PKEY_sign(ctx.get(), sig.data(), &len, digest.data(), 20), 1);
  ERR_clear_error();
}

// Hostile DER signature values: each is refused with 0 (an invalid signature
// as OpenSSL 3 reports it), by our code.
struct BadSigCase {
  const char* label;
  const char* der_hex;
};

class BadSignatureTest : public Sm2ProviderTest, public ::testing::WithParamInterface<BadSigCase> {};

TEST_P(BadSignatureTest, RefusedWithZero) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes sig = test::FromHex(GetParam().der_hex);
  const uint64_t before = provider::Sm2SignatureCount();
  EXPECT_EQ(OurVerify(key.get(), {'m'}, sig), 0);
  EXPECT_GT(provider::Sm2SignatureCount(), before);
  ERR_clear_error();
}

const BadSigCase kBadSigCases[] = {
    // r with 33 significant bytes (01 then 32 bytes), s = 1.
    {"r_33_bytes",
     "3026022101"
     "0000000000000000000000000000000000000000000000000000000000000001"
     "020101"},
    {"r_zero", "3006020100020101"},
    {"s_zero", "3006020101020100"},
    {"r_negative", "30060201ff020101"},
    {"trailing_byte", "300602010102010100"},
    {"long_form_length", "308106020101020101"},
    {"non_minimal_integer", "300702020001020101"},
    {"empty", ""},
    {"truncated", "30060201010201"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadSignatureTest, ::testing::ValuesIn(kBadSigCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- encryption ------------------------------------------------------------

Bytes Encrypt(EVP_PKEY* key, const Bytes& msg, const char* propq) {
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, propq));
  size_t len = 0;
  if (EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) {
    return {};
  }
  Bytes out(len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()) != 1) return {};
  out.resize(len);
  return out;
}

Bytes Decrypt(EVP_PKEY* key, const Bytes& der, const char* propq) {
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, propq));
  size_t len = 0;
  if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1) {
    return {};
  }
  Bytes out(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, der.data(), der.size()) != 1) return {};
  out.resize(len);
  return out;
}

TEST_F(Sm2ProviderTest, EncryptGivesSm2CipherThePackageDecrypts) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes msg = test::FromHex("00112233445566778899aabbccddeeff");
  const uint64_t before = provider::Sm2CipherCount();
  const Bytes der = Encrypt(key.get(), msg, nullptr);
  ASSERT_FALSE(der.empty());
  EXPECT_GT(provider::Sm2CipherCount(), before);
  const unsigned char* p = der.data();
  SM2Cipher* parsed = d2i_SM2Cipher(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(ASN1_STRING_length(parsed->cipherText), 16);
  EXPECT_EQ(ASN1_STRING_length(parsed->HASH), 32);
  SM2Cipher_free(parsed);
  EXPECT_EQ(Decrypt(key.get(), der, "provider=default"), msg);
  // And the package's ciphertext decrypts through ours.
  const Bytes package_der = Encrypt(key.get(), msg, "provider=default");
  ASSERT_FALSE(package_der.empty());
  const uint64_t before_decrypt = provider::Sm2CipherCount();
  EXPECT_EQ(Decrypt(key.get(), package_der, nullptr), msg);
  EXPECT_GT(provider::Sm2CipherCount(), before_decrypt);
}

// The size query answers room for the DER form; a caller sizing for the raw
// C1 || C2 || C3 form (message + 97 bytes, shorter than the DER) is refused
// before anything is written.
TEST_F(Sm2ProviderTest, EncryptChecksCapacityBeforeWriting) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes msg(16, 0x5a);
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
  size_t query = 0;
  ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &query, msg.data(), msg.size()), 1);
  EXPECT_GE(query, msg.size() + 97 + 10);  // SEQUENCE, two INTEGER and two OCTET STRING headers
  Bytes out(msg.size() + 97 + 8, 0xee);
  size_t len = msg.size() + 97;
  EXPECT_NE(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()), 1);
  EXPECT_EQ(out, Bytes(msg.size() + 97 + 8, 0xee));
  len = query;
  out.assign(query, 0);
  ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()), 1);
  EXPECT_LE(len, query);
  ERR_clear_error();
}

TEST_F(Sm2ProviderTest, DecryptRefusesTamperedCiphertexts) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes msg(5, 0x42);
  Bytes der = Encrypt(key.get(), msg, "provider=default");
  ASSERT_FALSE(der.empty());
  Bytes last_changed = der;
  last_changed.back() ^= 1;  // a cipherText byte
  Bytes trailing = der;
  trailing.push_back(0);
  for (const Bytes& bad : {last_changed, trailing, Bytes(der.begin(), der.end() - 1)}) {
    EXPECT_TRUE(Decrypt(key.get(), bad, nullptr).empty());
  }
  ERR_clear_error();
}

// The numbers of an SM2Cipher as 32 octets each and its two OCTET STRINGs,
// read with the package's generic decoder (a SEQUENCE OF ANY).
struct CipherFields {
  Bytes x, y, hash, text;
};

std::optional<CipherFields> PackageFields(const Bytes& der) {
  const unsigned char* p = der.data();
  STACK_OF(ASN1_TYPE)* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
  std::optional<CipherFields> out;
  if (seq != nullptr && sk_ASN1_TYPE_num(seq) == 4) {
    CipherFields f{Bytes(32), Bytes(32), {}, {}};
    const ASN1_TYPE* x = sk_ASN1_TYPE_value(seq, 0);
    const ASN1_TYPE* y = sk_ASN1_TYPE_value(seq, 1);
    const ASN1_TYPE* hash = sk_ASN1_TYPE_value(seq, 2);
    const ASN1_TYPE* text = sk_ASN1_TYPE_value(seq, 3);
    UniquePtr<BIGNUM> bx(x->type == V_ASN1_INTEGER ? ASN1_INTEGER_to_BN(x->value.integer, nullptr) : nullptr);
    UniquePtr<BIGNUM> by(y->type == V_ASN1_INTEGER ? ASN1_INTEGER_to_BN(y->value.integer, nullptr) : nullptr);
    if (bx != nullptr && by != nullptr && BN_bn2binpad(bx.get(), f.x.data(), 32) == 32 &&
        BN_bn2binpad(by.get(), f.y.data(), 32) == 32 && hash->type == V_ASN1_OCTET_STRING &&
        text->type == V_ASN1_OCTET_STRING) {
      const ASN1_STRING* h = hash->value.octet_string;
      const ASN1_STRING* t = text->value.octet_string;
      f.hash.assign(ASN1_STRING_get0_data(h), ASN1_STRING_get0_data(h) + ASN1_STRING_length(h));
      f.text.assign(ASN1_STRING_get0_data(t), ASN1_STRING_get0_data(t) + ASN1_STRING_length(t));
      out = f;
    }
  }
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return out;
}

// Ciphertexts whose coordinates keep leading 00 octets (the 32 octets as they
// stand, or a 00 octet in front of all 32) decrypt through ours as through
// the package's SM2.
TEST_F(Sm2ProviderTest, DecryptReadsCoordinatesWithLeadingZeros) {
  UniquePtr<EVP_PKEY> key = test::PackageSm2Key();
  ASSERT_NE(key, nullptr);
  const Bytes msg = test::FromHex("00112233445566778899aabbccddeeff");
  // One ciphertext whose x1 is below 2^248 (a 00 octet leads its 32) and one
  // whose x1 has its top bit clear; about 1 in 256 and 1 in 2 draws.
  std::optional<CipherFields> x_zero_octet, x_top_bit_clear;
  for (int draw = 0; draw < 8192 && !(x_zero_octet && x_top_bit_clear); ++draw) {
    const std::optional<CipherFields> f = PackageFields(Encrypt(key.get(), msg, "provider=default"));
    ASSERT_TRUE(f.has_value());
    if (f->x[0] == 0x00 && f->y[0] < 0x80 && !x_zero_octet) x_zero_octet = f;
    if (f->x[0] != 0x00 && f->x[0] < 0x80 && !x_top_bit_clear) x_top_bit_clear = f;
  }
  ASSERT_TRUE(x_zero_octet.has_value()) << "no x1 below 2^248 in 8192 draws";
  ASSERT_TRUE(x_top_bit_clear.has_value());
  const struct {
    const char* label;
    Bytes der;
  } cases[] = {
      // Both coordinates as their 32 octets, x1 keeping its leading 00.
      {"32_octets", test::Seq({test::Tlv(0x02, x_zero_octet->x), test::Tlv(0x02, x_zero_octet->y),
                               test::Tlv(0x04, x_zero_octet->hash), test::Tlv(0x04, x_zero_octet->text)})},
      // A 00 octet in front of all 32, the next octet's top bit clear.
      {"33_octets",
       test::Seq({test::Tlv(0x02, test::Cat({{0x00}, x_top_bit_clear->x})),
                  test::Tlv(0x02, test::Cat({{0x00}, x_top_bit_clear->y})),
                  test::Tlv(0x04, x_top_bit_clear->hash), test::Tlv(0x04, x_top_bit_clear->text)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Decrypt(key.get(), c.der, "provider=default"), msg) << "the package refuses the form";
    const uint64_t before = provider::Sm2CipherCount();
    EXPECT_EQ(Decrypt(key.get(), c.der, nullptr), msg);
    EXPECT_GT(provider::Sm2CipherCount(), before);
  }
  ERR_clear_error();
}

// ---- keys ------------------------------------------------------------------

// A key generated by our key management leaves through the package's
// encoders (an export from ours) and comes back through its decoders.
TEST_F(Sm2ProviderTest, KeysMoveBetweenProviders) {
  UniquePtr<EVP_PKEY> ours(EVP_PKEY_Q_keygen(nullptr, "provider=smx", "SM2"));
  ASSERT_NE(ours, nullptr);
  EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_PKEY_get0_provider(ours.get())), "smx");
  EXPECT_TRUE(EVP_PKEY_is_a(ours.get(), "SM2"));
  EXPECT_EQ(EVP_PKEY_get_bits(ours.get()), 256);
  UniquePtr<BIO> pem(BIO_new(BIO_s_mem()));
  ASSERT_EQ(PEM_write_bio_PrivateKey(pem.get(), ours.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  UniquePtr<EVP_PKEY> back(
      PEM_read_bio_PrivateKey_ex(pem.get(), nullptr, nullptr, nullptr, nullptr, "provider=default"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(test::PublicPoint(back.get()), test::PublicPoint(ours.get()));
  EXPECT_EQ(EVP_PKEY_eq(ours.get(), back.get()), 1);
  // Signed with our key, checked by the package with the key it decoded.
  const Bytes msg = {'k'};
  const Bytes sig = OurSign(ours.get(), msg);
  ASSERT_FALSE(sig.empty());
  EXPECT_TRUE(test::PackageVerify(back.get(), msg, sig));
}

// A private key imported alone gets its public point, which Z needs: the
// signature still verifies with the package's SM2 and the default identity.
TEST_F(Sm2ProviderTest, PrivateKeyAloneSignsWithItsPublicPoint) {
  UniquePtr<EVP_PKEY> full = test::PackageSm2Key();
  ASSERT_NE(full, nullptr);
  BIGNUM* d = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(full.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
  UniquePtr<BIGNUM> d_owned(d);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  ASSERT_NE(bld, nullptr);
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", "provider=smx"));
  EVP_PKEY* key = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params), 1);
  OSSL_PARAM_free(params);
  UniquePtr<EVP_PKEY> ours(key);
  EXPECT_EQ(test::PublicPoint(ours.get()), test::PublicPoint(full.get()));
  const Bytes msg = {'d'};
  const Bytes sig = OurSign(ours.get(), msg);
  ASSERT_FALSE(sig.empty());
  EXPECT_TRUE(test::PackageVerify(full.get(), msg, sig));
}

// Our keys are on the recommended curve only: a key offered as SM2 on the
// example curve of GB/T 32918.2 (explicit parameters) is refused, so it is
// never run with the recommended curve's parameters.
TEST_F(Sm2ProviderTest, ExampleCurveKeyIsRefused) {
  const EC_GROUP* group = Sm2CurveGet0(NID_prime256v1SM2TEST);
  ASSERT_NE(group, nullptr);
  UniquePtr<BIGNUM> p(BN_new()), a(BN_new()), b(BN_new());
  ASSERT_EQ(EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), nullptr), 1);
  unsigned char generator[65];
  ASSERT_EQ(EC_POINT_point2oct(group, EC_GROUP_get0_generator(group), POINT_CONVERSION_UNCOMPRESSED,
                               generator, sizeof(generator), nullptr),
            sizeof(generator));
  // The public key: the generator itself, a point of that curve.
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  ASSERT_NE(bld, nullptr);
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_EC_FIELD_TYPE, SN_X9_62_prime_field, 0);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_P, p.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_A, a.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_B, b.get());
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_EC_GENERATOR, generator, sizeof(generator));
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_ORDER, EC_GROUP_get0_order(group));
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_COFACTOR, BN_value_one());
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, generator, sizeof(generator));
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  ASSERT_NE(params, nullptr);
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", "provider=smx"));
  ASSERT_NE(ctx, nullptr);
  EVP_PKEY* key = nullptr;
  ASSERT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
  const uint64_t before = provider::Sm2KeyImportCount();
  EXPECT_NE(EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params), 1);
  EXPECT_GT(provider::Sm2KeyImportCount(), before);
  EXPECT_EQ(key, nullptr);
  EVP_PKEY_free(key);
  OSSL_PARAM_free(params);
  ERR_clear_error();
}

// A P-256 key with SM3 is no SM2 signature: the stock certificate signing
// does not label it SM2-with-SM3, and an SM2-with-SM3 signature is not
// checked with a P-256 key.
TEST_F(Sm2ProviderTest, SignatureOfAnotherCurveIsNotLabelledSm2) {
  UniquePtr<EVP_PKEY> p256(EVP_PKEY_Q_keygen(nullptr, "provider=default", "EC", "P-256"));
  ASSERT_NE(p256, nullptr);
  UniquePtr<X509> cert(X509_new());
  UniquePtr<X509_NAME> name(TestName());
  X509_set_issuer_name(cert.get(), name.get());
  X509_set_subject_name(cert.get(), name.get());
  X509_set_pubkey(cert.get(), p256.get());
  const uint64_t before = provider::Sm2SignatureCount();
  if (X509_sign(cert.get(), p256.get(), EVP_sm3()) > 0) {
    EXPECT_NE(OBJ_obj2nid(X509_get0_tbs_sigalg(cert.get())->algorithm), NID_SM2_with_SM3);
  }
  EXPECT_EQ(provider::Sm2SignatureCount(), before);
  // And an SM2-with-SM3 certificate does not verify with a P-256 key.
  UniquePtr<EVP_PKEY> sm2 = test::PackageSm2Key();
  ASSERT_NE(sm2, nullptr);
  UniquePtr<X509> sm2_cert(X509_new());
  X509_set_pubkey(sm2_cert.get(), sm2.get());
  ASSERT_GT(X509_sign(sm2_cert.get(), sm2.get(), EVP_sm3()), 0);
  EXPECT_NE(X509_verify(sm2_cert.get(), p256.get()), 1);
  ERR_clear_error();
}

}  // namespace
}  // namespace smx
