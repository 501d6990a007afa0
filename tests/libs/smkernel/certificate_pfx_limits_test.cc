// ParsePFXFile and the iteration counts of a PKCS#12 file (RFC 7292 §4 and
// §B, RFC 8018): counts up to 1,000,000 are read, larger ones are refused
// before any MAC or key is derived from them. The files come from the
// openssl command line (tests/support/pki); their counts are rewritten here
// with the package's own PKCS#12 and ASN.1 functions, which leaves the MAC
// wrong unless it is computed again. A refusal shows in its trace line; a
// count that is admitted reaches the MAC check (or the parse) instead.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/SMKernel.h"
#include "libs/smkernel/SMPkcs12.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/pfx_test_files.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/free_with.h"
#include "tests/support/pki_fixtures.h"

namespace {

using smkernel::test::TempFileWith;
using smx::UniquePtr;
using smx::test::kPkiP12Password;
using smx::test::PkiBytes;
using File = smkernel::test::FilePtr;
using Bytes = std::vector<uint8_t>;
using smkernel::test::Bags;
using smkernel::test::RetypeAuthSafe;
using smkernel::test::Safes;
using smkernel::test::SetPbeCount;
using smkernel::test::TraceText;

constexpr int64_t kBound = 1000000;
constexpr char kMacRefused[] = "Reason:nMacIterations > 1000000";
constexpr char kPbeRefused[] = "Reason:nPbeIterations > 1000000";
constexpr char kMacWrong[] = "(ParsePFXFile -- PKCS12_verify_mac)";

UniquePtr<PKCS12> Decode(const Bytes& der) { return smkernel::test::DecodePfx(der); }
Bytes Encode(PKCS12* p12) { return smkernel::test::EncodePfx(p12); }

bool SetKeyBagCounts(STACK_OF(PKCS12_SAFEBAG) * bags, int64_t count) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
    X509_ALGOR* alg = nullptr;
    X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &alg, nullptr);
    if (alg == nullptr || !SetPbeCount(alg, count)) return false;
  }
  return true;
}

// What to rewrite in a file.
enum class Target {
  kMac,           // the MAC's count
  kKeyBag,        // the shrouded key bag's count (in a plain safe)
  kCertSafe,      // the encrypted safe's count
  kKeyBagInSafe,  // the key bag moved into the encrypted safe with this
                  // count, the safe encrypted again and the MAC computed
                  // again (both at 2048): only the bag is over
};

// The MAC's count, rewritten in place.
bool SetMacCount(PKCS12* p12, int64_t count) {
  const ASN1_INTEGER* iter = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12);
  return iter != nullptr && ASN1_INTEGER_set_int64(const_cast<ASN1_INTEGER*>(iter), count) == 1;
}

bool RewriteSafes(PKCS12* p12, Target target, int64_t count) {
  Safes safes(PKCS12_unpack_authsafes(p12));
  if (safes == nullptr) return false;
  Bags key_bags;
  int encrypted = -1;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    if (OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted) {
      encrypted = i;
      if (target == Target::kCertSafe && !SetPbeCount(safe->d.encrypted->enc_data->algorithm, count))
        return false;
      continue;
    }
    Bags bags(PKCS12_unpack_p7data(safe));
    if (bags == nullptr || !SetKeyBagCounts(bags.get(), count)) return false;
    if (target == Target::kKeyBagInSafe) {
      key_bags = std::move(bags);
      continue;
    }
    PKCS7* repacked = PKCS12_pack_p7data(bags.get());
    if (repacked == nullptr) return false;
    PKCS7_free(safe);
    sk_PKCS7_set(safes.get(), i, repacked);
  }
  if (target == Target::kKeyBagInSafe) {
    if (encrypted < 0 || key_bags == nullptr) return false;
    PKCS7* old_safe = sk_PKCS7_value(safes.get(), encrypted);
    Bags certs(PKCS12_unpack_p7encdata(old_safe, kPkiP12Password, -1));
    if (certs == nullptr) return false;
    while (sk_PKCS12_SAFEBAG_num(key_bags.get()) > 0)
      sk_PKCS12_SAFEBAG_push(certs.get(), sk_PKCS12_SAFEBAG_shift(key_bags.get()));
    PKCS7* safe = PKCS12_pack_p7encdata(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kPkiP12Password, -1, nullptr,
                                        0, 2048, certs.get());
    if (safe == nullptr) return false;
    // Only the encrypted safe is kept.
    Safes one(sk_PKCS7_new_null());
    if (one == nullptr || sk_PKCS7_push(one.get(), safe) <= 0) {
      PKCS7_free(safe);
      return false;
    }
    safes = std::move(one);
  }
  if (PKCS12_pack_authsafes(p12, safes.get()) != 1) return false;
  if (target == Target::kKeyBagInSafe) {
    return PKCS12_set_mac(p12, kPkiP12Password, -1, nullptr, 0, 2048, EVP_sha256()) == 1;
  }
  return true;
}

