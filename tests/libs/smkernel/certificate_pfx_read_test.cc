// Reading PKCS#12 files (ParsePFXFile, smx::PKCS12_parse) within the work
// budget of the whole file: 4,000,000 units of one PBKDF2 / PKCS#12 KDF
// iteration, scrypt's N·r·p charged 5/4 of a unit. A file over the budget
// is refused before the derivation that would pass it, which the trace
// shows; each encrypted safe is decrypted once, which this program counts by
// defining the package's PKCS#12 calls itself and passing each on to the
// package's own (the package's internal calls reach them too); and what is
// read equals what the package's own PKCS12_parse reads.
//
// Files come from the openssl command line (the test PKI, and files made
// here with -iter 1000000), or are made with the package's own PKCS#12
// functions from the test PKI's key and certificates (pfx_test_files.h).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/SMKernel.h"
#include "libs/smkernel/SMPkcs12.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/pfx_test_files.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/package_der.h"
#include "tests/support/pki_fixtures.h"

namespace {

// The package's calls that derive a key from the password, counted.
struct PackageCalls {
  int verify_mac = 0;        // PKCS12_verify_mac: the MAC key
  int unpack_encrypted = 0;  // PKCS12_unpack_p7encdata: an encrypted safe
  int decrypt_key = 0;       // PKCS12_decrypt_skey_ex: a shrouded key bag
  int decode_key = 0;        // EVP_PKCS82PKEY: a key through the package's decoders
};
PackageCalls g_calls;

template <typename Fn>
Fn PackageFunction(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int PKCS12_verify_mac(PKCS12* p12, const char* pass, int passlen) {
  static const auto next = PackageFunction<int (*)(PKCS12*, const char*, int)>("PKCS12_verify_mac");
  ++g_calls.verify_mac;
  return next(p12, pass, passlen);
}

STACK_OF(PKCS12_SAFEBAG) * PKCS12_unpack_p7encdata(PKCS7* p7, const char* pass, int passlen) {
  static const auto next =
      PackageFunction<STACK_OF(PKCS12_SAFEBAG) * (*)(PKCS7*, const char*, int)>("PKCS12_unpack_p7encdata");
  ++g_calls.unpack_encrypted;
  return next(p7, pass, passlen);
}

PKCS8_PRIV_KEY_INFO* PKCS12_decrypt_skey_ex(const PKCS12_SAFEBAG* bag, const char* pass, int passlen,
                                            OSSL_LIB_CTX* ctx, const char* propq) {
  static const auto next =
      PackageFunction<PKCS8_PRIV_KEY_INFO* (*)(const PKCS12_SAFEBAG*, const char*, int, OSSL_LIB_CTX*,
                                               const char*)>("PKCS12_decrypt_skey_ex");
  ++g_calls.decrypt_key;
  return next(bag, pass, passlen, ctx, propq);
}

EVP_PKEY* EVP_PKCS82PKEY(const PKCS8_PRIV_KEY_INFO* p8) {
  static const auto next = PackageFunction<EVP_PKEY* (*)(const PKCS8_PRIV_KEY_INFO*)>("EVP_PKCS82PKEY");
  ++g_calls.decode_key;
  return next(p8);
}

}  // extern "C"

namespace {

using smkernel::test::BuildPfx;
using smkernel::test::BuildScryptPfx;
using smkernel::test::PfxBytes;
using smkernel::test::PfxCerts;
using smkernel::test::PfxSafe;
using smkernel::test::TempFileWith;
using smkernel::test::TraceText;
using smx::UniquePtr;
using smx::test::kPkiP12Password;
using smx::test::PkiBytes;

constexpr int kBound = 1000000;
constexpr char kOverBudget[] = "(ParsePFXFile -- Check work budget)";
constexpr char kBudgetReason[] = "[Reason:nPfxWork > 4000000]";
constexpr char kMacStep[] = "(ParsePFXFile -- PKCS12_verify_mac)";
constexpr char kMacVerified[] = "(ParsePFXFile -- PKCS12_verify_mac)\t\t--OK";
constexpr char kKeyStep[] = "(ParsePFXFile -- PKCS12_decrypt_skey)";
constexpr char kSafeDecrypted[] = "(ParsePFXFile -- PKCS12_unpack_p7encdata)\t\t--OK";
constexpr char kRead[] = "(ParsePFXFile -- Read key and certificates)\t\t--OK";

// A certificate's DER as the package writes it.
PfxBytes Der(const X509* cert) { return smx::test::PackageDer(i2d_X509, cert); }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// rsa_ee.p12 with its encrypted safe repeated `copies` times, each at
// `count`; its MAC is not computed again.
PfxBytes RepeatedSafes(int copies, int count) {
  UniquePtr<PKCS12> p12 = smkernel::test::DecodePfx(PkiBytes("rsa_ee.p12"));
  if (p12 == nullptr) return {};
  smkernel::test::Safes safes(PKCS12_unpack_authsafes(p12.get()));
  if (safes == nullptr) return {};
  PKCS7* encrypted = nullptr;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    if (OBJ_obj2nid(sk_PKCS7_value(safes.get(), i)->type) == NID_pkcs7_encrypted) {
      encrypted = sk_PKCS7_value(safes.get(), i);
    }
  }
  if (encrypted == nullptr ||
      !smkernel::test::SetPbeCount(encrypted->d.encrypted->enc_data->algorithm, count))
    return {};
  for (int i = 1; i < copies; ++i) {
    PKCS7* copy = PKCS7_dup(encrypted);
    if (copy == nullptr || sk_PKCS7_push(safes.get(), copy) <= 0) {
      PKCS7_free(copy);
      return {};
    }
  }
  if (PKCS12_pack_authsafes(p12.get(), safes.get()) != 1) return {};
  return smkernel::test::EncodePfx(p12.get());
}

// BuildPfx with every count of `safes` and `mac` as given, then the MAC's
// count rewritten to `mac_count` (its value left as computed at `mac`).
PfxBytes WithMacCount(const std::vector<PfxSafe>& safes, int mac, int64_t mac_count) {
  UniquePtr<PKCS12> p12 = smkernel::test::DecodePfx(BuildPfx(safes, mac));
  if (p12 == nullptr) return {};
  const ASN1_INTEGER* iter = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12.get());
  if (iter == nullptr || ASN1_INTEGER_set_int64(const_cast<ASN1_INTEGER*>(iter), mac_count) != 1) return {};
  return smkernel::test::EncodePfx(p12.get());
}

