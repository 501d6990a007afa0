// Trust stores, chain, revocation and combined verification on the test PKI
// (tests/support/pki/README.md). Chain verdicts are checked against an
// independent oracle: the package's X509_verify_cert in a library context of
// its own holding only the "default" provider, with the SM2 signer id
// 1234567812345678 set on each certificate.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/provider.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/pki_fixtures.h"

namespace {

using smx::UniquePtr;
using smx::test::PkiBytes;
using smx::test::PkiPath;
using Bytes = std::vector<uint8_t>;

// Verifies the kernel's certificate checks against the files of the test PKI: chain verification
// from trusted files or stores, trust stores built from files and from PKCS#7 bundles, CRL
// revocation, and the combined VerifyX509 and VerifyCertificate paths. Each suite is table-driven,
// and every row becomes a named test. Each chain row is checked twice: once against the kernel,
// and once against an Oracle that runs the package's own X509_verify_cert. CodeOf maps the
// oracle's error onto a kernel result code so the two verdicts can be compared. Store contents
// built by the bundle loader are compared with what a plain package store keeps for the same
// certificates.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A missing file gives a null File rather than a failure, and callers pass that null pointer on
// unchanged.
File Open(const std::string& name) { return File(std::fopen(PkiPath(name).c_str(), "rb")); }

// Opens every file of `names`; the streams live as long as the object.
class Files {
 public:
  // The streams are opened in the order given, so get() returns them in that same order.
  explicit Files(std::initializer_list<const char*> names) {
    for (const char* name : names) files_.push_back(Open(name));
  }
  // The returned pointers are borrowed and stay valid only while this object lives.
  std::vector<FILE*> get() const {
    std::vector<FILE*> out;
    for (const File& f : files_) out.push_back(f.get());
    return out;
  }

