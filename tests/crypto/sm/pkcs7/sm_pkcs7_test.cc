// The SM PKCS#7 content types through the package's own PKCS#7 functions:
// objects built with the library's signing calls through our wrappers, SM2
// signer infos signed through the provider, certificates made at test time
// by the openssl command line.
#include "crypto/sm/pkcs7/sm_pkcs7.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/provider/provider.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "tests/crypto/sm/provider/sm2_test_support.h"

namespace smx {
namespace {

using test::Bytes;

struct SmPkcs7Deleter {
  void operator()(PKCS7* p7) const { smx::PKCS7_free(p7); }
};
using SmPkcs7 = std::unique_ptr<PKCS7, SmPkcs7Deleter>;

// DER of the OIDs 1.2.156.10197.6.1.4.2.2 and .1 (tag, length, content).
const Bytes kSignedOid = {0x06, 0x0a, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x06, 0x01, 0x04, 0x02, 0x02};
const Bytes kDataOid = {0x06, 0x0a, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x06, 0x01, 0x04, 0x02, 0x01};
// DER of 1.2.840.113549.1.7.1 and .2 (RFC 2315 §14).
const Bytes kStdDataOid = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
const Bytes kStdSignedOid = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

Bytes Encode(const PKCS7* p7) {
  unsigned char* der = nullptr;
  const int len = smx::i2d_PKCS7(p7, &der);
  Bytes out(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  return out;
}

class SmPkcs7Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PreferProvider());
    ASSERT_TRUE(dir_.Openssl("genpkey -algorithm SM2 -out key.pem"));
    ASSERT_TRUE(
        dir_.Openssl("req -new -x509 -key key.pem -sm3 -sigopt distid:1234567812345678 "
                     "-subj /CN=smx-signer -days 1 -out cert.pem"));
    cert_.reset(test::ReadCertificate(dir_.Path("cert.pem")));
    ASSERT_NE(cert_, nullptr);
    FILE* f = std::fopen(dir_.Path("key.pem").c_str(), "r");
    ASSERT_NE(f, nullptr);
    key_.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    ASSERT_NE(key_, nullptr);
  }

  // A 930 object with one SM2 signer over a 928 content, built with the
  // library's signing calls.
  SmPkcs7 MakeSigned(bool detached, bool signed_attributes) {
    SmPkcs7 p7(PKCS7_new());
    EXPECT_EQ(smx::PKCS7_set_type(p7.get(), NID_SM_pkcs7_signed), 1);
    PKCS7_SIGNER_INFO* si = smx::PKCS7_add_sm2_signer(p7.get(), cert_.get(), key_.get(), EVP_sm3());
    EXPECT_NE(si, nullptr);
    if (si != nullptr && signed_attributes) {
      EXPECT_EQ(
          PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT, ::OBJ_nid2obj(NID_pkcs7_data)),
          1);
    }
    EXPECT_EQ(PKCS7_add_certificate(p7.get(), cert_.get()), 1);
    EXPECT_EQ(smx::PKCS7_content_new(p7.get(), NID_SM_pkcs7_data), 1);
    if (detached) {
      EXPECT_EQ(PKCS7_set_detached(p7.get(), 1), 1);
    }
    BIO* bio = PKCS7_dataInit(p7.get(), nullptr);
    EXPECT_NE(bio, nullptr);
    if (bio == nullptr) return nullptr;
    EXPECT_EQ(BIO_write(bio, kContent.data(), static_cast<int>(kContent.size())),
              static_cast<int>(kContent.size()));
    const uint64_t before = provider::Sm2SignatureCount();
    EXPECT_EQ(smx::PKCS7_dataFinal(p7.get(), bio), 1);
    EXPECT_GT(provider::Sm2SignatureCount(), before) << "the signer info was not signed by our code";
    BIO_free_all(bio);
    return p7;
  }

  const std::string kContent = "content signed in an SM PKCS#7 object";
  test::ScratchDir dir_;
  UniquePtr<X509> cert_;
  UniquePtr<EVP_PKEY> key_;
};