// A file with the counts of its safes and key bag rewritten (their contents
// left as encrypted at 2,048: nothing here decrypts them).
PfxBytes Counts(int num_safes, int safe_count, int key_count, int64_t mac_count) {
  std::vector<PfxSafe> safes(static_cast<size_t>(num_safes), PfxSafe{2048, PfxCerts::kNone, 0});
  safes.push_back(PfxSafe{0, PfxCerts::kNone, 2048});
  UniquePtr<PKCS12> p12 = smkernel::test::DecodePfx(WithMacCount(safes, 2048, mac_count));
  if (p12 == nullptr) return {};
  smkernel::test::Safes unpacked(PKCS12_unpack_authsafes(p12.get()));
  if (unpacked == nullptr) return {};
  for (int i = 0; i < sk_PKCS7_num(unpacked.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(unpacked.get(), i);
    if (OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted) {
      if (!smkernel::test::SetPbeCount(safe->d.encrypted->enc_data->algorithm, safe_count)) return {};
      continue;
    }
    smkernel::test::Bags bags(PKCS12_unpack_p7data(safe));
    if (bags == nullptr || sk_PKCS12_SAFEBAG_num(bags.get()) != 1) return {};
    X509_ALGOR* alg = nullptr;
    X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(sk_PKCS12_SAFEBAG_value(bags.get(), 0))),
                  &alg, nullptr);
    PKCS7* repacked = alg != nullptr && smkernel::test::SetPbeCount(alg, key_count)
                          ? PKCS12_pack_p7data(bags.get())
                          : nullptr;
    if (repacked == nullptr) return {};
    PKCS7_free(safe);
    sk_PKCS7_set(unpacked.get(), i, repacked);
  }
  if (PKCS12_pack_authsafes(p12.get(), unpacked.get()) != 1) return {};
  return smkernel::test::EncodePfx(p12.get());
}