 private:
  std::vector<File> files_;
};

// EXPECT rather than ASSERT, so a failed conversion is reported and a null certificate is returned
// for the caller's ASSERT_NE to stop on.
UniquePtr<X509> FromBytes(const Bytes& bytes) {
  X509* raw = nullptr;
  EXPECT_EQ(ConvertCertDataToX509(bytes.data(), static_cast<int>(bytes.size()), &raw), QUZO_OK);
  return UniquePtr<X509>(raw);
}

UniquePtr<X509> Cert(const std::string& file) { return FromBytes(PkiBytes(file)); }

// The DER of `file` with one byte of the text `inside` changed, so that the
// certificate still decodes but its signature no longer matches.
Bytes FlipTbsByte(const std::string& file, const std::string& inside) {
  // The search matches the raw DER bytes against the ASCII of `inside`, so the text must appear
  // literally in the encoding.
  Bytes der = PkiBytes(file);
  const auto at = std::search(der.begin(), der.end(), inside.begin(), inside.end());
  EXPECT_NE(at, der.end());
  // XOR with 0x20 toggles the case of an ASCII letter, for example 'E' (0x45) becomes 'e' (0x65),
  // so the string keeps its length and the DER still parses.
  if (at != der.end()) *at ^= 0x20;
  return der;
}

class CertificateVerifyTest : public ::testing::Test {
 protected:
  // The kernel is initialised before every test, and a failure stops that test before any
  // verification runs.
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
};

// ---- The independent oracle -------------------------------------------------------

class Oracle {
 public:
  // If OSSL_LIB_CTX_new fails, provider_ stays null, and the later X509_new_ex fails, so Verify
  // reports -1.
  Oracle() : ctx_(OSSL_LIB_CTX_new()) {
    if (ctx_ != nullptr) provider_ = OSSL_PROVIDER_load(ctx_, "default");
  }
  // The provider is unloaded before its context is freed.
  ~Oracle() {
    if (provider_ != nullptr) OSSL_PROVIDER_unload(provider_);
    OSSL_LIB_CTX_free(ctx_);
  }
  // Copying is deleted because each copy would free the same context and provider in its
  // destructor.
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  // X509_verify_cert of `cert` against the trusted `anchors`, every
  // certificate decoded in the oracle's context, with the SM2 signer id set on
  // those signed with SM2.
  // Returns the context's error, X509_V_OK when verified.
  int Verify(const Bytes& cert, const std::vector<std::string>& anchors) {
    // Anchors and leaf are decoded by Decode into the oracle's context; the store itself is a
    // plain X509_STORE.
    UniquePtr<X509_STORE> store(X509_STORE_new());
    for (const std::string& anchor : anchors) {
      UniquePtr<X509> trusted = Decode(PkiBytes(anchor));
      // Any anchor that fails to decode or be added makes the whole run report -1 rather than a
      // verdict.
      if (trusted == nullptr || 1 != X509_STORE_add_cert(store.get(), trusted.get())) return -1;
    }
    UniquePtr<X509> leaf = Decode(cert);
    // The store context is created in ctx_, so chain building and signature checks run with the
    // oracle's provider.
    UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new_ex(ctx_, nullptr));
    if (leaf == nullptr || ctx == nullptr ||
        1 != X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr)) {
      return -1;
    }
    if (1 == X509_verify_cert(ctx.get())) return X509_V_OK;
    const int error = X509_STORE_CTX_get_error(ctx.get());
    // A failure that leaves X509_V_OK set is reported as -1, because returning X509_V_OK would
    // read as a pass.
    return error == X509_V_OK ? -1 : error;
  }

 private:
  // PEM or DER, into an object of the oracle's context.
  UniquePtr<X509> Decode(const Bytes& bytes) {
    // The object is created in ctx_ first, and both decoders below fill this same object through
    // `raw`, so the certificate stays bound to the oracle's context.
    UniquePtr<X509> cert(X509_new_ex(ctx_, nullptr));
    if (cert == nullptr) return nullptr;
    X509* raw = cert.get();
    const std::string pem_start = "-----BEGIN";
    // The check requires more than the ten marker bytes and compares only the prefix; anything
    // else is taken as DER.
    if (bytes.size() > pem_start.size() && std::equal(pem_start.begin(), pem_start.end(), bytes.begin())) {
      UniquePtr<BIO> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
      if (bio == nullptr || PEM_read_bio_X509(bio.get(), &raw, nullptr, nullptr) == nullptr) return nullptr;
    } else {
      const unsigned char* p = bytes.data();
      if (d2i_X509(&raw, &p, static_cast<long>(bytes.size())) == nullptr) return nullptr;
    }
    // The id goes with SM2 signatures only: on another algorithm the
    // package refuses it, and the signature then fails.
    if (X509_get_signature_nid(cert.get()) == NID_SM2_with_SM3) {
      ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>("1234567812345678"), 16);
      // Under the set0 convention the certificate takes ownership of `id`, so it is not freed
      // here.
      X509_set0_distinguishing_id(cert.get(), id);
    }
    return cert;
  }

  OSSL_LIB_CTX* ctx_;
  OSSL_PROVIDER* provider_ = nullptr;
};

// The kernel's code for the oracle's verdict.
QUZO_RESULT CodeOf(int oracle_error) {
  // For example, X509_V_ERR_CERT_HAS_EXPIRED maps to QUZO_E_CERT_TIME_INVALID, while an unknown
  // issuer or a bad signature maps to QUZO_E_CERT_CHAIN_INVALID.
  if (oracle_error == X509_V_OK) return QUZO_OK;
  if (oracle_error == X509_V_ERR_CERT_NOT_YET_VALID || oracle_error == X509_V_ERR_CERT_HAS_EXPIRED) {
    return QUZO_E_CERT_TIME_INVALID;
  }
  return QUZO_E_CERT_CHAIN_INVALID;
}

// ---- Chains -------------------------------------------------------------------------