// `file` of the test PKI with the count of `target` set to `count`.
Bytes Rewritten(const char* file, Target target, int64_t count) {
  UniquePtr<PKCS12> p12 = Decode(PkiBytes(file));
  if (p12 == nullptr) return {};
  const bool ok =
      target == Target::kMac ? SetMacCount(p12.get(), count) : RewriteSafes(p12.get(), target, count);
  return ok ? Encode(p12.get()) : Bytes();
}

struct CountCase {
  const char* name;
  const char* file;
  Target target;
  int64_t count;
  bool sm_typed;
  QUZO_RESULT expected;
  const char* line;  // a text the trace must show
};

// Failure messages name the case.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class PfxCountTest : public ::testing::TestWithParam<CountCase> {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
};

TEST_P(PfxCountTest, RefusedAboveTheBoundBeforeAnyDerivation) {
  const CountCase& c = GetParam();
  Bytes pfx = Rewritten(c.file, c.target, c.count);
  if (c.sm_typed) pfx = RetypeAuthSafe(pfx);
  ASSERT_FALSE(pfx.empty());
  File f = TempFileWith(pfx);
  ASSERT_NE(f, nullptr);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  smkernel::test::ClearTraceRecords();
  EXPECT_EQ(ParsePFXFile(f.get(), kPkiP12Password, &key, &cert, nullptr), c.expected);
  // Both or neither handed out.
  EXPECT_EQ(key != nullptr, c.expected == QUZO_OK);
  EXPECT_EQ(cert != nullptr, c.expected == QUZO_OK);
  EVP_PKEY_free(key);
  X509_free(cert);
  EXPECT_NE(TraceText().find(c.line), std::string::npos) << TraceText();
}

const CountCase kCountCases[] = {
    // The MAC's count: SHA-256, SHA-1 (legacy) and SHA-512 MACs.
    {"MacAtBoundIsAdmitted", "rsa_ee.p12", Target::kMac, kBound, false, QUZO_E_FAIL, kMacWrong},
    {"MacJustOver", "rsa_ee.p12", Target::kMac, kBound + 1, false, QUZO_E_FAIL, kMacRefused},
    {"MacTenMillion", "rsa_ee.p12", Target::kMac, 10000000, false, QUZO_E_FAIL, kMacRefused},
    {"MacHundredMillion", "rsa_ee.p12", Target::kMac, 100000000, false, QUZO_E_FAIL, kMacRefused},
    {"MacLargestInt", "rsa_ee.p12", Target::kMac, INT32_MAX, false, QUZO_E_FAIL, kMacRefused},
    {"MacBeyondInt", "rsa_ee.p12", Target::kMac, int64_t{1} << 40, false, QUZO_E_FAIL, kMacRefused},
    {"MacZero", "rsa_ee.p12", Target::kMac, 0, false, QUZO_E_FAIL, kMacRefused},
    {"MacNegative", "rsa_ee.p12", Target::kMac, -2048, false, QUZO_E_FAIL, kMacRefused},
    {"LegacyMacHundredMillion", "rsa_ee_legacy.p12", Target::kMac, 100000000, false, QUZO_E_FAIL,
     kMacRefused},
    {"Sha512MacJustOver", "rsa_ee_iter10k.p12", Target::kMac, kBound + 1, false, QUZO_E_FAIL, kMacRefused},
    // SM-typed files take another road to the MAC; the count is checked first.
    {"SmTypedMacHundredMillion", "rsa_ee.p12", Target::kMac, 100000000, true, QUZO_E_FAIL, kMacRefused},
    // Encryption counts: PBES2/PBKDF2 and PKCS#12 PBE, key bag and safe.
    {"KeyBagAtBoundIsAdmitted", "rsa_ee.p12", Target::kKeyBag, kBound, false, QUZO_E_FAIL, kMacWrong},
    {"KeyBagJustOver", "rsa_ee.p12", Target::kKeyBag, kBound + 1, false, QUZO_E_FAIL, kPbeRefused},
    {"CertSafeJustOver", "rsa_ee.p12", Target::kCertSafe, kBound + 1, false, QUZO_E_FAIL, kPbeRefused},
    {"LegacyKeyBagJustOver", "rsa_ee_legacy.p12", Target::kKeyBag, kBound + 1, false, QUZO_E_FAIL,
     kPbeRefused},
    {"LegacyCertSafeHundredMillion", "rsa_ee_legacy.p12", Target::kCertSafe, 100000000, false, QUZO_E_FAIL,
     kPbeRefused},
    {"SmTypedKeyBagJustOver", "rsa_ee.p12", Target::kKeyBag, kBound + 1, true, QUZO_E_FAIL, kPbeRefused},
    // A key bag inside the encrypted safe shows its count once the MAC has
    // verified; the file is otherwise sound (2048 is the count it was
    // encrypted with, so it reads).
    {"KeyBagInSafeJustOver", "rsa_ee.p12", Target::kKeyBagInSafe, kBound + 1, false, QUZO_E_FAIL,
     kPbeRefused},
    {"KeyBagInSafeWithinReads", "rsa_ee.p12", Target::kKeyBagInSafe, 2048, false, QUZO_OK,
     "(ParsePFXFile -- Read key and certificates)"},
};

