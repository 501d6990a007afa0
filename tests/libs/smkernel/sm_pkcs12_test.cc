// PKCS#12 files whose authenticated safes are typed sm-pkcs7-data
// (1.2.156.10197.6.1.4.2.1): made at test time by the openssl command line,
// re-typed with the package's generic ASN.1 functions (not our code), then
// read through smx::d2i_PKCS12 and smx::PKCS12_parse.
#include "libs/smkernel/SMPkcs12.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/provider.h"
#include "tests/crypto/sm/provider/sm2_test_support.h"

namespace smx {
namespace {

using test::Bytes;

// The same password exports the file, signs the new MAC in RetypeInner and is expected by every
// parse and MAC check.
constexpr char kPassword[] = "pfx-secret";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, which SetUp turns into a failed assertion.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ContentInfo ::= SEQUENCE { contentType, [0] content } with its type
// replaced by 1.2.156.10197.6.1.4.2.1, through the package's SEQUENCE OF ANY.
Bytes RetypeContentInfo(const Bytes& der) {
  const unsigned char* p = der.data();
  ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
  // Input that does not parse, or a sequence with no first element, gives an empty result, which
  // the callers pass on.
  if (seq == nullptr || sk_ASN1_TYPE_num(seq) < 1) return {};
  ASN1_TYPE* type = sk_ASN1_TYPE_value(seq, 0);
  // ASN1_TYPE_set frees the old contentType object and takes ownership of the new one; the [0]
  // content element is left as it was.
  ASN1_TYPE_set(type, V_ASN1_OBJECT, OBJ_txt2obj("1.2.156.10197.6.1.4.2.1", 1));
  unsigned char* out = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(seq, &out);
  // A failed encoding (len of 0 or less) yields an empty result rather than reading through a null
  // pointer.
  Bytes result(out, out + (len > 0 ? len : 0));
  OPENSSL_free(out);
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return result;
}

// The inner safes of data type re-typed, the authenticated safes packed
// again and given a new MAC by the package.
Bytes RetypeInner(const Bytes& pfx) {
  const unsigned char* p = pfx.data();
  // The stock parser is used here, so RetypeInner must run before RetypeOuter: once the outer type
  // is SM, the stock package cannot read the file.
  UniquePtr<PKCS12> p12(::d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  if (p12 == nullptr) return {};
  STACK_OF(PKCS7)* safes = ::PKCS12_unpack_authsafes(p12.get());
  if (safes == nullptr) return {};
  bool ok = true;
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes, i);
    // Only data-typed safes are re-typed; the encrypted safe stays as it is.
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_data) continue;
    unsigned char* der = nullptr;
    const int len = ::i2d_PKCS7(safe, &der);
    const Bytes retyped = RetypeContentInfo(Bytes(der, der + (len > 0 ? len : 0)));
    OPENSSL_free(der);
    const unsigned char* q = retyped.data();
    PKCS7* wire = ::d2i_PKCS7(nullptr, &q, static_cast<long>(retyped.size()));
    ok = ok && wire != nullptr;
    // A safe that no longer parses stops the loop; ok is false, so the whole function returns
    // empty.
    if (wire == nullptr) break;
    ::PKCS7_free(safe);
    // The old safe is freed before its slot is overwritten, since the stack owns its entries and
    // is freed at the end.
    sk_PKCS7_set(safes, i, wire);
  }
  // Repacking changes the bytes the MAC covers, so a new MAC is made with SHA-256 over 2048
  // iterations; the salt arguments are left to the package.
  ok = ok && ::PKCS12_pack_authsafes(p12.get(), safes) == 1 &&
       PKCS12_set_mac(p12.get(), kPassword, -1, nullptr, 0, 2048, EVP_sha256()) == 1;
  sk_PKCS7_pop_free(safes, ::PKCS7_free);
  unsigned char* out = nullptr;
  const int len = ok ? i2d_PKCS12(p12.get(), &out) : 0;
  Bytes result(out, out + (len > 0 ? len : 0));
  OPENSSL_free(out);
  return result;
}

// PFX ::= SEQUENCE { version, authSafe, macData }: authSafe re-typed.
Bytes RetypeOuter(const Bytes& pfx) {
  const unsigned char* p = pfx.data();
  ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(pfx.size()));
  if (seq == nullptr || sk_ASN1_TYPE_num(seq) < 2) return {};
  ASN1_TYPE* auth_safe = sk_ASN1_TYPE_value(seq, 1);
  // A SEQUENCE inside ASN1_TYPE is held as its full DER encoding, so these bytes can be parsed
  // again as a ContentInfo.
  const ASN1_STRING* old = auth_safe->value.sequence;
  const Bytes retyped =
      RetypeContentInfo(Bytes(ASN1_STRING_get0_data(old), ASN1_STRING_get0_data(old) + ASN1_STRING_length(old)));
  ASN1_STRING* replacement = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
  ASN1_STRING_set(replacement, retyped.data(), static_cast<int>(retyped.size()));
  // The macData element is copied unchanged; the test below still expects it to verify under the
  // password.
  ASN1_TYPE_set(auth_safe, V_ASN1_SEQUENCE, replacement);
  unsigned char* out = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(seq, &out);
  Bytes result(out, out + (len > 0 ? len : 0));
  OPENSSL_free(out);
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return result;
}

// outer_sm re-types the PFX's authSafe, and inner_sm re-types the data safes inside it; both may
// be set.
struct Case {
  const char* label;
  bool outer_sm;
  bool inner_sm;
};