struct ChainCase {
  const char* name;
  const char* cert;        // a DER file of the test PKI
  const char* flip;        // when not NULL, text of the TBS to damage
  // Exactly two anchor files per row; both are opened for the kernel and both are decoded by the
  // oracle.
  const char* anchors[2];  // the trusted files
  // This must be both the kernel's result and CodeOf of the oracle's error, since every row runs
  // through both tests.
  QUZO_RESULT expected;
  // Only gates the signature counter check in VerdictFromTrustedFiles; false asserts nothing about
  // the counter.
  bool sm2;  // SM2 signatures are checked on the way
};

// Every row feeds both VerdictFromTrustedFiles and AgreesWithTheOracle.
const ChainCase kChainCases[] = {
    {"RsaEndEntity", "rsa_ee.der", nullptr, {"rsa_root.pem", "rsa_ca.der"}, QUZO_OK, false},
    {"Sm2Sign", "sm2_ee_sign.der", nullptr, {"sm2_root.pem", "sm2_ca.pem"}, QUZO_OK, true},
    {"Sm2Enc", "sm2_ee_enc.der", nullptr, {"sm2_root.der", "sm2_ca.der"}, QUZO_OK, true},
    {"Sm2SignedWithEmptyId",
     "sm2_ee_noid.der",
     nullptr,
     {"sm2_root.pem", "sm2_ca.pem"},
     QUZO_E_CERT_CHAIN_INVALID,
     true},
    {"RsaFlippedTbsByte",
     "rsa_ee.der",
     "End Entity",
     {"rsa_root.pem", "rsa_ca.pem"},
     QUZO_E_CERT_CHAIN_INVALID,
     false},
    {"Sm2FlippedTbsByte",
     "sm2_ee_sign.der",
     "SM2 Sign",
     {"sm2_root.pem", "sm2_ca.pem"},
     QUZO_E_CERT_CHAIN_INVALID,
     true},
    {"Expired", "expired.der", nullptr, {"rsa_root.pem", "rsa_ca.pem"}, QUZO_E_CERT_TIME_INVALID, false},
    {"NotYetValid",
     "not_yet_valid.der",
     nullptr,
     {"rsa_root.pem", "rsa_ca.pem"},
     QUZO_E_CERT_TIME_INVALID,
     false},
    {"UnknownIssuer",
     "rsa_ee.der",
     nullptr,
     {"sm2_root.pem", "sm2_ca.pem"},
     QUZO_E_CERT_CHAIN_INVALID,
     false},
    {"IntermediateMissing",
     "sm2_ee_sign.der",
     nullptr,
     {"sm2_root.pem", "rsa_root.pem"},
     QUZO_E_CERT_CHAIN_INVALID,
     false},
    {"HandBuiltUnderRsaCa", "dn_empty_value.der", nullptr, {"rsa_root.pem", "rsa_ca.pem"}, QUZO_OK, false},
};

class ChainTest : public CertificateVerifyTest, public ::testing::WithParamInterface<ChainCase> {
 protected:
  Bytes CertBytes() const {
    const ChainCase& c = GetParam();
    // The damaged copy is rebuilt on each call, so both tests get identical bytes.
    return c.flip != nullptr ? FlipTbsByte(c.cert, c.flip) : PkiBytes(c.cert);
  }
};

TEST_P(ChainTest, VerdictFromTrustedFiles) {
  const ChainCase& c = GetParam();
  UniquePtr<X509> cert = FromBytes(CertBytes());
  ASSERT_NE(cert, nullptr);
  Files anchors({c.anchors[0], c.anchors[1]});
  // The counter is read just before the call, so only signatures checked during this verification
  // can make it grow.
  const uint64_t sm2_before = smx::provider::Sm2SignatureCount();
  EXPECT_EQ(VerifyCertChain(anchors.get(), cert.get()), c.expected);
  // SM2 signatures went through our provider, with the system's signer id.
  if (c.sm2) {
    EXPECT_GT(smx::provider::Sm2SignatureCount(), sm2_before);
  }
}