struct BudgetCase {
  const char* name;
  std::function<PfxBytes()> make;
  QUZO_RESULT expected;
  const char* shown;      // a text the trace must show
  const char* not_shown;  // a text it must not show: a step never reached
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class PfxBudgetTest : public ::testing::TestWithParam<BudgetCase> {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
};

TEST_P(PfxBudgetTest, OverTheBudgetIsRefusedBeforeTheDerivationThatWouldPassIt) {
  const BudgetCase& c = GetParam();
  const PfxBytes pfx = c.make();
  ASSERT_FALSE(pfx.empty());
  smkernel::test::FilePtr f = TempFileWith(pfx);
  ASSERT_NE(f, nullptr);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  smkernel::test::ClearTraceRecords();
  EXPECT_EQ(ParsePFXFile(f.get(), kPkiP12Password, &key, &cert, nullptr), c.expected);
  EXPECT_EQ(key != nullptr, c.expected == QUZO_OK);
  EXPECT_EQ(cert != nullptr, c.expected == QUZO_OK);
  EVP_PKEY_free(key);
  X509_free(cert);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find(c.shown), std::string::npos) << trace;
  if (c.not_shown != nullptr) {
    EXPECT_EQ(trace.find(c.not_shown), std::string::npos) << trace;
  }
}

const BudgetCase kBudgetCases[] = {
    // Encrypted safes each within the count bound, too many together; the
    // MAC is never computed.
    {"TwentySafesAtTheBound", [] { return RepeatedSafes(20, kBound); }, QUZO_E_FAIL, kBudgetReason, kMacStep},
    {"FourSafesAtTheBound", [] { return RepeatedSafes(4, kBound); }, QUZO_E_FAIL, kBudgetReason, kMacStep},
    // Three safes at 10^6, a key bag at 1 and the MAC: at 10^6 - 1 the file
    // costs the budget exactly and its (rewritten, so wrong) MAC is
    // computed; at 10^6 it is one unit over.
    {"AtTheBudget", [] { return Counts(3, kBound, 1, kBound - 1); }, QUZO_E_FAIL,
     "(ParsePFXFile -- PKCS12_verify_mac)\t\t--Failed", kBudgetReason},
    {"OneUnitOver", [] { return Counts(3, kBound, 1, kBound); }, QUZO_E_FAIL, kBudgetReason, kMacStep},
    // scrypt key bags: N·r·p charged 5/4 each, the MAC and the certificate
    // safe 2,048 each, so p = 24 at N = 16384, r = 8 fits and p = 25 does
    // not. The bag's bytes are noise: a derivation that runs shows as a
    // failed decryption.
    {"ScryptAtN16384R8P24Derives", [] { return BuildScryptPfx(16384, 8, 24, false); }, QUZO_E_BAD_ASN1,
     "(ParsePFXFile -- PKCS12_decrypt_skey)\t\t--Failed", kBudgetReason},
    {"ScryptAtN16384R8P25", [] { return BuildScryptPfx(16384, 8, 25, false); }, QUZO_E_FAIL, kBudgetReason,
     kMacStep},
    {"ScryptAtN16384R8P256", [] { return BuildScryptPfx(16384, 8, 256, false); }, QUZO_E_FAIL, kBudgetReason,
     kMacStep},
    {"ScryptAtN16384R8P4096", [] { return BuildScryptPfx(16384, 8, 4096, false); }, QUZO_E_FAIL,
     kBudgetReason, kMacStep},
    {"ScryptAtN2To20", [] { return BuildScryptPfx(uint64_t{1} << 20, 8, 1, false); }, QUZO_E_FAIL,
     kBudgetReason, kMacStep},
    // Factors whose product overflows 64 bits.
    {"ScryptHugeFactors",
     [] { return BuildScryptPfx(uint64_t{1} << 62, uint64_t{1} << 31, uint64_t{1} << 31, false); },
     QUZO_E_FAIL, kBudgetReason, kMacStep},
    {"ScryptZeroP", [] { return BuildScryptPfx(16384, 8, 0, false); }, QUZO_E_FAIL, kBudgetReason, kMacStep},
    // A small scrypt key bag the package encrypted reads.
    {"ScryptAtN1024R8P1Reads", [] { return BuildScryptPfx(1024, 8, 1, true); }, QUZO_OK, kRead,
     kBudgetReason},
};

