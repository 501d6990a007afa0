// The RSA envelope against the package's CMS, both ways, on the shared test
// PKI (recipient rsa_ee, its PKCS#12 file):
// - our DER, Base64 and FILE envelopes (DES-EDE3-CBC and RC4) open with the
//   package's CMS_decrypt and with `openssl cms -decrypt`;
// - the package's envelopes (`openssl cms -encrypt -keyid`, definite DER and
//   the streamed BER of -stream whose content comes in many OCTET STRINGs,
//   DES-EDE3-CBC and RC4) open with our data and FILE forms to the same
//   bytes;
// - the content lengths and parameters the ciphers give, as RFC 5652 and
//   PKCS#7 padding fix them.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/rsa_envelope_test_util.h"
#include "tests/libs/smkernel/rsa_test_util.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

using smx::test::ToHex;

struct CmsDeleter {
  void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};

// The package's CMS_decrypt with the recipient's key and certificate
// (provider=default for RSA, "legacy" for RC4, both loaded by the kernel).
std::optional<Bytes> PackageCmsDecrypt(const Bytes& der) {
  const smx::UniquePtr<BIO> in(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
  const std::unique_ptr<CMS_ContentInfo, CmsDeleter> cms(in == nullptr ? nullptr
                                                                       : d2i_CMS_bio(in.get(), nullptr));
  FilePtr key_file(std::fopen(smx::test::PkiPath("rsa_ee.key.pem").c_str(), "rb"));
  FilePtr cert_file(std::fopen(smx::test::PkiPath("rsa_ee.pem").c_str(), "rb"));
  if (cms == nullptr || key_file == nullptr || cert_file == nullptr) return std::nullopt;
  const smx::UniquePtr<EVP_PKEY> key(PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
  const smx::UniquePtr<X509> cert(PEM_read_X509(cert_file.get(), nullptr, nullptr, nullptr));
  const smx::UniquePtr<BIO> out(BIO_new(BIO_s_mem()));
  if (key == nullptr || cert == nullptr || out == nullptr ||
      1 != CMS_decrypt(cms.get(), key.get(), cert.get(), nullptr, out.get(), CMS_BINARY)) {
    return std::nullopt;
  }
  char* data = nullptr;
  const long len = BIO_get_mem_data(out.get(), &data);
  return Bytes(data, data + len);
}

// The package's primitives on the pieces of an RC4 envelope: its CMS code
// refuses the NULL parameters (05 00) that the system writes for RC4 (it
// writes and reads an empty OCTET STRING there), so the RSA key transport
// (provider=default) and RC4 (provider=legacy) are checked one by one.
std::optional<Bytes> PackageRc4Decrypt(const Bytes& der) {
  u8* key = nullptr;
  int key_len = 0;
  u8* content = nullptr;
  int content_len = 0;
  if (QUZO_OK != Decode_CMSEnvelopeData(der.data(), static_cast<int>(der.size()), nullptr, nullptr, &key,
                                        &key_len, &content, &content_len, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr)) {
    return std::nullopt;
  }
  const Bytes encrypted_key(key, key + key_len);
  const Bytes cipher(content, content + content_len);
  delete[] key;
  delete[] content;
  FilePtr key_file(std::fopen(smx::test::PkiPath("rsa_ee.key.pem").c_str(), "rb"));
  if (key_file == nullptr) return std::nullopt;
  const smx::UniquePtr<EVP_PKEY> pkey(PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
  if (pkey == nullptr) return std::nullopt;
  const std::optional<Bytes> rc4_key = PackageRsaDecrypt(pkey.get(), encrypted_key);
  if (!rc4_key.has_value()) return std::nullopt;
  return PackageCipher("RC4", "provider=legacy", false, *rc4_key, {}, cipher);
}

// The package opens the envelope: CMS_decrypt, or for RC4 its primitives.
std::optional<Bytes> PackageOpen(const Bytes& der, int nid) {
  return nid == 5 ? PackageRc4Decrypt(der) : PackageCmsDecrypt(der);
}

class RSAEnvelopeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
  smx::test::TempDir dir_;
};

struct OursCase {
  int nid;
  size_t len;
};

class RSAEnvelopeOursTest : public RSAEnvelopeTest, public testing::WithParamInterface<OursCase> {};

// Our envelopes, made in memory, as Base64 and as a file, open with the
// package's CMS_decrypt and with our own data and FILE forms.
TEST_P(RSAEnvelopeOursTest, PackageAndWeOpenThem) {
  const OursCase& c = GetParam();
  const Bytes plain = SeededBytes(c.len, static_cast<uint32_t>(c.len * 7 + c.nid));
  const Bytes cert = smx::test::PkiBytes("rsa_ee.der");
  const Envelope der = EncryptData(plain, cert, c.nid);
  ASSERT_EQ(der.result, QUZO_OK);
  const Envelope text = EncryptBase64(plain, cert, c.nid, ATL_BASE64_FLAG_NONE);
  ASSERT_EQ(text.result, QUZO_OK);
  const Envelope file = EncryptFile(plain, cert, c.nid);
  ASSERT_EQ(file.result, QUZO_OK);
  // Fresh key and IV every time.
  EXPECT_NE(der.der, file.der);

  for (const Envelope* env : {&der, &text, &file}) {
    const std::optional<Bytes> package = PackageOpen(env->der, c.nid);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(ToHex(*package), ToHex(plain));
    const Opened by_data = DecryptData(env->der);
    ASSERT_EQ(by_data.result, QUZO_OK);
    EXPECT_EQ(ToHex(by_data.plain), ToHex(plain));
    const Opened by_file = DecryptFile(env->der);
    ASSERT_EQ(by_file.result, QUZO_OK);
    EXPECT_EQ(ToHex(by_file.plain), ToHex(plain));
  }
  const Opened by_base64 = DecryptBase64(Base64Text(der.der, ATL_BASE64_FLAG_NOCRLF));
  ASSERT_EQ(by_base64.result, QUZO_OK);
  EXPECT_EQ(ToHex(by_base64.plain), ToHex(plain));
}

std::vector<OursCase> OursCases() {
  std::vector<OursCase> cases;
  for (const int nid : {5, 44}) {
    for (const size_t len : {1, 3, 8, 100, 104, 16384, 70001}) cases.push_back({nid, len});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(CiphersAndSizes, RSAEnvelopeOursTest, testing::ValuesIn(OursCases()),
                         [](const auto& info) {
                           return std::string(info.param.nid == 5 ? "Rc4_" : "DesEde3Cbc_") +
                                  std::to_string(info.param.len);
                         });

// The command line opens a FILE envelope of ours too (DES-EDE3-CBC: for
// RC4 see PackageRc4Decrypt).
TEST_F(RSAEnvelopeTest, CommandLineOpensOurFileEnvelope) {
  const Bytes plain = SeededBytes(50000, 3);
  for (const int nid : {44}) {
    const Envelope file = EncryptFile(plain, smx::test::PkiBytes("rsa_ee.der"), nid);
    ASSERT_EQ(file.result, QUZO_OK);
    const std::string env_path = dir_.File("ours.der");
    const std::string out_path = dir_.File("ours.out");
    ASSERT_TRUE(smx::test::WriteFileBytes(env_path, file.der));
    ASSERT_TRUE(Openssl({"cms", "-decrypt", "-provider", "legacy", "-provider", "default", "-binary",
                         "-inform", "DER", "-in", env_path, "-inkey", smx::test::PkiPath("rsa_ee.key.pem"),
                         "-recip", smx::test::PkiPath("rsa_ee.pem"), "-out", out_path}));
    const std::optional<Bytes> out = smx::test::ReadFileBytes(out_path);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(ToHex(*out), ToHex(plain)) << nid;
  }
}

// A DER certificate followed by other bytes is read as d2i_X509 reads it:
// the bytes after it are ignored, and the envelopes of all three forms are
// the certificate's (the package opens them). The Base64 form may leave the
// length unasked, as Base64EncodeEx does.
TEST_F(RSAEnvelopeTest, CertificateFollowedByOtherBytes) {
  const Bytes plain = SeededBytes(300, 4);
  Bytes cert = smx::test::PkiBytes("rsa_ee.der");
  const Bytes tail = {0x00, 0x30, 0x03, 0x02, 0x01, 0x00, 'x', 'y', 'z'};
  cert.insert(cert.end(), tail.begin(), tail.end());
  const Envelope der = EncryptData(plain, cert, 44);
  const Envelope text = EncryptBase64(plain, cert, 44, ATL_BASE64_FLAG_NONE);
  const Envelope file = EncryptFile(plain, cert, 44);
  for (const Envelope* env : {&der, &text, &file}) {
    ASSERT_EQ(env->result, QUZO_OK);
    const std::optional<Bytes> package = PackageOpen(env->der, 44);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(ToHex(*package), ToHex(plain));
  }

  char* out = nullptr;
  ASSERT_EQ(
      RSA_EncryptDataToCMSEnvelope(plain.data(), static_cast<int>(plain.size()), cert.data(),
                                   static_cast<int>(cert.size()), 5, ATL_BASE64_FLAG_NOCRLF, &out, nullptr),
      QUZO_OK);
  const std::unique_ptr<char[]> owned(out);
  const Opened opened = DecryptBase64(out);
  EXPECT_EQ(opened.result, QUZO_OK);
  EXPECT_EQ(ToHex(opened.plain), ToHex(plain));
}

struct PackageCase {
  const char* name;
  const char* cipher;  // the openssl cms cipher option
  bool stream;
  size_t len;
};

class RSAEnvelopePackageTest : public RSAEnvelopeTest, public testing::WithParamInterface<PackageCase> {};

// The package's envelopes, definite and streamed, open with our data, Base64
// and FILE forms to the original bytes.
TEST_P(RSAEnvelopePackageTest, WeOpenThem) {
  const PackageCase& c = GetParam();
  const Bytes plain = SeededBytes(c.len, static_cast<uint32_t>(c.len + 1));
  const std::optional<Bytes> env = PackageEnvelope(dir_, plain, c.cipher, c.stream);
  ASSERT_TRUE(env.has_value());
  if (c.stream) {
    // The BER of the streaming writer: indefinite lengths.
    ASSERT_GE(env->size(), 2u);
    EXPECT_EQ((*env)[1], 0x80);
  }
  const Opened by_data = DecryptData(*env);
  ASSERT_EQ(by_data.result, QUZO_OK);
  EXPECT_EQ(ToHex(by_data.plain), ToHex(plain));
  const Opened by_base64 = DecryptBase64(Base64Text(*env, ATL_BASE64_FLAG_NONE));
  ASSERT_EQ(by_base64.result, QUZO_OK);
  EXPECT_EQ(ToHex(by_base64.plain), ToHex(plain));
  const Opened by_file = DecryptFile(*env);
  ASSERT_EQ(by_file.result, QUZO_OK);
  EXPECT_EQ(ToHex(by_file.plain), ToHex(plain));
}

constexpr PackageCase kPackageCases[] = {
    {"Des3", "-des3", false, 1000},           {"Des3Stream", "-des3", true, 1000},
    {"Des3StreamLong", "-des3", true, 70001}, {"Rc4", "-rc4", false, 1000},
    {"Rc4Stream", "-rc4", true, 70001},       {"Des3One", "-des3", false, 1},
};

INSTANTIATE_TEST_SUITE_P(Envelopes, RSAEnvelopePackageTest, testing::ValuesIn(kPackageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
  int nid;
  size_t len;
  int content_len;
  size_t params_len;  // 2 for 05 00, 10 for 04 08 IV
};

class RSAEnvelopeShapeTest : public RSAEnvelopeTest, public testing::WithParamInterface<ShapeCase> {};

// RC4 keeps the length and has NULL parameters; DES-EDE3-CBC pads to the
// next multiple of 8 (1 to 8 bytes) and carries its IV as OCTET STRING. The
// FILE form's head announces that length, and the file holds it.
TEST_P(RSAEnvelopeShapeTest, ContentLengthAndParameters) {
  const ShapeCase& c = GetParam();
  const Bytes plain = SeededBytes(c.len, 2);
  const Bytes cert = smx::test::PkiBytes("rsa_ee.der");
  for (const bool file : {false, true}) {
    const Envelope env = file ? EncryptFile(plain, cert, c.nid) : EncryptData(plain, cert, c.nid);
    ASSERT_EQ(env.result, QUZO_OK);
    const EnvelopeParts parts = DecodeParts(env.der);
    ASSERT_EQ(parts.result, QUZO_OK);
    EXPECT_EQ(parts.content_len, c.content_len) << file;
    EXPECT_TRUE(parts.holds_content) << file;
    EXPECT_EQ(parts.params.size(), c.params_len) << file;
    if (c.nid == 5) {
      EXPECT_EQ(ToHex(parts.params), "0500");
    } else {
      ASSERT_EQ(parts.params.size(), 10u);
      EXPECT_EQ(parts.params[0], 0x04);
      EXPECT_EQ(parts.params[1], 0x08);
    }
    EXPECT_EQ(parts.content_oid, c.nid == 5 ? "1.2.840.113549.3.4" : "1.2.840.113549.3.7");
    EXPECT_EQ(parts.key_len, 256);
    EXPECT_EQ(ToHex(parts.rid), ToHex(PkiSubjectKeyId("rsa_ee")));
  }
}

constexpr ShapeCase kShapeCases[] = {
    {5, 3, 3, 2},     {44, 3, 8, 10},     {5, 100, 100, 2}, {44, 100, 104, 10},
    {5, 104, 104, 2}, {44, 104, 112, 10}, {44, 8, 16, 10},  {44, 7, 8, 10},
};

INSTANTIATE_TEST_SUITE_P(Cases, RSAEnvelopeShapeTest, testing::ValuesIn(kShapeCases), [](const auto& info) {
  return std::to_string(info.param.nid) + "_" + std::to_string(info.param.len);
});

}  // namespace
}  // namespace smkernel::test
