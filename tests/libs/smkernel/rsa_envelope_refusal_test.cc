// What the RSA envelope refuses, and where: ciphers it does not offer, a
// certificate it can't use, another recipient (before any RSA work), a key
// or IV of the wrong length for the cipher named, an empty password (before
// the PKCS#12 file is read), files that end early, full disks; and the
// envelope without a recipient identifier that any matching key opens.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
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
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

using smx::test::PkiBytes;
using smx::test::PkiPath;
using smx::test::ToHex;

// Whether a trace line of `step` (of any operation) reports success.
bool StepSucceeded(const std::string& step) { return HasTraceContaining(" -- " + step + ")\t\t--OK"); }
bool StepTraced(const std::string& step) { return HasTraceContaining(" -- " + step + ")"); }

class RSAEnvelopeRefusalTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
  smx::test::TempDir dir_;
};

// Only RC4 (5) and DES-EDE3-CBC (44): DES-EDE3-ECB, which the symmetric
// layer knows, AES-256-ECB, SM4-CBC and others are refused by all three
// encrypting forms, the FILE form writing nothing.
TEST_F(RSAEnvelopeRefusalTest, OtherContentCiphersAreRefusedWhenEncrypting) {
  const Bytes plain = SeededBytes(30, 1);
  const Bytes cert = PkiBytes("rsa_ee.der");
  for (const int nid : {33, 426, 923, 0, 4, -1}) {
    EXPECT_EQ(EncryptData(plain, cert, nid).result, QUZO_E_INVALIDARG) << nid;
    EXPECT_EQ(EncryptBase64(plain, cert, nid, ATL_BASE64_FLAG_NONE).result, QUZO_E_INVALIDARG) << nid;
    const Envelope file = EncryptFile(plain, cert, nid);
    EXPECT_EQ(file.result, QUZO_E_INVALIDARG) << nid;
    EXPECT_TRUE(file.der.empty());
  }
}

struct CertCase {
  const char* name;
  bool pki;  // from the shared test PKI, else made by the RSA tests
  bool pem;
  QUZO_RESULT result;
};

class RSAEnvelopeCertTest : public RSAEnvelopeRefusalTest, public testing::WithParamInterface<CertCase> {};

// The recipient certificate: DER only, keyEncipherment, an RSA key of 1024
// bits or more, a subject key identifier.
TEST_P(RSAEnvelopeCertTest, IsRefused) {
  const CertCase& c = GetParam();
  const std::string file = std::string(c.name) + (c.pem ? ".pem" : ".der");
  const std::optional<Bytes> cert = smx::test::ReadFileBytes(c.pki ? PkiPath(file) : RsaTestPath(file));
  ASSERT_TRUE(cert.has_value());
  const Bytes plain = SeededBytes(30, 1);
  ClearTraceRecords();
  EXPECT_EQ(EncryptData(plain, *cert, 44).result, c.result);
  if (c.pem) {
    EXPECT_TRUE(StepTraced("d2i_X509"));
    EXPECT_FALSE(StepSucceeded("d2i_X509"));
  }
  EXPECT_EQ(EncryptBase64(plain, *cert, 5, ATL_BASE64_FLAG_NONE).result, c.result);
  const Envelope env = EncryptFile(plain, *cert, 44);
  EXPECT_EQ(env.result, c.result);
  EXPECT_TRUE(env.der.empty());
}