INSTANTIATE_TEST_SUITE_P(Files, PfxBudgetTest, ::testing::ValuesIn(kBudgetCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PfxBudgetFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
};

// MAC 10^6, a safe of the chain at 10^6 and a safe holding the key bag at
// 10^6, the key bag at 10^6: exactly the budget, and the file reads. One more
// encrypted safe at a count of 1 puts the file one unit over only with the
// key bag, which shows once its safe is decrypted: the file is refused after
// the MAC and the three safes, before the key is derived.
TEST_F(PfxBudgetFileTest, OverOnlyByTheLastDerivationIsRefusedBeforeIt) {
  const std::vector<PfxSafe> at_budget = {{kBound, PfxCerts::kChain, 0}, {kBound, PfxCerts::kNone, kBound}};
  std::vector<PfxSafe> over = at_budget;
  over.insert(over.begin(), PfxSafe{1, PfxCerts::kNone, 0});
  for (const bool one_more : {false, true}) {
    SCOPED_TRACE(one_more ? "one more safe" : "at the budget");
    const PfxBytes pfx = BuildPfx(one_more ? over : at_budget, kBound);
    ASSERT_FALSE(pfx.empty());
    smkernel::test::FilePtr f = TempFileWith(pfx);
    X509* cert = nullptr;
    smkernel::test::ClearTraceRecords();
    g_calls = {};
    const QUZO_RESULT rc = ParsePFXFile(f.get(), kPkiP12Password, nullptr, &cert, nullptr);
    const UniquePtr<X509> owned(cert);
    const std::string trace = TraceText();
    EXPECT_EQ(Count(trace, kMacVerified), 1u) << trace;
    EXPECT_EQ(Count(trace, kSafeDecrypted), one_more ? 3u : 2u) << trace;
    if (one_more) {
      EXPECT_EQ(rc, QUZO_E_FAIL);
      EXPECT_EQ(cert, nullptr);
      const size_t refused = trace.find(std::string(kOverBudget) + "\t\t--Failed:(0x");
      ASSERT_NE(refused, std::string::npos) << trace;
      EXPECT_NE(trace.find(kBudgetReason, refused), std::string::npos) << trace;
      EXPECT_LT(trace.rfind(kSafeDecrypted), refused) << trace;
      EXPECT_EQ(trace.find(kKeyStep), std::string::npos) << trace;
      EXPECT_EQ(g_calls.decrypt_key, 0);
    } else {
      EXPECT_EQ(rc, QUZO_OK) << trace;
      ASSERT_NE(cert, nullptr);
      EXPECT_EQ(Der(cert), PkiBytes("rsa_ee.der"));
      EXPECT_EQ(g_calls.decrypt_key, 1);
    }
  }
}

// `openssl pkcs12 -export -iter 1000000` puts the MAC, the certificate safe
// and the key bag each at 10^6: such a file opens, modern and legacy.
TEST_F(PfxBudgetFileTest, FilesTheCommandLineWritesAtAMillionIterationsRead) {
  const smx::test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const char* legacy : {"", "-legacy"}) {
    SCOPED_TRACE(*legacy == '\0' ? "modern" : legacy);
    const std::string out = dir.File(std::string("iter") + legacy + ".p12");
    std::vector<std::string> args = {"pkcs12",    "-export",
                                     "-iter",     "1000000",
                                     "-inkey",    smx::test::PkiPath("rsa_ee.key.pem"),
                                     "-in",       smx::test::PkiPath("rsa_ee.pem"),
                                     "-certfile", smx::test::PkiPath("rsa_ca.pem"),
                                     "-passout",  std::string("pass:") + kPkiP12Password,
                                     "-out",      out};
    if (*legacy != '\0') args.push_back(legacy);
    std::string log;
    ASSERT_TRUE(smx::test::RunOpenssl(args, &log)) << log;
    const std::optional<PfxBytes> pfx = smx::test::ReadFileBytes(out);
    ASSERT_TRUE(pfx.has_value());
    smkernel::test::FilePtr f = TempFileWith(*pfx);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cas = nullptr;
    smkernel::test::ClearTraceRecords();
    ASSERT_EQ(ParsePFXFile(f.get(), kPkiP12Password, &key, &cert, &cas), QUZO_OK) << TraceText();
    const UniquePtr<EVP_PKEY> owned_key(key);
    const UniquePtr<X509> owned_cert(cert);
    const smkernel::X509Stack owned_cas(cas);
    EXPECT_EQ(Der(cert), PkiBytes("rsa_ee.der"));
    ASSERT_EQ(sk_X509_num(cas), 1);
    EXPECT_EQ(Der(sk_X509_value(cas, 0)), PkiBytes("rsa_ca.der"));
    const UniquePtr<EVP_PKEY> expected = smkernel::test::PkiRsaKey();
    EXPECT_EQ(EVP_PKEY_eq(key, expected.get()), 1);
  }
}