INSTANTIATE_TEST_SUITE_P(Files, PfxCountTest, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The SM-typed reader, called by itself, refuses too: here the MAC is
// computed again at 1,000,001 by the package, so the file is sound, and the
// package's own parse reads it.
TEST(PfxCountFileTest, SmTypedParseRefusesAValidMacOverTheBound) {
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  UniquePtr<PKCS12> p12 = Decode(PkiBytes("rsa_ee.p12"));
  ASSERT_NE(p12, nullptr);
  ASSERT_EQ(PKCS12_set_mac(p12.get(), kPkiP12Password, -1, nullptr, 0, kBound + 1, EVP_sha256()), 1);
  const Bytes sound = Encode(p12.get());
  {
    EVP_PKEY* key = nullptr;
    UniquePtr<PKCS12> stock = Decode(sound);
    ASSERT_EQ(PKCS12_parse(stock.get(), kPkiP12Password, &key, nullptr, nullptr), 1);
    EVP_PKEY_free(key);
  }
  const Bytes sm_typed = RetypeAuthSafe(sound);
  const unsigned char* p = sm_typed.data();
  UniquePtr<PKCS12> retyped(smx::d2i_PKCS12(nullptr, &p, static_cast<long>(sm_typed.size())));
  ASSERT_NE(retyped, nullptr);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  EXPECT_EQ(smx::PKCS12_parse(retyped.get(), kPkiP12Password, &key, &cert, nullptr), 0);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(cert, nullptr);
  File f = TempFileWith(sm_typed);
  ASSERT_NE(f, nullptr);
  smkernel::test::ClearTraceRecords();
  EXPECT_EQ(ParsePFXFile(f.get(), kPkiP12Password, nullptr, nullptr, nullptr), QUZO_E_FAIL);
  EXPECT_NE(TraceText().find(kMacRefused), std::string::npos) << TraceText();
}

// A file as Java's keytool writes it (counts of 10,000) reads whole.
TEST(PfxCountFileTest, RealCountsRead) {
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  for (const char* file : {"rsa_ee.p12", "rsa_ee_legacy.p12", "rsa_ee_iter10k.p12"}) {
    File f = TempFileWith(PkiBytes(file));
    ASSERT_NE(f, nullptr);
    X509* raw = nullptr;
    ASSERT_EQ(ParsePFXFile(f.get(), kPkiP12Password, nullptr, &raw, nullptr), QUZO_OK) << file;
    const UniquePtr<X509> cert(raw);
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert.get(), &der);
    const Bytes got(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    EXPECT_EQ(got, PkiBytes("rsa_ee.der")) << file;
  }
}

}  // namespace