struct Case {
  const char* label;
  bool detached;
  bool signed_attributes;
};

// The package's own SM2 and SM3 (provider "default") check a signer info's
// signature: a plain SM2 signature, without Z, of SM3 over the content or,
// with signed attributes, over their DER (RFC 2315 §9.3).
bool PackageVerifiesSignerInfo(PKCS7_SIGNER_INFO* si, EVP_PKEY* key, const std::string& content) {
  Bytes signed_bytes(content.begin(), content.end());
  if (sk_X509_ATTRIBUTE_num(si->auth_attr) > 0) {
    unsigned char* der = nullptr;
    const int len =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &der, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    signed_bytes.assign(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
  }
  UniquePtr<EVP_MD> sm3(EVP_MD_fetch(nullptr, "SM3", "provider=default"));
  unsigned char digest[32];
  unsigned int digest_len = 0;
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, "provider=default"));
  return sm3 != nullptr &&
         EVP_Digest(signed_bytes.data(), signed_bytes.size(), digest, &digest_len, sm3.get(), nullptr) == 1 &&
         ctx != nullptr && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_verify(ctx.get(), ASN1_STRING_get0_data(si->enc_digest), ASN1_STRING_length(si->enc_digest),
                         digest, digest_len) == 1;
}

class SmPkcs7SignedTest : public SmPkcs7Test, public ::testing::WithParamInterface<Case> {};

TEST_P(SmPkcs7SignedTest, EncodesVerifiesAndRoundTrips) {
  const bool detached = GetParam().detached;
  SmPkcs7 made = MakeSigned(detached, GetParam().signed_attributes);
  ASSERT_NE(made, nullptr);
  const Bytes der = Encode(made.get());
  ASSERT_FALSE(der.empty());
  // ContentInfo { 1.2.156.10197.6.1.4.2.2, ... } with inner type .1.
  EXPECT_TRUE(std::equal(kSignedOid.begin(), kSignedOid.end(), der.begin() + 4)) << "outer type";
  EXPECT_TRUE(Contains(der, kDataOid));
  const Bytes content(kContent.begin(), kContent.end());
  // Detached: the inner 928 content has no octets in the encoding.
  EXPECT_EQ(Contains(der, content), !detached);

  const unsigned char* p = der.data();
  SmPkcs7 decoded(smx::d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(smx::PKCS7_type_nid(decoded.get()), NID_SM_pkcs7_signed);
  EXPECT_EQ(Encode(decoded.get()), der) << "decode then encode changed the bytes";

  // The package's own functions on the normalised object.
  UniquePtr<BIO> content_bio(detached ? BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size()))
                                      : nullptr);
  UniquePtr<BIO> out(BIO_new(BIO_s_mem()));
  const uint64_t before = provider::Sm2SignatureCount();
  EXPECT_EQ(PKCS7_verify(decoded.get(), nullptr, nullptr, content_bio.get(), out.get(), PKCS7_NOVERIFY), 1);
  EXPECT_GT(provider::Sm2SignatureCount(), before);
  STACK_OF(X509)* signers = PKCS7_get0_signers(decoded.get(), nullptr, 0);
  ASSERT_NE(signers, nullptr);
  ASSERT_EQ(sk_X509_num(signers), 1);
  EXPECT_EQ(X509_cmp(sk_X509_value(signers, 0), cert_.get()), 0);
  sk_X509_free(signers);
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(decoded.get());
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(infos), 1);
  X509_ALGOR* sig_alg = nullptr;
  PKCS7_SIGNER_INFO_get0_algs(sk_PKCS7_SIGNER_INFO_value(infos, 0), nullptr, nullptr, &sig_alg);
  char oid[64];
  OBJ_obj2txt(oid, sizeof(oid), sig_alg->algorithm, 1);
  EXPECT_STREQ(oid, "1.2.156.10197.1.301.1");
  const void* param = nullptr;
  int param_type = 0;
  X509_ALGOR_get0(nullptr, &param_type, &param, sig_alg);
  EXPECT_EQ(param_type, V_ASN1_UNDEF);
  EXPECT_TRUE(PackageVerifiesSignerInfo(sk_PKCS7_SIGNER_INFO_value(infos, 0), key_.get(), kContent));

  // A changed content no longer verifies.
  if (detached) {
    std::string other = kContent;
    other[0] ^= 1;
    UniquePtr<BIO> other_bio(BIO_new_mem_buf(other.data(), static_cast<int>(other.size())));
    EXPECT_NE(PKCS7_verify(decoded.get(), nullptr, nullptr, other_bio.get(), nullptr, PKCS7_NOVERIFY), 1);
  }
  ERR_clear_error();
}