const CertCase kCertCases[] = {
    {"rsa_ee", true, true, QUZO_E_FAIL},  // PEM
    {"ku_sign", true, false, QUZO_E_KEY_USAGE},
    {"ku_none", true, false, QUZO_E_KEY_USAGE},
    {"rsa1016", false, false, QUZO_E_ENCRYPT_FAILED},
    {"ec256", false, false, QUZO_E_ENCRYPT_FAILED},
    {"noski", false, false, QUZO_E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(Certificates, RSAEnvelopeCertTest, testing::ValuesIn(kCertCases),
                         [](const auto& info) {
                           return std::string(info.param.name) + (info.param.pem ? "_pem" : "");
                         });

// An envelope for another certificate fails at the recipient check, before
// the private key is used, in all three forms.
TEST_F(RSAEnvelopeRefusalTest, AnotherRecipientFailsBeforeAnyRsaWork) {
  const Envelope env = EncryptData(SeededBytes(30, 1), CertificateDer("rsa2048b"), 44);
  ASSERT_EQ(env.result, QUZO_OK);
  for (int form = 0; form < 3; ++form) {
    ClearTraceRecords();
    const Opened opened = form == 0   ? DecryptData(env.der)
                          : form == 1 ? DecryptBase64(Base64Text(env.der, ATL_BASE64_FLAG_NONE))
                                      : DecryptFile(env.der);
    EXPECT_EQ(opened.result, QUZO_E_DECRYPT_FAILED) << form;
    EXPECT_TRUE(opened.plain.empty());
    EXPECT_TRUE(StepTraced("Check SubjectKeyID")) << form;
    EXPECT_FALSE(StepTraced("RSADecrypt")) << form;
    EXPECT_FALSE(StepTraced("RSA_private_decrypt")) << form;
  }
}

// A content cipher other than RC4 and DES-EDE3-CBC is refused once the key
// has been decrypted.
TEST_F(RSAEnvelopeRefusalTest, AesAndSm4ContentAreRefusedAfterTheKey) {
  const Bytes plain = SeededBytes(100, 1);
  for (const char* cipher : {"-aes-128-cbc", "-aes-256-cbc", "-sm4-cbc"}) {
    const std::optional<Bytes> env = PackageEnvelope(dir_, plain, cipher, false);
    ASSERT_TRUE(env.has_value()) << cipher;
    for (const bool file : {false, true}) {
      ClearTraceRecords();
      const Opened opened = file ? DecryptFile(*env) : DecryptData(*env);
      EXPECT_EQ(opened.result, QUZO_E_DECRYPT_FAILED) << cipher;
      EXPECT_TRUE(StepSucceeded("RSADecrypt")) << cipher;
      EXPECT_TRUE(StepTraced("nContentEncryptionAlgNID")) << cipher;
      EXPECT_TRUE(opened.plain.empty());
    }
  }
}

constexpr char kRc4[] = "1.2.840.113549.3.4";
constexpr char kDes3[] = "1.2.840.113549.3.7";

// An envelope built around pieces the package makes: the content key
// encrypted with the package's RSA, the content with its cipher.
struct BuiltCase {
  const char* name;
  bool with_rid;
  const char* content_oid;
  const char* package_cipher;         // encrypts the content
  size_t key_len;                     // what the encrypted key holds
  size_t iv_len;                      // 0: parameters 05 00
  QUZO_RESULT result;                 // of the data form; kWrongKey: see below
  bool random_encrypted_key = false;  // modulus-long random bytes for the key
  const char* p12 = "rsa_ee.p12";     // of the test PKI, opens the envelope
};

// A key that is not the content's own (of the wrong length, or no key at
// all) is no failure of its own: the content is decrypted with a key that
// stands in for it. RC4 then opens to other bytes of the same length;
// DES-EDE3-CBC fails at the content's padding (QUZO_E_DECRYPT_FAILED, the
// FILE form QUZO_E_FAIL, having written nothing) but for about one wrong key
// in 256, which gives a valid padding and other bytes.
constexpr QUZO_RESULT kWrongKey = 1;  // a value no operation returns

class RSAEnvelopeBuiltTest : public RSAEnvelopeRefusalTest, public testing::WithParamInterface<BuiltCase> {};

TEST_P(RSAEnvelopeBuiltTest, Opens) {
  const BuiltCase& c = GetParam();
  const Bytes plain = SeededBytes(77, 3);
  Bytes key(c.key_len), iv(c.iv_len);
  ASSERT_EQ(RAND_bytes(key.data(), static_cast<int>(key.size())), 1);
  if (!iv.empty()) {
    ASSERT_EQ(RAND_bytes(iv.data(), static_cast<int>(iv.size())), 1);
  }
  // The package's cipher takes exactly its own key and IV lengths: where the
  // envelope's differ, the content is never decrypted anyway.
  Bytes cipher_key = key;
  cipher_key.resize(std::string(c.content_oid) == kRc4 ? 16 : 24);
  Bytes cipher_iv = iv;
  cipher_iv.resize(std::string(c.content_oid) == kRc4 ? 0 : 8);
  const char* properties = std::string(c.content_oid) == kRc4 ? "provider=legacy" : "provider=default";
  std::optional<Bytes> content =
      PackageCipher(c.package_cipher, properties, true, cipher_key, cipher_iv, plain);
  ASSERT_TRUE(content.has_value());
  FilePtr pub_file(std::fopen(PkiPath("rsa_ee.pub.pem").c_str(), "rb"));
  ASSERT_NE(pub_file, nullptr);
  const smx::UniquePtr<EVP_PKEY> pub(PEM_read_PUBKEY(pub_file.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(pub, nullptr);
  const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), "provider=default"));
  Bytes encrypted_key(256);
  size_t encrypted_key_len = encrypted_key.size();
  if (c.random_encrypted_key) {
    // Below the modulus (its top byte is 0x80 or more), so that the
    // private-key operation runs and only the padding check refuses it.
    ASSERT_EQ(RAND_bytes(encrypted_key.data(), static_cast<int>(encrypted_key.size())), 1);
    encrypted_key[0] = 0x01;
  } else {
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), encrypted_key.data(), &encrypted_key_len, key.data(), key.size()),
              1);
  }
  Bytes params = {0x05, 0x00};
  if (c.iv_len > 0) {
    params = {0x04, static_cast<uint8_t>(c.iv_len)};
    params.insert(params.end(), iv.begin(), iv.end());
  }
  const Bytes rid = c.with_rid ? PkiSubjectKeyId("rsa_ee") : Bytes{};
  u8* der = nullptr;
  int der_len = 0;
  ASSERT_EQ(Encode_CMSEnvelope("1.2.840.113549.1.7.3", rid.data(), static_cast<int>(rid.size()),
                               "1.2.840.113549.1.1.1", encrypted_key.data(),
                               static_cast<int>(encrypted_key_len), "1.2.840.113549.1.7.1", c.content_oid,
                               params.data(), static_cast<int>(params.size()), content->data(),
                               static_cast<int>(content->size()), &der, &der_len),
            QUZO_OK);
  const Bytes env(der, der + der_len);
  delete[] der;
  std::optional<bool> wrong_key_opened;
  for (const bool file : {false, true}) {
    const Opened opened = file ? DecryptFile(env, PkiPath(c.p12)) : DecryptData(env, PkiPath(c.p12));
    if (c.result != kWrongKey) {
      EXPECT_EQ(opened.result, c.result) << file;
      if (c.result == QUZO_OK) {
        EXPECT_EQ(ToHex(opened.plain), ToHex(plain));
      } else {
        EXPECT_TRUE(opened.plain.empty());
      }
      continue;
    }
    EXPECT_NE(ToHex(opened.plain), ToHex(plain)) << file;
    if (std::string(c.content_oid) == kRc4) {
      EXPECT_EQ(opened.result, QUZO_OK) << file;
      EXPECT_EQ(opened.plain.size(), plain.size()) << file;
    } else if (opened.result != QUZO_OK) {
      EXPECT_EQ(opened.result, file ? QUZO_E_FAIL : QUZO_E_DECRYPT_FAILED);
      EXPECT_TRUE(opened.plain.empty()) << file;
    }
    // Both forms take the same key in its place.
    if (wrong_key_opened.has_value()) {
      EXPECT_EQ(*wrong_key_opened, opened.result == QUZO_OK);
    }
    wrong_key_opened = opened.result == QUZO_OK;
  }
}

