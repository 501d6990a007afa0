// The CMS envelope codec against the package's own CMS tools, with an RSA
// key and certificate made by the openssl command line for this run:
// - envelopes from `openssl cms -encrypt -binary -keyid -des3 -outform DER`,
//   definite and streamed (-stream: BER, the ciphertext in many OCTET
//   STRINGs), decode alike with both decoders, and the package's RSA and
//   DES-EDE3-CBC (provider=default) open them to the original file;
// - envelopes the encoder makes around a key and ciphertext from the
//   package, in memory and as a streamed header followed by the ciphertext,
//   are opened by `openssl cms -decrypt` to the original file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "tests/libs/smkernel/cms_envelope_test_util.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// Checks the kernel's CMS EnvelopedData codec against the package's command line tool and default
// provider, using one RSA key and certificate made once for the whole suite. One direction decodes
// envelopes written by `openssl cms -encrypt` in both definite and streamed form, with both the
// memory and the file decoder; it then opens them with package RSA and DES-EDE3-CBC. The other
// direction encrypts with the package, wraps the result with Encode_CMSEnvelope and has `openssl
// cms -decrypt` recover the file. Each parameterised case writes its own files in the suite's
// temporary directory, named after the case.
constexpr char kDefault[] = "provider=default";
constexpr char kRsaEncryption[] = "1.2.840.113549.1.1.1";
constexpr char kDesEde3Cbc[] = "1.2.840.113549.3.7";
constexpr char kEnvelopedData[] = "1.2.840.113549.1.7.3";
constexpr char kData[] = "1.2.840.113549.1.7.1";
// Larger than the package's streaming chunk of 4,096 bytes, and not a
// multiple of the DES block.
constexpr size_t kFileLen = 70001;

// Frees the certificates read with PEM_read_X509 in SubjectKeyIdentifier and PackageRsa.
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// One key and certificate for every test of the program.
class CMSEnvelopeOracleTest : public testing::Test {
 protected:
  // Runs once per suite. When key creation fails, cert_ stays null, and SetUp then fails every
  // test with the creation log.
  static void SetUpTestSuite() {
    dir_ = new smx::test::TempDir();
    std::string log;
    const std::optional<smx::test::RsaCertificate> made = smx::test::MakeRsaCertificate(*dir_, 2048, &log);
    if (made.has_value()) cert_ = new smx::test::RsaCertificate(*made);
    log_ = new std::string(log);
  }
  // The pointers are reset after deletion so a repeated suite run starts from null.
  static void TearDownTestSuite() {
    delete cert_;
    delete dir_;
    delete log_;
    cert_ = nullptr;
    dir_ = nullptr;
    log_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(cert_, nullptr) << *log_; }

  // Every failure returns an empty vector; OpensslOpensTheEncodersEnvelope asserts non-empty
  // before use.
  static Bytes SubjectKeyIdentifier() {
    FilePtr file(std::fopen(cert_->cert_pem.c_str(), "rb"));
    if (file == nullptr) return {};
    const std::unique_ptr<X509, X509Deleter> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
    const ASN1_OCTET_STRING* skid = cert == nullptr ? nullptr : X509_get0_subject_key_id(cert.get());
    if (skid == nullptr) return {};
    return Bytes(ASN1_STRING_get0_data(skid), ASN1_STRING_get0_data(skid) + ASN1_STRING_length(skid));
  }

  // RSAES-PKCS1-v1_5 (RFC 8017 §7.2) with the package's default provider,
  // with the certificate's public key or the private key.
  static std::optional<Bytes> PackageRsa(bool encrypt, const Bytes& in) {
    smx::UniquePtr<EVP_PKEY> key;
    if (encrypt) {
      FilePtr file(std::fopen(cert_->cert_pem.c_str(), "rb"));
      if (file == nullptr) return std::nullopt;
      const std::unique_ptr<X509, X509Deleter> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
      if (cert == nullptr) return std::nullopt;
      key.reset(X509_get_pubkey(cert.get()));
    } else {
      FilePtr file(std::fopen(cert_->key_pem.c_str(), "rb"));
      if (file == nullptr) return std::nullopt;
      key.reset(PEM_read_PrivateKey_ex(file.get(), nullptr, nullptr, nullptr, nullptr, kDefault));
    }
    if (key == nullptr) return std::nullopt;
    // The key context is created with the "provider=default" property query, so the RSA operation
    // runs in the default provider.
    const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), kDefault));
    if (ctx == nullptr) return std::nullopt;
    const int init = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return std::nullopt;
    size_t out_len = 0;
    auto run = [&](uint8_t* out) {
      return encrypt ? EVP_PKEY_encrypt(ctx.get(), out, &out_len, in.data(), in.size())
                     : EVP_PKEY_decrypt(ctx.get(), out, &out_len, in.data(), in.size());
    };
    // The first call with a null output only sets out_len to the required upper bound.
    if (run(nullptr) != 1) return std::nullopt;
    Bytes out(out_len);
    if (run(out.data()) != 1) return std::nullopt;
    // Decryption can return fewer bytes than the bound; for example, a 2048-bit key gives a bound
    // of 256 while a DES-EDE3 content key is 24.
    out.resize(out_len);
    return out;
  }

  // Heap pointers let SetUpTestSuite build these objects and TearDownTestSuite free them.
  static smx::test::TempDir* dir_;
  static smx::test::RsaCertificate* cert_;
  static std::string* log_;
};