// A key bag under a small scrypt opens to the key the package encrypted.
TEST_F(PfxBudgetFileTest, ScryptKeyReadsToTheKey) {
  smkernel::test::FilePtr f = TempFileWith(BuildScryptPfx(1024, 8, 1, true));
  EVP_PKEY* key = nullptr;
  ASSERT_EQ(ParsePFXFile(f.get(), kPkiP12Password, &key, nullptr, nullptr), QUZO_OK);
  const UniquePtr<EVP_PKEY> owned(key);
  const UniquePtr<EVP_PKEY> expected = smkernel::test::PkiRsaKey();
  EXPECT_EQ(EVP_PKEY_eq(key, expected.get()), 1);
}

// smx::PKCS12_parse keeps the same budget: a file whose MAC verifies but
// whose scrypt key bag is over the budget, standard or SM-typed, is refused
// before any derivation, the MAC's included.
TEST_F(PfxBudgetFileTest, SmParseRefusesOverTheBudgetBeforeAnyDerivation) {
  const PfxBytes standard = BuildScryptPfx(16384, 8, 256, false);
  ASSERT_FALSE(standard.empty());
  for (const bool sm_typed : {false, true}) {
    SCOPED_TRACE(sm_typed ? "SM-typed" : "standard");
    const PfxBytes pfx = sm_typed ? smkernel::test::RetypeAuthSafe(standard) : standard;
    const unsigned char* p = pfx.data();
    const UniquePtr<PKCS12> p12(smx::d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
    ASSERT_NE(p12, nullptr);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    g_calls = {};
    EXPECT_EQ(smx::PKCS12_parse(p12.get(), kPkiP12Password, &key, &cert, nullptr), 0);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(g_calls.verify_mac, 0);
    EXPECT_EQ(g_calls.unpack_encrypted, 0);
    EXPECT_EQ(g_calls.decrypt_key, 0);
  }
}

// Each derivation runs once: the MAC, each encrypted safe, the key bag. The
// files' keys are two-prime RSA keys, read without the package's decoders.
struct OnceCase {
  const char* name;
  std::function<PfxBytes()> make;
  int encrypted_safes;
};

void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.name; }

class PfxOnceTest : public ::testing::TestWithParam<OnceCase> {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
};

TEST_P(PfxOnceTest, ParsePfxFileDerivesEachKeyOnce) {
  const OnceCase& c = GetParam();
  const PfxBytes pfx = c.make();
  ASSERT_FALSE(pfx.empty());
  smkernel::test::FilePtr f = TempFileWith(pfx);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  g_calls = {};
  ASSERT_EQ(ParsePFXFile(f.get(), kPkiP12Password, &key, &cert, &cas), QUZO_OK);
  const UniquePtr<EVP_PKEY> owned_key(key);
  const UniquePtr<X509> owned_cert(cert);
  const smkernel::X509Stack owned_cas(cas);
  EXPECT_EQ(g_calls.verify_mac, 1);
  EXPECT_EQ(g_calls.unpack_encrypted, c.encrypted_safes);
  EXPECT_EQ(g_calls.decrypt_key, 1);
  EXPECT_EQ(g_calls.decode_key, 0);
}