TEST_P(ChainTest, AgreesWithTheOracle) {
  const ChainCase& c = GetParam();
  Oracle oracle;
  const int oracle_error = oracle.Verify(CertBytes(), {c.anchors[0], c.anchors[1]});
  // -1 means the oracle failed to set up; that stops the test instead of being compared as a
  // verdict.
  ASSERT_NE(oracle_error, -1) << "the oracle could not run";
  // The package's error text is printed so a mismatch shows the oracle's reason.
  EXPECT_EQ(CodeOf(oracle_error), c.expected) << X509_verify_cert_error_string(oracle_error);
}

INSTANTIATE_TEST_SUITE_P(Table, ChainTest, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CertificateVerifyTest, StoreVerdictIsTraced) {
  UniquePtr<X509> cert = Cert("expired.der");
  Files anchors({"rsa_root.pem", "rsa_ca.pem"});
  // Clearing first ensures the expected line comes from this call alone.
  smkernel::test::ClearTraceRecords();
  EXPECT_EQ(VerifyCertChain(anchors.get(), cert.get()), QUZO_E_CERT_TIME_INVALID);
  // Error code 10 is X509_V_ERR_CERT_HAS_EXPIRED in the package's numbering.
  EXPECT_TRUE(
      smkernel::test::HasTraceLine("X509_verify_cert(ErrorCode:10 ErrorInfo:certificate has expired)"));
}

// A verification that fails with no error number recorded is still a failure.
int FailWithoutError(X509_STORE_CTX* /*ctx*/) { return 0; }

TEST_F(CertificateVerifyTest, FailureWithoutErrorNumberIsAFailure) {
  UniquePtr<X509> cert = Cert("rsa_ee.der");
  UniquePtr<X509_STORE> store(X509_STORE_new());
  X509_STORE_add_cert(store.get(), Cert("rsa_root.der").get());
  X509_STORE_add_cert(store.get(), Cert("rsa_ca.der").get());
  // The unhooked store passes first, so the later failure comes only from the replaced verify
  // function.
  ASSERT_EQ(VerifyCertChainByTrustedStore(store.get(), cert.get()), QUZO_OK);
  // FailWithoutError returns 0 without setting an error, so the context still holds X509_V_OK
  // after the failure.
  X509_STORE_set_verify(store.get(), FailWithoutError);
  EXPECT_EQ(VerifyCertChainByTrustedStore(store.get(), cert.get()), QUZO_E_CERT_CHAIN_INVALID);
  // Both null arguments are refused before any verification runs.
  EXPECT_EQ(VerifyCertChainByTrustedStore(nullptr, cert.get()), QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifyCertChainByTrustedStore(store.get(), nullptr), QUZO_E_INVALIDARG);
}

// ---- Trust stores -----------------------------------------------------------------

TEST_F(CertificateVerifyTest, StoreFromFiles) {
  UniquePtr<X509> cert = Cert("rsa_ee.pem");
  {
    // One DER and one PEM anchor show that the loader accepts both forms in a single list.
    Files files({"rsa_root.der", "rsa_ca.pem"});
    X509_STORE* raw = nullptr;
    ASSERT_EQ(LoadCertsToStore(files.get(), &raw), QUZO_OK);
    UniquePtr<X509_STORE> store(raw);
    EXPECT_EQ(VerifyCertChainByTrustedStore(store.get(), cert.get()), QUZO_OK);
  }
  {
    X509_STORE* raw = nullptr;
    // An empty list yields an empty store rather than an error; verification against it then fails
    // for lack of an anchor.
    ASSERT_EQ(LoadCertsToStore({}, &raw), QUZO_OK);
    UniquePtr<X509_STORE> store(raw);
    EXPECT_EQ(VerifyCertChainByTrustedStore(store.get(), cert.get()), QUZO_E_CERT_CHAIN_INVALID);
  }
  {
    // A CRL among the anchor files fails the whole load, and no partial store is returned.
    Files files({"rsa_root.pem", "crl_revoked.pem"});
    X509_STORE* raw = nullptr;
    EXPECT_EQ(LoadCertsToStore(files.get(), &raw), QUZO_E_FAIL);
    EXPECT_EQ(raw, nullptr);
    // A null FILE* inside the list is refused as an argument error.
    EXPECT_EQ(LoadCertsToStore({nullptr}, &raw), QUZO_E_INVALIDARG);
    EXPECT_EQ(LoadCertsToStore({}, nullptr), QUZO_E_INVALIDARG);
  }
}