const BuiltCase kBuiltCases[] = {
    {"Des3WithoutRecipient", false, kDes3, "DES-EDE3-CBC", 24, 8, QUZO_OK},
    {"Rc4WithoutRecipient", false, kRc4, "RC4", 16, 0, QUZO_OK},
    {"Des3", true, kDes3, "DES-EDE3-CBC", 24, 8, QUZO_OK},
    {"Des3ShortKey", true, kDes3, "DES-EDE3-CBC", 16, 8, kWrongKey},
    {"Des3LongKey", true, kDes3, "DES-EDE3-CBC", 32, 8, kWrongKey},
    {"Des3LongIv", true, kDes3, "DES-EDE3-CBC", 24, 16, QUZO_E_DECRYPT_FAILED},
    {"Des3ShortIv", true, kDes3, "DES-EDE3-CBC", 24, 4, QUZO_E_DECRYPT_FAILED},
    {"Des3NullParameters", true, kDes3, "DES-EDE3-CBC", 24, 0, QUZO_E_DECRYPT_FAILED},
    {"Rc4LongKey", true, kRc4, "RC4", 24, 0, kWrongKey},
    {"Rc4ShortKey", true, kRc4, "RC4", 8, 0, kWrongKey},
    {"Des3RandomEncryptedKey", true, kDes3, "DES-EDE3-CBC", 24, 8, kWrongKey, true},
    {"Rc4RandomEncryptedKey", true, kRc4, "RC4", 16, 0, kWrongKey, true},
    // A PKCS#12 file holding the key alone opens an envelope that names no
    // recipient; one that names a recipient needs the certificate to compare.
    {"Des3KeyOnlyPfx", false, kDes3, "DES-EDE3-CBC", 24, 8, QUZO_OK, false, "rsa_ee_nocert.p12"},
    {"Rc4KeyOnlyPfx", false, kRc4, "RC4", 16, 0, QUZO_OK, false, "rsa_ee_nocert.p12"},
    {"Des3KeyOnlyPfxRecipientNamed", true, kDes3, "DES-EDE3-CBC", 24, 8, QUZO_E_FAIL, false,
     "rsa_ee_nocert.p12"},
};