TEST_P(PfxOnceTest, SmParseDerivesEachKeyOnce) {
  const OnceCase& c = GetParam();
  const PfxBytes pfx = smkernel::test::RetypeAuthSafe(c.make());
  const unsigned char* p = pfx.data();
  const UniquePtr<PKCS12> p12(smx::d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  ASSERT_NE(p12, nullptr);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  g_calls = {};
  ASSERT_EQ(smx::PKCS12_parse(p12.get(), kPkiP12Password, &key, &cert, nullptr), 1);
  const UniquePtr<EVP_PKEY> owned_key(key);
  const UniquePtr<X509> owned_cert(cert);
  EXPECT_EQ(g_calls.verify_mac, 1);
  EXPECT_EQ(g_calls.unpack_encrypted, c.encrypted_safes);
  EXPECT_EQ(g_calls.decrypt_key, 1);
  EXPECT_EQ(g_calls.decode_key, 0);
}

const OnceCase kOnceCases[] = {
    {"CommandLineFile", [] { return PkiBytes("rsa_ee.p12"); }, 1},
    {"LegacyCommandLineFile", [] { return PkiBytes("rsa_ee_legacy.p12"); }, 1},
    // The key's safe typed sm-pkcs7-data, as SM-typed files carry it.
    {"SmTypedKeySafe", [] { return smkernel::test::RetypePlainSafes(PkiBytes("rsa_ee.p12")); }, 1},
    {"ThreeEncryptedSafes",
     [] {
       return BuildPfx(
           {{2048, PfxCerts::kChain, 0}, {2048, PfxCerts::kNone, 0}, {2048, PfxCerts::kNone, 2048}}, 2048);
     },
     3},
};

INSTANTIATE_TEST_SUITE_P(Files, PfxOnceTest, ::testing::ValuesIn(kOnceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What is read equals what the package's own PKCS12_parse reads from the
// same file, for every combination of outputs asked for: the key, the
// certificate matching it, the others in order, each with its key id and
// alias.
struct Outputs {
  UniquePtr<EVP_PKEY> key;
  UniquePtr<X509> cert;
  smkernel::X509Stack cas;
};

// The key id or alias a certificate carries; empty when it has none.
PfxBytes Aux(const unsigned char* (*get0)(X509*, int*), const X509* cert) {
  int len = 0;
  const unsigned char* data = get0(const_cast<X509*>(cert), &len);
  return data == nullptr ? PfxBytes() : PfxBytes(data, data + len);
}

const unsigned char* KeyId(X509* cert, int* len) { return X509_keyid_get0(cert, len); }
const unsigned char* Alias(X509* cert, int* len) { return X509_alias_get0(cert, len); }

void ExpectSameCert(const X509* got, const X509* want) {
  ASSERT_EQ(got != nullptr, want != nullptr);
  if (want == nullptr) return;
  EXPECT_EQ(Der(got), Der(want));
  EXPECT_EQ(Aux(KeyId, got), Aux(KeyId, want));
  EXPECT_EQ(Aux(Alias, got), Aux(Alias, want));
}

void ExpectSame(const Outputs& got, const Outputs& want) {
  ASSERT_EQ(got.key != nullptr, want.key != nullptr);
  if (want.key != nullptr) {
    EXPECT_EQ(EVP_PKEY_eq(got.key.get(), want.key.get()), 1);
  }
  ExpectSameCert(got.cert.get(), want.cert.get());
  ASSERT_EQ(got.cas != nullptr, want.cas != nullptr);
  if (want.cas == nullptr) return;
  ASSERT_EQ(sk_X509_num(got.cas.get()), sk_X509_num(want.cas.get()));
  for (int i = 0; i < sk_X509_num(want.cas.get()); ++i) {
    ExpectSameCert(sk_X509_value(got.cas.get(), i), sk_X509_value(want.cas.get(), i));
  }
}

// One parse with the outputs `asked` (key, certificate, CAs) given.
using Parse = std::function<int(PKCS12*, EVP_PKEY**, X509**, STACK_OF(X509)**)>;
Outputs ParseWith(const Parse& parse, const PfxBytes& pfx, const bool (&asked)[3], int* result) {
  UniquePtr<PKCS12> p12 = smkernel::test::DecodePfx(pfx);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  *result = p12 == nullptr ? -1
                           : parse(p12.get(), asked[0] ? &key : nullptr, asked[1] ? &cert : nullptr,
                                   asked[2] ? &cas : nullptr);
  return Outputs{UniquePtr<EVP_PKEY>(key), UniquePtr<X509>(cert), smkernel::X509Stack(cas)};
}

struct ParityCase {
  const char* name;
  std::function<PfxBytes()> make;
};

void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }

class PfxParityTest : public ::testing::TestWithParam<ParityCase> {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
};

TEST_P(PfxParityTest, ReadsWhatThePackageReads) {
  const PfxBytes pfx = GetParam().make();
  ASSERT_FALSE(pfx.empty());
  const Parse package = [](PKCS12* p12, EVP_PKEY** k, X509** c, STACK_OF(X509) * *ca) {
    return ::PKCS12_parse(p12, kPkiP12Password, k, c, ca);
  };
  const Parse ours = [](PKCS12* p12, EVP_PKEY** k, X509** c, STACK_OF(X509) * *ca) {
    return smx::PKCS12_parse(p12, kPkiP12Password, k, c, ca);
  };
  for (int mask = 0; mask < 8; ++mask) {
    const bool asked[3] = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0};
    SCOPED_TRACE("outputs asked: " + std::to_string(mask));
    int want_result = 0;
    int got_result = 0;
    const Outputs want = ParseWith(package, pfx, asked, &want_result);
    const Outputs got = ParseWith(ours, pfx, asked, &got_result);
    EXPECT_EQ(got_result, want_result);
    if (want_result == 1) ExpectSame(got, want);
  }
  // ParsePFXFile asks for all three; a file without a MAC it refuses.
  int want_result = 0;
  const Outputs want = ParseWith(package, pfx, {true, true, true}, &want_result);
  smkernel::test::FilePtr f = TempFileWith(pfx);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  const UniquePtr<PKCS12> p12 = smkernel::test::DecodePfx(pfx);
  const QUZO_RESULT rc = ParsePFXFile(f.get(), kPkiP12Password, &key, &cert, &cas);
  const Outputs got{UniquePtr<EVP_PKEY>(key), UniquePtr<X509>(cert), smkernel::X509Stack(cas)};
  if (PKCS12_mac_present(p12.get()) != 1) {
    EXPECT_EQ(rc, QUZO_E_FAIL);
    return;
  }
  ASSERT_EQ(rc, QUZO_OK);
  ExpectSame(got, want);
}

const ParityCase kParityCases[] = {
    {"CommandLine", [] { return PkiBytes("rsa_ee.p12"); }},
    {"CommandLineLegacy", [] { return PkiBytes("rsa_ee_legacy.p12"); }},
    {"CommandLineIter10k", [] { return PkiBytes("rsa_ee_iter10k.p12"); }},
    {"CommandLineNoCert", [] { return PkiBytes("rsa_ee_nocert.p12"); }},
    // Without a MAC, a password that is not empty reads nothing.
    {"CommandLineNoMac", [] { return PkiBytes("rsa_ee_nomac.p12"); }},
    // The key's certificate after the CAs: chosen by its key, not by place.
    {"EeCertificateLast",
     [] {
       return BuildPfx({{2048, PfxCerts::kChainEeLast, 0}, {0, PfxCerts::kNone, 2048}}, 2048);
     }},
    // Two key bags: the first in file order is the key.
    {"KeyInEncryptedSafeAndPlain",
     [] {
       return BuildPfx({{2048, PfxCerts::kChain, 2048}, {0, PfxCerts::kNone, 2048}}, 2048);
     }},
    {"CertificatesWithoutKey",
     [] {
       return BuildPfx({{2048, PfxCerts::kChain, 0}}, 2048);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, PfxParityTest, ::testing::ValuesIn(kParityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