// `load` is the expected LoadP7bToStore result; `verify` is checked only when `load` is QUZO_OK.
struct BundleCase {
  const char* name;
  const char* root;    // a .p7b file or nullptr
  const char* middle;  // a .p7b file or nullptr
  // Null only in rows whose load fails, since the test returns before Cert is called.
  const char* cert;
  QUZO_RESULT load;
  QUZO_RESULT verify;
};

class BundleTest : public CertificateVerifyTest, public ::testing::WithParamInterface<BundleCase> {};

// The DER of every certificate `store` holds, sorted.
std::vector<Bytes> StoreContents(X509_STORE* store) {
  std::vector<Bytes> out;
  const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    const X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    // Store objects that are not certificates, such as CRLs, are skipped.
    if (cert == nullptr) continue;
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    // A failed i2d_X509 leaves `len` non-positive and adds an empty entry instead of a bad range.
    out.emplace_back(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
  }
  // Shorter first, equal lengths by their bytes (memcmp: GCC 12 at -O3 warns
  // falsely on the vectors' own ordering).
  std::sort(out.begin(), out.end(), [](const Bytes& a, const Bytes& b) {
    // The ordering makes the result independent of how the store keeps its objects; for example, a
    // 300-byte certificate sorts before a 400-byte one, and equal lengths are ordered by memcmp.
    if (a.size() != b.size()) return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
  });
  return out;
}

// What the package's X509_STORE_add_cert keeps when given the certificates
// of `bundles` one by one (each certificate once, however often given).
std::vector<Bytes> PackageStoreContents(const std::vector<const Bytes*>& bundles) {
  UniquePtr<X509_STORE> store(X509_STORE_new());
  for (const Bytes* bundle : bundles) {
    const unsigned char* p = bundle->data();
    UniquePtr<PKCS7> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bundle->size())));
    // An empty result on any decode or type failure makes the comparison in StoreFromBundles fail,
    // unless the loader's store is also empty.
    if (p7 == nullptr || !PKCS7_type_is_signed(p7.get())) return {};
    // Only the certificates field of signedData is used; signers and CRLs are ignored.
    const STACK_OF(X509)* certs = p7->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
      if (X509_STORE_add_cert(store.get(), sk_X509_value(certs, i)) != 1) return {};
    }
  }
  return StoreContents(store.get());
}

TEST_P(BundleTest, StoreFromBundles) {
  const BundleCase& c = GetParam();
  // An absent file is an empty vector here but is passed below as a null pointer with length 0.
  const Bytes root = c.root != nullptr ? PkiBytes(c.root) : Bytes();
  const Bytes middle = c.middle != nullptr ? PkiBytes(c.middle) : Bytes();
  X509_STORE* raw = nullptr;
  // The pointer is chosen explicitly as nullptr for an absent bundle, rather than an empty
  // vector's data(), so the loader sees no bundle.
  ASSERT_EQ(
      LoadP7bToStore(c.root != nullptr ? root.data() : nullptr, static_cast<int>(root.size()),
                     c.middle != nullptr ? middle.data() : nullptr, static_cast<int>(middle.size()), &raw),
      c.load);
  UniquePtr<X509_STORE> store(raw);
  // On an expected failure, the only further rule is that no store is handed out.
  if (c.load != QUZO_OK) {
    EXPECT_EQ(raw, nullptr);
    return;
  }
  std::vector<const Bytes*> given;
  if (c.root != nullptr) given.push_back(&root);
  if (c.middle != nullptr) given.push_back(&middle);
  // Duplicates and mixed bundles must leave exactly the set that repeated X509_STORE_add_cert
  // calls keep.
  EXPECT_EQ(StoreContents(store.get()), PackageStoreContents(given));
  UniquePtr<X509> cert = Cert(c.cert);
  EXPECT_EQ(VerifyCertChainByTrustedStore(store.get(), cert.get()), c.verify);
}