INSTANTIATE_TEST_SUITE_P(Envelopes, RSAEnvelopeBuiltTest, testing::ValuesIn(kBuiltCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The Base64 form refuses an empty password before it reads the PKCS#12
// file; a wrong password is refused by the PKCS#12 reader in every form.
TEST_F(RSAEnvelopeRefusalTest, Passwords) {
  const Envelope env = EncryptData(SeededBytes(30, 1), PkiBytes("rsa_ee.der"), 5);
  ASSERT_EQ(env.result, QUZO_OK);
  const std::string text = Base64Text(env.der, ATL_BASE64_FLAG_NONE);
  FilePtr pfx(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
  ASSERT_NE(pfx, nullptr);
  u8* out = nullptr;
  int out_len = -7;
  ClearTraceRecords();
  EXPECT_EQ(RSA_DecryptDataFromCMSEnvelope(text.c_str(), pfx.get(), "", &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(std::ftell(pfx.get()), 0L);
  EXPECT_FALSE(StepTraced("ParsePFXFile"));
  EXPECT_EQ(RSA_DecryptDataFromCMSEnvelope(text.c_str(), pfx.get(), nullptr, &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);

  EXPECT_EQ(DecryptData(env.der, "", "wrong password").result, QUZO_E_FAIL);
  EXPECT_EQ(DecryptBase64(text, "", "wrong password").result, QUZO_E_FAIL);
  EXPECT_EQ(DecryptFile(env.der, "", "wrong password").result, QUZO_E_FAIL);
  // The legacy PKCS#12 file opens as well.
  EXPECT_EQ(DecryptData(env.der, PkiPath("rsa_ee_legacy.p12")).result, QUZO_OK);
}

// Bytes that are no envelope, or one of another shape, get the codec's
// codes; a content altered so its padding fails does not decrypt.
TEST_F(RSAEnvelopeRefusalTest, MalformedEnvelopes) {
  const Envelope env = EncryptData(SeededBytes(30, 1), PkiBytes("rsa_ee.der"), 44);
  ASSERT_EQ(env.result, QUZO_OK);
  const Bytes garbage = SeededBytes(300, 9);
  EXPECT_EQ(DecryptData(garbage).result, QUZO_E_FAIL);
  EXPECT_EQ(DecryptFile(garbage).result, QUZO_E_FAIL);
  // A byte after the envelope is not looked at: it opens.
  Bytes trailing = env.der;
  trailing.push_back(0);
  EXPECT_EQ(DecryptData(trailing).result, QUZO_OK);
  EXPECT_EQ(DecryptFile(trailing).result, QUZO_OK);
  EXPECT_EQ(DecryptBase64("").result, QUZO_E_BASE64_DECODE_FAILED);
  EXPECT_EQ(DecryptBase64("!!!!").result, QUZO_E_BASE64_DECODE_FAILED);
  // In CBC the last byte of the block before the last flips the same bit of
  // the last plaintext byte, the padding: 30 bytes end in 02 02, which
  // becomes 58, never a valid padding.
  Bytes altered = env.der;
  altered[altered.size() - 9] ^= 0x5a;
  EXPECT_EQ(DecryptData(altered).result, QUZO_E_DECRYPT_FAILED);
  const Opened file = DecryptFile(altered);
  EXPECT_EQ(file.result, QUZO_E_FAIL);
  // Nothing of a content whose last block fails is written.
  EXPECT_TRUE(file.plain.empty());
}

// An envelope file that ends before the announced content, though it looked
// whole when it was decoded, is a read fault, not an endless loop; the
// streamed reader does the same for a piece of the package's BER.
TEST_F(RSAEnvelopeRefusalTest, ContentEndingEarlyIsReadFault) {
  const Envelope env = EncryptFile(SeededBytes(40000, 1), PkiBytes("rsa_ee.der"), 44);
  ASSERT_EQ(env.result, QUZO_OK);
  const Bytes cut(env.der.begin(), env.der.end() - 1000);
  FilePtr envelope = MeasuredStream(cut, env.der.size());
  FilePtr pfx(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
  FilePtr out = TempFileWith({});
  EXPECT_EQ(RSA_DecryptFileFromCMSEnvelope(envelope.get(), pfx.get(), smx::test::kPkiP12Password, out.get()),
            QUZO_E_READ_FAULT);
  // A file simply cut is refused by the decoder.
  EXPECT_EQ(DecryptFile(cut).result, QUZO_E_FAIL);

  const std::optional<Bytes> streamed = PackageEnvelope(dir_, SeededBytes(40000, 2), "-des3", true);
  ASSERT_TRUE(streamed.has_value());
  FilePtr whole = TempFileWith(*streamed);
  NodeEx* content = nullptr;
  ASSERT_EQ(Decode_CMSEnvelopeFile(whole.get(), nullptr, nullptr, nullptr, nullptr, &content, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
            QUZO_OK);
  const std::unique_ptr<NodeEx> owned(content);
  ASSERT_GT(content->vetNodes.size(), 1u);
  FilePtr shorter = TempFileWith(Bytes(streamed->begin(), streamed->end() - 3000));
  const Bytes key(24, 0x11), iv(8, 0x22);
  FilePtr plain = TempFileWith({});
  EXPECT_EQ(DecryptFileEnvelopeContent(44, key.data(), iv.data(), shorter.get(), content, plain.get()),
            QUZO_E_READ_FAULT);
}

// A full disk: the envelope's head or content, and the plaintext output.
TEST_F(RSAEnvelopeRefusalTest, FullDiskIsWriteFault) {
  const Bytes plain = SeededBytes(40000, 1);
  const Bytes cert = PkiBytes("rsa_ee.der");
  for (const bool unbuffered : {true, false}) {
    FilePtr in = TempFileWith(plain);
    FilePtr full = DevFull(unbuffered);
    EXPECT_EQ(
        RSA_EncryptFileToCMSEnvelope(in.get(), cert.data(), static_cast<int>(cert.size()), 44, full.get()),
        QUZO_E_WRITE_FAULT)
        << unbuffered;
    const Envelope env = EncryptData(SeededBytes(100, 2), cert, 5);
    ASSERT_EQ(env.result, QUZO_OK);
    FilePtr envelope = TempFileWith(env.der);
    FilePtr pfx(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
    FilePtr out = DevFull(unbuffered);
    EXPECT_EQ(
        RSA_DecryptFileFromCMSEnvelope(envelope.get(), pfx.get(), smx::test::kPkiP12Password, out.get()),
        QUZO_E_WRITE_FAULT)
        << unbuffered;
  }
}

// NULL pointers, empty inputs and negative sizes: QUZO_E_INVALIDARG.
TEST_F(RSAEnvelopeRefusalTest, BadArguments) {
  const Bytes cert = PkiBytes("rsa_ee.der");
  const Bytes data(10, 1);
  const u8* d = data.data();
  const int cert_len = static_cast<int>(cert.size());
  FilePtr file = TempFileWith(data);
  FilePtr empty = TempFileWith({});
  FilePtr pfx(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
  const char* pw = smx::test::kPkiP12Password;
  u8* out = nullptr;
  int out_len = -7;
  char* text = nullptr;
  const QUZO_RESULT results[] = {
      RSA_EncryptDataToDERCMSEnvelope(nullptr, 10, cert.data(), cert_len, 44, &out, &out_len),
      RSA_EncryptDataToDERCMSEnvelope(d, 0, cert.data(), cert_len, 44, &out, &out_len),
      RSA_EncryptDataToDERCMSEnvelope(d, -1, cert.data(), cert_len, 44, &out, &out_len),
      RSA_EncryptDataToDERCMSEnvelope(d, 10, nullptr, cert_len, 44, &out, &out_len),
      RSA_EncryptDataToDERCMSEnvelope(d, 10, cert.data(), -1, 44, &out, &out_len),
      RSA_EncryptDataToDERCMSEnvelope(d, 10, cert.data(), cert_len, 44, nullptr, &out_len),
      RSA_EncryptDataToDERCMSEnvelope(d, 10, cert.data(), cert_len, 44, &out, nullptr),
      RSA_EncryptDataToCMSEnvelope(nullptr, 10, cert.data(), cert_len, 44, 0, &text, &out_len),
      RSA_EncryptDataToCMSEnvelope(d, 0, cert.data(), cert_len, 44, 0, &text, &out_len),
      RSA_EncryptDataToCMSEnvelope(d, 10, cert.data(), cert_len, 44, 0, nullptr, &out_len),
      RSA_EncryptFileToCMSEnvelope(nullptr, cert.data(), cert_len, 44, file.get()),
      RSA_EncryptFileToCMSEnvelope(file.get(), nullptr, cert_len, 44, file.get()),
      RSA_EncryptFileToCMSEnvelope(file.get(), cert.data(), 0, 44, file.get()),
      RSA_EncryptFileToCMSEnvelope(file.get(), cert.data(), cert_len, 44, nullptr),
      RSA_EncryptFileToCMSEnvelope(empty.get(), cert.data(), cert_len, 44, file.get()),
      RSA_DecryptDataFromDERCMSEnvelope(nullptr, 10, pfx.get(), pw, &out, &out_len),
      RSA_DecryptDataFromDERCMSEnvelope(d, 0, pfx.get(), pw, &out, &out_len),
      RSA_DecryptDataFromDERCMSEnvelope(d, -1, pfx.get(), pw, &out, &out_len),
      RSA_DecryptDataFromDERCMSEnvelope(d, 10, nullptr, pw, &out, &out_len),
      RSA_DecryptDataFromDERCMSEnvelope(d, 10, pfx.get(), nullptr, &out, &out_len),
      RSA_DecryptDataFromDERCMSEnvelope(d, 10, pfx.get(), pw, nullptr, &out_len),
      RSA_DecryptDataFromDERCMSEnvelope(d, 10, pfx.get(), pw, &out, nullptr),
      RSA_DecryptDataFromCMSEnvelope(nullptr, pfx.get(), pw, &out, &out_len),
      RSA_DecryptDataFromCMSEnvelope("AAAA", nullptr, pw, &out, &out_len),
      RSA_DecryptDataFromCMSEnvelope("AAAA", pfx.get(), pw, nullptr, &out_len),
      RSA_DecryptFileFromCMSEnvelope(nullptr, pfx.get(), pw, file.get()),
      RSA_DecryptFileFromCMSEnvelope(file.get(), nullptr, pw, file.get()),
      RSA_DecryptFileFromCMSEnvelope(file.get(), pfx.get(), nullptr, file.get()),
      RSA_DecryptFileFromCMSEnvelope(file.get(), pfx.get(), pw, nullptr),
      DecryptFileEnvelopeContent(44, nullptr, d, file.get(), nullptr, file.get()),
      DecryptFileEnvelopeContent_ProcessOneNode(nullptr, file.get(), nullptr, file.get()),
  };
  for (size_t i = 0; i < std::size(results); ++i) {
    EXPECT_EQ(results[i], QUZO_E_INVALIDARG) << "call " << i;
  }
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(out_len, -7);
  EXPECT_EQ(std::ftell(pfx.get()), 0L);
}

}  // namespace
}  // namespace smkernel::test