smx::test::TempDir* CMSEnvelopeOracleTest::dir_ = nullptr;
smx::test::RsaCertificate* CMSEnvelopeOracleTest::cert_ = nullptr;
std::string* CMSEnvelopeOracleTest::log_ = nullptr;

struct PackageEnvelopeCase {
  const char* name;
  // Selects `-stream` for the tool, or a header-only encoding followed by the ciphertext for the
  // encoder.
  bool stream;
};

class CMSEnvelopeFromPackageTest : public CMSEnvelopeOracleTest,
                                   public testing::WithParamInterface<PackageEnvelopeCase> {};

TEST_P(CMSEnvelopeFromPackageTest, BothDecodersOpenToTheOriginalFile) {
  // Seed 17 makes the content deterministic, so both parameter cases encrypt the same file.
  const Bytes original = SeededBytes(kFileLen, 17);
  const std::string in_path = dir_->File(std::string(GetParam().name) + ".bin");
  const std::string out_path = dir_->File(std::string(GetParam().name) + ".der");
  ASSERT_TRUE(smx::test::WriteFileBytes(in_path, original));
  std::vector<std::string> args = {"cms",    "-encrypt",      "-binary",  "-keyid", "-des3",
                                   "-recip", cert_->cert_pem, "-outform", "DER",    "-in",
                                   in_path,  "-out",          out_path};
  if (GetParam().stream) args.push_back("-stream");
  std::string log;
  ASSERT_TRUE(smx::test::RunOpenssl(args, &log)) << log;
  const std::optional<Bytes> der = smx::test::ReadFileBytes(out_path);
  ASSERT_TRUE(der.has_value());

  const DecodeOutcome memory = DecodeEnvelopeMemory(*der);
  ASSERT_EQ(memory.result, QUZO_OK);
  FilePtr file(std::fopen(out_path.c_str(), "rb"));
  ASSERT_NE(file, nullptr);
  const DecodeOutcome from_file = DecodeEnvelopeFile(file.get());
  ASSERT_EQ(from_file.result, QUZO_OK);
  // Both decoders must split the envelope into identical pieces.
  EXPECT_EQ(from_file.pieces, memory.pieces);

  const EnvelopePieces& pieces = memory.pieces;
  // With `-keyid`, the recipient is named by the certificate's subject key identifier, so rid must
  // equal it.
  EXPECT_EQ(pieces.rid, SubjectKeyIdentifier());
  EXPECT_EQ(pieces.key_oid, kRsaEncryption);
  EXPECT_EQ(pieces.content_oid, kDesEde3Cbc);
  const std::optional<Bytes> key = PackageRsa(false, pieces.key);
  ASSERT_TRUE(key.has_value());
  // 24 bytes is a three-key DES-EDE3 key.
  EXPECT_EQ(key->size(), 24u);
  const std::optional<Bytes> plain =
      PackageCipher("DES-EDE3-CBC", kDefault, false, *key, pieces.iv, pieces.content);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, original);

  // The streamed form really spreads the ciphertext over several OCTET
  // STRINGs, which copying the element's raw value would corrupt.
  NodeEx* node = nullptr;
  // Only the content node is requested, and every other output is passed as null.
  ASSERT_EQ(Decode_CMSEnvelopeFile(file.get(), nullptr, nullptr, nullptr, nullptr, &node, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
            QUZO_OK);
  // The decoder hands back a node that the test now owns and frees.
  const std::unique_ptr<NodeEx> content(node);
  if (GetParam().stream) {
    EXPECT_GT(content->vetNodes.size(), 1u);
  } else {
    EXPECT_TRUE(content->vetNodes.empty());
  }

  // The file with a trailing newline, and the buffer passed with a byte to
  // spare: what follows the envelope is not looked at.
  Bytes with_tail = *der;
  // A single 0x0A byte after the envelope must not change the decoded pieces.
  with_tail.push_back(0x0A);
  const DecodeOutcome tail_memory = DecodeEnvelopeMemory(with_tail);
  ASSERT_EQ(tail_memory.result, QUZO_OK);
  EXPECT_EQ(tail_memory.pieces, memory.pieces);
  const std::string tail_path = dir_->File(std::string(GetParam().name) + "-newline.der");
  ASSERT_TRUE(smx::test::WriteFileBytes(tail_path, with_tail));
  FilePtr tail_file(std::fopen(tail_path.c_str(), "rb"));
  ASSERT_NE(tail_file, nullptr);
  const DecodeOutcome tail_from_file = DecodeEnvelopeFile(tail_file.get());
  ASSERT_EQ(tail_from_file.result, QUZO_OK);
  EXPECT_EQ(tail_from_file.pieces, memory.pieces);
}