// In the last two rows `verify` is unused, because loading fails first.
const BundleCase kBundleCases[] = {
    {"RsaRootAndCa", "rsa_root.p7b", "rsa_ca.p7b", "rsa_ee.der", QUZO_OK, QUZO_OK},
    {"RsaChainAsRoot", "rsa_chain.p7b", nullptr, "rsa_ee.der", QUZO_OK, QUZO_OK},
    {"Sm2ChainAsMiddle", nullptr, "sm2_chain.p7b", "sm2_ee_enc.der", QUZO_OK, QUZO_OK},
    {"Sm2RootOnly", "sm2_root.p7b", nullptr, "sm2_ee_sign.der", QUZO_OK, QUZO_E_CERT_CHAIN_INVALID},
    {"NoBundle", nullptr, nullptr, "rsa_ee.der", QUZO_OK, QUZO_E_CERT_CHAIN_INVALID},
    // Certificates given twice are kept once.
    {"ChainTwice", "rsa_chain.p7b", "rsa_chain.p7b", "rsa_ee.der", QUZO_OK, QUZO_OK},
    {"RootThenChain", "rsa_root.p7b", "rsa_chain.p7b", "rsa_ee.der", QUZO_OK, QUZO_OK},
    {"TwoChains", "sm2_chain.p7b", "rsa_chain.p7b", "sm2_ee_sign.der", QUZO_OK, QUZO_OK},
    {"CertificateIsNoBundle", "rsa_root.der", nullptr, nullptr, QUZO_E_FAIL, QUZO_OK},
    {"PkcsTwelveIsNoBundle", "rsa_ca.p7b", "rsa_ee.p12", nullptr, QUZO_E_FAIL, QUZO_OK},
};