const Case kCases[] = {
    {"attached", false, false},
    {"detached", true, false},
    {"attached_signed_attributes", false, true},
    {"detached_signed_attributes", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmPkcs7SignedTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmPkcs7Test, DataObjectHasNoSignerInfo) {
  SmPkcs7 p7(PKCS7_new());
  ASSERT_EQ(smx::PKCS7_set_type(p7.get(), NID_SM_pkcs7_data), 1);
  EXPECT_EQ(PKCS7_get_signer_info(p7.get()), nullptr);
  const Bytes der = Encode(p7.get());
  EXPECT_TRUE(std::equal(kDataOid.begin(), kDataOid.end(), der.begin() + 2));
  const unsigned char* p = der.data();
  SmPkcs7 decoded(smx::d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(smx::PKCS7_type_nid(decoded.get()), NID_SM_pkcs7_data);
  EXPECT_EQ(PKCS7_get_signer_info(decoded.get()), nullptr);
  EXPECT_EQ(Encode(decoded.get()), der);
  ERR_clear_error();
}

// A standard object is written as its standard type, whatever SM object
// lived before it at the same address and however that one went: freed by
// the package's own calls (PKCS7_set_content frees the inner content it
// replaces, PKCS7_free an object decoded here).
struct FreedBy {
  const char* label;
  // Makes an object with an SM content, somewhere, and frees it with the
  // package's calls; returns what must stay (the object that held it).
  std::function<SmPkcs7(const Bytes& sm_der)> make_and_free;
};

// The package's PKCS7_set_content puts a new standard data object in place
// of the inner content of `outer`, freeing the one there with its own free.
void StockReplaceInner(PKCS7* outer) {
  PKCS7* replacement = PKCS7_new();
  ASSERT_EQ(::PKCS7_set_type(replacement, NID_pkcs7_data), 1);
  ASSERT_EQ(::PKCS7_set_content(outer, replacement), 1);
}

SmPkcs7 StockReplacesBuiltInner(const Bytes&) {
  SmPkcs7 outer(PKCS7_new());
  EXPECT_EQ(smx::PKCS7_set_type(outer.get(), NID_SM_pkcs7_signed), 1);
  EXPECT_EQ(smx::PKCS7_content_new(outer.get(), NID_SM_pkcs7_data), 1);
  StockReplaceInner(outer.get());
  return outer;
}

SmPkcs7 StockFreesDecoded(const Bytes& sm_der) {
  const unsigned char* p = sm_der.data();
  PKCS7* decoded = smx::d2i_PKCS7(nullptr, &p, static_cast<long>(sm_der.size()));
  EXPECT_NE(decoded, nullptr);
  ::PKCS7_free(decoded);
  return nullptr;
}

SmPkcs7 StockReplacesDecodedInner(const Bytes& sm_der) {
  const unsigned char* p = sm_der.data();
  SmPkcs7 decoded(smx::d2i_PKCS7(nullptr, &p, static_cast<long>(sm_der.size())));
  EXPECT_NE(decoded, nullptr);
  if (decoded != nullptr) StockReplaceInner(decoded.get());
  return decoded;
}

void PrintTo(const FreedBy& c, std::ostream* os) { *os << c.label; }

class SmPkcs7FreedTest : public SmPkcs7Test, public ::testing::WithParamInterface<FreedBy> {};

TEST_P(SmPkcs7FreedTest, LaterStandardObjectsAreWrittenStandard) {
  SmPkcs7 made = MakeSigned(false, false);
  ASSERT_NE(made, nullptr);
  const Bytes sm_der = Encode(made.get());
  made.reset();
  // The allocator hands freed addresses out again; repeat so that a reuse
  // happens.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const SmPkcs7 kept = GetParam().make_and_free(sm_der);
    PKCS7* data = PKCS7_new();
    ASSERT_EQ(::PKCS7_set_type(data, NID_pkcs7_data), 1);
    SmPkcs7 fresh(PKCS7_new());
    ASSERT_EQ(::PKCS7_set_type(fresh.get(), NID_pkcs7_signed), 1);
    ASSERT_EQ(::PKCS7_set_content(fresh.get(), data), 1);
    EXPECT_EQ(smx::PKCS7_type_nid(fresh.get()), NID_pkcs7_signed);
    EXPECT_EQ(smx::PKCS7_type_nid(data), NID_pkcs7_data);
    const Bytes der = Encode(fresh.get());
    ASSERT_FALSE(der.empty());
    EXPECT_TRUE(std::equal(kStdSignedOid.begin(), kStdSignedOid.end(), der.begin() + 2)) << "outer type";
    EXPECT_TRUE(Contains(der, kStdDataOid));
    EXPECT_FALSE(Contains(der, kDataOid)) << "written with the SM data type";
    EXPECT_FALSE(Contains(der, kSignedOid)) << "written with the SM signed type";
    if (kept != nullptr) {
      // The object whose inner content was replaced keeps its own type; its
      // new inner content is data.
      const Bytes kept_der = Encode(kept.get());
      EXPECT_TRUE(Contains(kept_der, kSignedOid));
      EXPECT_FALSE(Contains(kept_der, kStdSignedOid));
      EXPECT_TRUE(Contains(kept_der, kStdDataOid));
      EXPECT_FALSE(Contains(kept_der, kDataOid));
    }
  }
  ERR_clear_error();
}

const FreedBy kFreedBy[] = {
    {"set_content_on_built", StockReplacesBuiltInner},
    {"free_of_decoded", StockFreesDecoded},
    {"set_content_on_decoded", StockReplacesDecodedInner},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmPkcs7FreedTest, ::testing::ValuesIn(kFreedBy),
                         [](const auto& info) { return std::string(info.param.label); });

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes MemContents(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return Bytes(data, data + (len > 0 ? len : 0));
}

// The writers of BIOs, PEM and streams keep the SM types: checked with
// `openssl asn1parse` (the outer and inner types, indefinite lengths when
// streamed), then read back by our decoder, verified, and read by the
// kernel's tree engine and PKCS#7 reader.
struct Writer {
  const char* label;
  bool pem;
  bool streamed;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.label; }

class SmPkcs7WriterTest : public SmPkcs7Test, public ::testing::WithParamInterface<Writer> {};

TEST_P(SmPkcs7WriterTest, KeepsTheSmTypes) {
  const Writer& w = GetParam();
  UniquePtr<BIO> out(BIO_new(BIO_s_mem()));
  SmPkcs7 p7;
  if (w.streamed) {
    // Built, then signed while it is written: the content passes through.
    p7.reset(PKCS7_new());
    ASSERT_EQ(smx::PKCS7_set_type(p7.get(), NID_SM_pkcs7_signed), 1);
    ASSERT_NE(smx::PKCS7_add_sm2_signer(p7.get(), cert_.get(), key_.get(), EVP_sm3()), nullptr);
    ASSERT_EQ(PKCS7_add_certificate(p7.get(), cert_.get()), 1);
    ASSERT_EQ(smx::PKCS7_content_new(p7.get(), NID_SM_pkcs7_data), 1);
    UniquePtr<BIO> in(BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size())));
    ASSERT_EQ(smx::i2d_PKCS7_bio_stream(out.get(), p7.get(), in.get(), PKCS7_STREAM), 1);
  } else {
    p7 = MakeSigned(false, true);
    ASSERT_NE(p7, nullptr);
    ASSERT_EQ(w.pem ? smx::PEM_write_bio_PKCS7(out.get(), p7.get()) : smx::i2d_PKCS7_bio(out.get(), p7.get()),
              1);
  }
  const Bytes written = MemContents(out.get());
  ASSERT_FALSE(written.empty());

  WriteBytes(dir_.Path("written"), written);
  WriteBytes(dir_.Path("openssl.log"), {});
  ASSERT_TRUE(dir_.Openssl(std::string("asn1parse -inform ") + (w.pem ? "PEM" : "DER") + " -in written"));
  const std::string parsed = ReadText(dir_.Path("openssl.log"));
  // The first OBJECT is the outer type; the inner one follows the digest
  // algorithms.
  const size_t outer = parsed.find("OBJECT");
  ASSERT_NE(outer, std::string::npos) << parsed;
  const std::string outer_line = parsed.substr(outer, parsed.find('\n', outer) - outer);
  EXPECT_NE(outer_line.find(":1.2.156.10197.6.1.4.2.2"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find(":1.2.156.10197.6.1.4.2.1"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("l=inf") != std::string::npos, w.streamed) << parsed;

  Bytes der = written;
  if (w.pem) {
    UniquePtr<BIO> pem(BIO_new_mem_buf(written.data(), static_cast<int>(written.size())));
    UniquePtr<PKCS7> stock(PEM_read_bio_PKCS7(pem.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(stock, nullptr);
    unsigned char* raw = nullptr;
    const int len = ::i2d_PKCS7(stock.get(), &raw);
    ASSERT_GT(len, 0);
    der.assign(raw, raw + len);
    OPENSSL_free(raw);
  }
  const unsigned char* p = der.data();
  SmPkcs7 decoded(smx::d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(p, der.data() + der.size());
  EXPECT_EQ(smx::PKCS7_type_nid(decoded.get()), NID_SM_pkcs7_signed);
  EXPECT_EQ(smx::PKCS7_type_nid(decoded->d.sign->contents), NID_SM_pkcs7_data);
  UniquePtr<BIO> content(BIO_new(BIO_s_mem()));
  EXPECT_EQ(PKCS7_verify(decoded.get(), nullptr, nullptr, nullptr, content.get(), PKCS7_NOVERIFY), 1);
  const Bytes got = MemContents(content.get());
  EXPECT_EQ(std::string(got.begin(), got.end()), kContent);

  NodeEx* tree = nullptr;
  EXPECT_EQ(DecodeASN1MemoryEx(der.data(), static_cast<unsigned long>(der.size()), &tree), QUZO_OK);
  delete tree;
  u8* kernel_content = nullptr;
  int kernel_content_len = 0;
  u8* signature = nullptr;
  int signature_len = 0;
  EXPECT_EQ(ParsePKCS7Signature(der.data(), static_cast<int>(der.size()), nullptr, nullptr, &signature,
                                &signature_len, &kernel_content, &kernel_content_len, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            QUZO_OK);
  EXPECT_EQ(std::string(kernel_content, kernel_content + kernel_content_len), kContent);
  EXPECT_GT(signature_len, 0);
  delete[] kernel_content;
  delete[] signature;
  ERR_clear_error();
}

const Writer kWriters[] = {
    {"bio", false, false},
    {"pem", true, false},
    {"stream", false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmPkcs7WriterTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace smx