const PackageEnvelopeCase kPackageEnvelopeCases[] = {{"Definite", false}, {"Streamed", true}};

INSTANTIATE_TEST_SUITE_P(Forms, CMSEnvelopeFromPackageTest, testing::ValuesIn(kPackageEnvelopeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class CMSEnvelopeToPackageTest : public CMSEnvelopeOracleTest,
                                 public testing::WithParamInterface<PackageEnvelopeCase> {};

TEST_P(CMSEnvelopeToPackageTest, OpensslOpensTheEncodersEnvelope) {
  const Bytes original = SeededBytes(kFileLen, 23);
  // Distinct seeds keep the key, IV and file contents independent of one another.
  const Bytes content_key = SeededBytes(24, 29);
  const Bytes iv = SeededBytes(8, 31);
  const std::optional<Bytes> ciphertext =
      PackageCipher("DES-EDE3-CBC", kDefault, true, content_key, iv, original);
  ASSERT_TRUE(ciphertext.has_value());
  const std::optional<Bytes> encrypted_key = PackageRsa(true, content_key);
  ASSERT_TRUE(encrypted_key.has_value());
  const Bytes rid = SubjectKeyIdentifier();
  ASSERT_FALSE(rid.empty());
  // The DER OCTET STRING tag 0x04 and length 8, followed by the 8-byte IV, form the CBC
  // parameters.
  Bytes params = {0x04, 0x08};
  params.insert(params.end(), iv.begin(), iv.end());

  const bool streamed = GetParam().stream;
  u8* der = nullptr;
  int der_len = 0;
  // In the streamed case the content pointer is null while the ciphertext length is still given,
  // so only the header is encoded.
  ASSERT_EQ(Encode_CMSEnvelope(kEnvelopedData, rid.data(), static_cast<int>(rid.size()), kRsaEncryption,
                               encrypted_key->data(), static_cast<int>(encrypted_key->size()), kData,
                               kDesEde3Cbc, params.data(), static_cast<int>(params.size()),
                               streamed ? nullptr : ciphertext->data(), static_cast<int>(ciphertext->size()),
                               &der, &der_len),
            QUZO_OK);
  // The encoder's output buffer is released through `owner` when the test ends.
  const std::unique_ptr<u8[]> owner(der);
  Bytes envelope(der, der + der_len);
  // The ciphertext is appended right after the header, forming the whole envelope for the tool.
  if (streamed) envelope.insert(envelope.end(), ciphertext->begin(), ciphertext->end());

  const std::string env_path = dir_->File(std::string("ours_") + GetParam().name + ".der");
  const std::string out_path = dir_->File(std::string("ours_") + GetParam().name + ".out");
  ASSERT_TRUE(smx::test::WriteFileBytes(env_path, envelope));
  std::string log;
  ASSERT_TRUE(smx::test::RunOpenssl({"cms", "-decrypt", "-binary", "-inform", "DER", "-in", env_path,
                                     "-recip", cert_->cert_pem, "-inkey", cert_->key_pem, "-out", out_path},
                                    &log))
      << log;
  // ReadFileBytes gives an optional; an unreadable output file fails this comparison.
  EXPECT_EQ(smx::test::ReadFileBytes(out_path), original);
}

INSTANTIATE_TEST_SUITE_P(Forms, CMSEnvelopeToPackageTest, testing::ValuesIn(kPackageEnvelopeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace smkernel::test