INSTANTIATE_TEST_SUITE_P(Table, BundleTest, ::testing::ValuesIn(kBundleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CertificateVerifyTest, BundleOfAnotherContentTypeIsRefused) {
  // A PKCS#7 of type data encodes validly but is not signedData, so the loader must reject it by
  // content type.
  UniquePtr<PKCS7> data(PKCS7_new());
  ASSERT_EQ(PKCS7_set_type(data.get(), NID_pkcs7_data), 1);
  unsigned char* der = nullptr;
  const int len = i2d_PKCS7(data.get(), &der);
  ASSERT_GT(len, 0);
  const Bytes bytes(der, der + len);
  OPENSSL_free(der);
  X509_STORE* raw = nullptr;
  EXPECT_EQ(LoadP7bToStore(bytes.data(), len, nullptr, 0, &raw), QUZO_E_FAIL);
  // A non-null pointer with length 0 is an argument error, not a decode failure.
  EXPECT_EQ(LoadP7bToStore(bytes.data(), 0, nullptr, 0, &raw), QUZO_E_INVALIDARG);
  EXPECT_EQ(LoadP7bToStore(nullptr, 0, nullptr, 0, nullptr), QUZO_E_INVALIDARG);
  // After all three refusals the output pointer is still null.
  EXPECT_EQ(raw, nullptr);
}

// ---- Revocation ---------------------------------------------------------------------

struct CrlCase {
  const char* name;
  const char* cert;
  const char* crl;
  QUZO_RESULT expected;
};

class CrlTest : public CertificateVerifyTest, public ::testing::WithParamInterface<CrlCase> {};

TEST_P(CrlTest, SerialListedOrNot) {
  const CrlCase& c = GetParam();
  UniquePtr<X509> cert = Cert(c.cert);
  // The CRL file must open, or the verdict would instead test null handling.
  File crl = Open(c.crl);
  ASSERT_NE(crl, nullptr);
  EXPECT_EQ(VerifyCertCRL(crl.get(), cert.get()), c.expected);
}

// Empty and absent revocation lists both pass; a CRL from another issuer is QUZO_E_FAIL rather
// than a pass, and so is a file that is not a CRL.
const CrlCase kCrlCases[] = {
    {"ListedPem", "revoked.der", "crl_revoked.pem", QUZO_E_CERT_REVOKED},
    {"ListedDer", "revoked.der", "crl_revoked.der", QUZO_E_CERT_REVOKED},
    {"OtherSerial", "rsa_ee.der", "crl_revoked.pem", QUZO_OK},
    {"EmptyListPem", "revoked.der", "crl_empty.pem", QUZO_OK},
    {"EmptyListDer", "revoked.der", "crl_empty.der", QUZO_OK},
    {"AbsentListPem", "revoked.der", "crl_absent.pem", QUZO_OK},
    {"AbsentListDer", "revoked.der", "crl_absent.der", QUZO_OK},
    {"AnotherIssuer", "revoked.der", "crl_other_issuer.pem", QUZO_E_FAIL},
    {"AnotherIssuerSm2", "sm2_ee_sign.der", "crl_revoked.der", QUZO_E_FAIL},
    {"NotACrl", "revoked.der", "rsa_ee.pem", QUZO_E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(Table, CrlTest, ::testing::ValuesIn(kCrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each null argument on its own is refused.
TEST_F(CertificateVerifyTest, CrlRefusesNull) {
  UniquePtr<X509> cert = Cert("revoked.der");
  File crl = Open("crl_revoked.pem");
  EXPECT_EQ(VerifyCertCRL(nullptr, cert.get()), QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifyCertCRL(crl.get(), nullptr), QUZO_E_INVALIDARG);
}

// ---- Combined verification ----------------------------------------------------------

constexpr unsigned kAll = CERT_VERIFY_TIME | CERT_VERIFY_CRL | CERT_VERIFY_CHAIN;

struct CombinedCase {
  const char* name;
  const char* cert;
  // A mask of CERT_VERIFY_TIME, CERT_VERIFY_CRL and CERT_VERIFY_CHAIN that selects which checks
  // VerifyX509 runs.
  unsigned flags;
  const char* crl;
  QUZO_RESULT expected;
};

class CombinedTest : public CertificateVerifyTest, public ::testing::WithParamInterface<CombinedCase> {};

TEST_P(CombinedTest, FirstFailingCheckWins) {
  const CombinedCase& c = GetParam();
  // The same CRL stream and anchor streams are reused for three calls, so they are rewound after
  // each one.
  File crl = Open(c.crl);
  Files anchors({"rsa_root.pem", "rsa_ca.pem"});
  UniquePtr<X509> cert = Cert(c.cert);
  EXPECT_EQ(VerifyX509(cert.get(), c.flags, crl.get(), anchors.get()), c.expected);
  // Rewinding returns the streams to the start, so the next call reads them whole.
  std::rewind(crl.get());
  for (FILE* f : anchors.get()) std::rewind(f);
  // Each row's certificate is also passed as encoded bytes in both its PEM and DER files.
  for (const char* form : {".pem", ".der"}) {
    std::string file(c.cert);
    // Swaps the four-character extension, for example "rsa_ee.der" becomes "rsa_ee.pem", so every
    // row's cert name must end in one.
    file.replace(file.size() - 4, 4, form);
    const Bytes bytes = PkiBytes(file);
    EXPECT_EQ(
        VerifyCertificate(bytes.data(), static_cast<int>(bytes.size()), c.flags, crl.get(), anchors.get()),
        c.expected)
        << form;
    std::rewind(crl.get());
    for (FILE* f : anchors.get()) std::rewind(f);
  }
}

// RevokedTimeOnly skips the CRL, ExpiredChainOnly shows the chain check reporting expiry on its
// own, and ExpiredCrlOnly shows the CRL check ignoring validity dates.
const CombinedCase kCombinedCases[] = {
    {"AllPass", "rsa_ee.der", kAll, "crl_revoked.pem", QUZO_OK},
    {"Revoked", "revoked.der", kAll, "crl_revoked.pem", QUZO_E_CERT_REVOKED},
    {"RevokedTimeOnly", "revoked.der", CERT_VERIFY_TIME, "crl_revoked.pem", QUZO_OK},
    {"ExpiredFirst", "expired.der", kAll, "crl_revoked.pem", QUZO_E_CERT_TIME_INVALID},
    {"ExpiredChainOnly", "expired.der", CERT_VERIFY_CHAIN, "crl_revoked.pem", QUZO_E_CERT_TIME_INVALID},
    {"ExpiredCrlOnly", "expired.der", CERT_VERIFY_CRL, "crl_revoked.pem", QUZO_OK},
    {"CrlOfAnotherIssuer", "rsa_ee.der", kAll, "crl_other_issuer.der", QUZO_E_FAIL},
    {"UnknownIssuer", "sm2_ee_sign.der", CERT_VERIFY_TIME | CERT_VERIFY_CHAIN, "crl_revoked.pem",
     QUZO_E_CERT_CHAIN_INVALID},
    {"NoBitIgnoresEverything", "expired.der", 0x8, "crl_revoked.pem", QUZO_OK},
};

INSTANTIATE_TEST_SUITE_P(Table, CombinedTest, ::testing::ValuesIn(kCombinedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The streams are moved to offsets 7 and 3; unchanged offsets afterwards show the time check
// failed before either stream was read or repositioned.
TEST_F(CertificateVerifyTest, ExpiredStopsBeforeAnyFileIsRead) {
  UniquePtr<X509> cert = Cert("expired.der");
  File crl = Open("crl_revoked.pem");
  Files anchors({"rsa_root.pem", "rsa_ca.pem"});
  ASSERT_EQ(std::fseek(crl.get(), 7, SEEK_SET), 0);
  for (FILE* f : anchors.get()) ASSERT_EQ(std::fseek(f, 3, SEEK_SET), 0);
  EXPECT_EQ(VerifyX509(cert.get(), kAll, crl.get(), anchors.get()), QUZO_E_CERT_TIME_INVALID);
  EXPECT_EQ(std::ftell(crl.get()), 7);
  for (FILE* f : anchors.get()) EXPECT_EQ(std::ftell(f), 3);
}

TEST_F(CertificateVerifyTest, CombinedRefusesNullAndUnreadable) {
  EXPECT_EQ(VerifyX509(nullptr, kAll, nullptr, {}), QUZO_E_INVALIDARG);
  UniquePtr<X509> cert = Cert("rsa_ee.der");
  // With no flags nothing is checked, so the missing CRL and anchors are not an error.
  EXPECT_EQ(VerifyX509(cert.get(), 0, nullptr, {}), QUZO_OK);
  // Asking for the CRL check without a CRL stream is an argument error.
  EXPECT_EQ(VerifyX509(cert.get(), CERT_VERIFY_CRL, nullptr, {}), QUZO_E_INVALIDARG);
  const Bytes text = {'n', 'o', 'n', 'e'};
  // Bytes that are neither PEM nor DER fail decoding with QUZO_E_FAIL, while a negative length is
  // an argument error.
  EXPECT_EQ(VerifyCertificate(text.data(), static_cast<int>(text.size()), 0, nullptr, {}), QUZO_E_FAIL);
  EXPECT_EQ(VerifyCertificate(text.data(), -1, 0, nullptr, {}), QUZO_E_INVALIDARG);
}

}  // namespace