class SmPkcs12Test : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The provider is preferred first, because the openssl commands below need SM2 and SM3.
    ASSERT_TRUE(PreferProvider());
    ASSERT_TRUE(dir_.Openssl("genpkey -algorithm SM2 -out key.pem"));
    ASSERT_TRUE(dir_.Openssl("req -new -x509 -key key.pem -sm3 -sigopt distid:1234567812345678 "
                             "-subj /CN=smx-pfx -days 1 -out cert.pem"));
    ASSERT_TRUE(dir_.Openssl(std::string("pkcs12 -export -inkey key.pem -in cert.pem -passout pass:") + kPassword +
                             " -out file.p12"));
    // The untouched export is kept so each test can apply its own re-typing to a fresh copy.
    original_ = ReadFile(dir_.Path("file.p12"));
    ASSERT_FALSE(original_.empty());
    // The certificate from the PEM file is the reference that the parsed certificate and key must
    // match.
    cert_.reset(test::ReadCertificate(dir_.Path("cert.pem")));
    ASSERT_NE(cert_, nullptr);
  }

  test::ScratchDir dir_;
  Bytes original_;
  UniquePtr<X509> cert_;
};

TEST_P(SmPkcs12Test, UnpacksAndItsMacVerifies) {
  const Case& c = GetParam();
  Bytes pfx = original_;
  // Inner before outer, for the reason given at RetypeInner.
  if (c.inner_sm) pfx = RetypeInner(pfx);
  if (c.outer_sm) pfx = RetypeOuter(pfx);
  ASSERT_FALSE(pfx.empty());
  const Bytes sm_oid = {0x06, 0x0a, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x06, 0x01, 0x04, 0x02, 0x01};
  // The byte sequence must appear somewhere in the file exactly when at least one re-typing ran,
  // so the standard case carries none of it.
  EXPECT_EQ(std::search(pfx.begin(), pfx.end(), sm_oid.begin(), sm_oid.end()) != pfx.end(),
            c.outer_sm || c.inner_sm);

  const unsigned char* p = pfx.data();
  UniquePtr<PKCS12> p12(smx::d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  ASSERT_NE(p12, nullptr);
  // The parser must consume the whole input, not stop early.
  EXPECT_EQ(p, pfx.data() + pfx.size());
  EXPECT_EQ(PKCS12_verify_mac(p12.get(), kPassword, -1), 1);
  EXPECT_NE(PKCS12_verify_mac(p12.get(), "wrong", -1), 1);
  STACK_OF(PKCS7)* safes = smx::PKCS12_unpack_authsafes(p12.get());
  ASSERT_NE(safes, nullptr);
  // Safes read through the SM-aware unpack must report only data or encrypted types, so SM-typed
  // safes come back as plain data.
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    const int nid = OBJ_obj2nid(sk_PKCS7_value(safes, i)->type);
    EXPECT_TRUE(nid == NID_pkcs7_data || nid == NID_pkcs7_encrypted) << nid;
  }
  sk_PKCS7_pop_free(safes, ::PKCS7_free);

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  ASSERT_EQ(smx::PKCS12_parse(p12.get(), kPassword, &key, &cert, &ca), 1);
  UniquePtr<EVP_PKEY> key_owned(key);
  UniquePtr<X509> cert_owned(cert);
  // Extra certificates are not checked; the stack is freed at once.
  sk_X509_pop_free(ca, X509_free);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(cert, nullptr);
  // The parsed certificate must equal the generated one, and the key must match its public key.
  EXPECT_EQ(X509_cmp(cert, cert_.get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(key, X509_get0_pubkey(cert_.get())), 1);

  // The package alone cannot read an SM-typed file: it refuses it, or
  // (inner safes) skips the SM-typed safe and loses the key in it.
  if (c.outer_sm || c.inner_sm) {
    const unsigned char* q = pfx.data();
    UniquePtr<PKCS12> stock(::d2i_PKCS12(nullptr, &q, static_cast<long>(pfx.size())));
    EVP_PKEY* stock_key = nullptr;
    X509* stock_cert = nullptr;
    // Any of three outcomes shows the stock path fails: no parse, a failed PKCS12_parse, or a
    // parse that yields no key.
    EXPECT_TRUE(stock == nullptr ||
                ::PKCS12_parse(stock.get(), kPassword, &stock_key, &stock_cert, nullptr) != 1 ||
                stock_key == nullptr);
    EVP_PKEY_free(stock_key);
    X509_free(stock_cert);
  }
  // Errors left by the expected failures are cleared, so they cannot show up in later tests.
  ERR_clear_error();
}

TEST_P(SmPkcs12Test, WrongPasswordIsRefused) {
  const Case& c = GetParam();
  Bytes pfx = original_;
  if (c.inner_sm) pfx = RetypeInner(pfx);
  if (c.outer_sm) pfx = RetypeOuter(pfx);
  const unsigned char* p = pfx.data();
  UniquePtr<PKCS12> p12(smx::d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  ASSERT_NE(p12, nullptr);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  EXPECT_NE(smx::PKCS12_parse(p12.get(), "wrong", &key, &cert, nullptr), 1);
  // A refused parse must leave the key pointer null.
  EXPECT_EQ(key, nullptr);
  EVP_PKEY_free(key);
  X509_free(cert);
  ERR_clear_error();
}

// The four cases cover each combination of outer and inner re-typing.
const Case kCases[] = {
    {"standard", false, false},
    {"outer_sm_data", true, false},
    {"inner_sm_data", false, true},
    {"both_sm_data", true, true},
};

// Each instance is named by its label, e.g.
// Cases/SmPkcs12Test.UnpacksAndItsMacVerifies/both_sm_data.
INSTANTIATE_TEST_SUITE_P(Cases, SmPkcs12Test, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace smx
