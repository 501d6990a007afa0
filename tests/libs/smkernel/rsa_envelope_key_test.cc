// The content key of an RSA envelope, seen from outside: whatever the
// encrypted key decrypts to (a PKCS#1 v1.5 block with a key of the right
// length, one of another length, no valid block at all, a number above the
// modulus), opening goes on to the content with some key and ends where a
// wrong key ends, with the same code, the same output and the same trace
// lines. A reply that told the classes apart would let whoever submits
// envelopes decrypt the key of a captured one (Bleichenbacher, CRYPTO '98).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/rsa_envelope_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

using smx::test::PkiPath;
using smx::test::ToHex;

constexpr char kRc4[] = "1.2.840.113549.3.4";
constexpr char kDes3[] = "1.2.840.113549.3.7";
constexpr size_t kModulusLen = 256;  // rsa_ee: 2048 bits

// The trace lines since the last clear, without the source location that
// starts each step line: what an observer of the log sees.
std::vector<std::string> TraceTexts() {
  std::vector<std::string> texts;
  for (const TraceRecord& record : TraceRecords()) {
    std::string text = record.text;
    if (!text.empty() && text[0] == '[') {
      const size_t end = text.find("]:");
      if (end != std::string::npos) text.erase(0, end + 2);
    }
    texts.push_back(text);
  }
  return texts;
}

// What the encrypted key decrypts to.
enum class Block {
  kPkcs1,           // 00 02 PS 00 K: conformant
  kNoSeparator,     // 00 02 and no zero byte after it
  kBlockType1,      // 00 01 PS 00 K
  kShortPadding,    // 00 02, seven padding bytes, 00, the rest
  kLeadingNonZero,  // 01 02 PS 00 K
  kRandom,          // random bytes below the modulus
  kAboveModulus,    // FF..FF, above the modulus: no RSA decryption at all
};

// The k-byte block (RFC 8017 §7.2.1 step 2 for kPkcs1) carrying `key`.
Bytes MakeBlock(Block block, const Bytes& key) {
  Bytes em(kModulusLen);
  EXPECT_EQ(RAND_bytes(em.data(), static_cast<int>(em.size())), 1);
  for (uint8_t& b : em) b = b == 0 ? 0x5a : b;  // padding without zeros
  em[0] = 0x00;
  em[1] = 0x02;
  const size_t sep = kModulusLen - key.size() - 1;
  em[sep] = 0x00;
  std::copy(key.begin(), key.end(), em.begin() + static_cast<std::ptrdiff_t>(sep + 1));
  switch (block) {
    case Block::kPkcs1:
      break;
    case Block::kNoSeparator:
      em[sep] = 0x33;
      for (size_t i = sep + 1; i < em.size(); ++i) em[i] = em[i] == 0 ? 0x44 : em[i];
      break;
    case Block::kBlockType1:
      em[1] = 0x01;
      break;
    case Block::kShortPadding:
      em[9] = 0x00;
      break;
    case Block::kLeadingNonZero:
      em[0] = 0x01;
      break;
    case Block::kRandom:
      EXPECT_EQ(RAND_bytes(em.data(), static_cast<int>(em.size())), 1);
      em[0] = 0x01;
      break;
    case Block::kAboveModulus:
      std::fill(em.begin(), em.end(), 0xff);
      break;
  }
  return em;
}

// The encrypted key for `block`: the package's raw RSA (RSA_NO_PADDING,
// provider=default) under rsa_ee's public key, or the block itself where
// it is above the modulus.
std::optional<Bytes> EncryptedKey(Block block, const Bytes& key) {
  const Bytes em = MakeBlock(block, key);
  if (block == Block::kAboveModulus) return em;
  FilePtr pub_file(std::fopen(PkiPath("rsa_ee.pub.pem").c_str(), "rb"));
  if (pub_file == nullptr) return std::nullopt;
  const smx::UniquePtr<EVP_PKEY> pub(PEM_read_PUBKEY(pub_file.get(), nullptr, nullptr, nullptr));
  if (pub == nullptr) return std::nullopt;
  const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), "provider=default"));
  Bytes out(kModulusLen);
  size_t out_len = out.size();
  if (ctx == nullptr || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, em.data(), em.size()) != 1 ||
      out_len != kModulusLen) {
    return std::nullopt;
  }
  return out;
}

// The content cipher of an envelope, as the package names it.
struct Cipher {
  const char* name;
  const char* oid;
  const char* package_cipher;
  const char* properties;
  size_t key_len;
  size_t iv_len;
};
constexpr Cipher kRc4Cipher = {"Rc4", kRc4, "RC4", "provider=legacy", 16, 0};
constexpr Cipher kDes3Cipher = {"Des3", kDes3, "DES-EDE3-CBC", "provider=default", 24, 8};

// An envelope for rsa_ee (naming it) around `plain`, encrypted by the
// package with `content_key`, whose encrypted key is `encrypted_key`.
Bytes BuildEnvelope(const Cipher& cipher, const Bytes& encrypted_key, const Bytes& content_key,
                    const Bytes& plain) {
  Bytes iv(cipher.iv_len, 0x42);
  const std::optional<Bytes> content =
      PackageCipher(cipher.package_cipher, cipher.properties, true, content_key, iv, plain);
  EXPECT_TRUE(content.has_value());
  // NULL for RC4; the IV as an OCTET STRING for DES-EDE3-CBC (RFC 3370 §5.1).
  Bytes params(2 + iv.size());
  params[0] = cipher.iv_len > 0 ? 0x04 : 0x05;
  params[1] = static_cast<uint8_t>(iv.size());
  std::copy(iv.begin(), iv.end(), params.begin() + 2);
  const Bytes rid = PkiSubjectKeyId("rsa_ee");
  u8* der = nullptr;
  int der_len = 0;
  EXPECT_EQ(
      Encode_CMSEnvelope("1.2.840.113549.1.7.3", rid.data(), static_cast<int>(rid.size()),
                         "1.2.840.113549.1.1.1", encrypted_key.data(), static_cast<int>(encrypted_key.size()),
                         "1.2.840.113549.1.7.1", cipher.oid, params.data(), static_cast<int>(params.size()),
                         content ? content->data() : nullptr, content ? static_cast<int>(content->size()) : 0,
                         &der, &der_len),
      QUZO_OK);
  Bytes env(der, der + der_len);
  delete[] der;
  return env;
}

// One opening: its code, its output and the trace an observer sees.
struct Outcome {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes plain;
  std::vector<std::string> trace;
};

Outcome Open(const Bytes& env, bool file) {
  ClearTraceRecords();
  const Opened opened = file ? DecryptFile(env) : DecryptData(env);
  return {opened.result, opened.plain, TraceTexts()};
}

class RSAEnvelopeKeyTest : public testing::TestWithParam<Cipher> {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

struct KeyCase {
  const char* name;
  Block block;
  size_t key_len;  // of the key the block carries
};

// The encrypted key of class `c`, carrying a key of fresh random bytes.
std::optional<Bytes> EncryptedKey(const KeyCase& c) {
  Bytes carried(c.key_len);
  if (RAND_bytes(carried.data(), static_cast<int>(carried.size())) != 1) return std::nullopt;
  return EncryptedKey(c.block, carried);
}

// Every class of encrypted key that is not the content's own: the content
// is decrypted with some key in all of them (the data form's SymDecrypt,
// the FILE form's content step), and they end alike. RC4 checks nothing and
// opens each to bytes that are not the content; DES-EDE3-CBC fails at the
// content's padding (about once in 256 a wrong key gives a valid padding and
// opens to other bytes), the FILE form then having written nothing. The two
// forms agree on each envelope, and opening one twice gives the same.
TEST_P(RSAEnvelopeKeyTest, WrongKeysCannotBeToldApart) {
  const Cipher& cipher = GetParam();
  const KeyCase cases[] = {
      {"Pkcs1RightLength", Block::kPkcs1, cipher.key_len},
      {"Pkcs1Key16", Block::kPkcs1, 16},
      {"Pkcs1Key24", Block::kPkcs1, 24},
      {"Pkcs1Key8", Block::kPkcs1, 8},
      {"NoSeparator", Block::kNoSeparator, cipher.key_len},
      {"BlockType1", Block::kBlockType1, cipher.key_len},
      {"ShortPadding", Block::kShortPadding, cipher.key_len},
      {"LeadingNonZero", Block::kLeadingNonZero, cipher.key_len},
      {"Random", Block::kRandom, cipher.key_len},
      {"AboveModulus", Block::kAboveModulus, cipher.key_len},
  };
  const Bytes plain = SeededBytes(4000, 5);
  Bytes content_key(cipher.key_len);
  ASSERT_EQ(RAND_bytes(content_key.data(), static_cast<int>(content_key.size())), 1);

  // The content's own key opens it.
  const std::optional<Bytes> own_key = EncryptedKey(Block::kPkcs1, content_key);
  ASSERT_TRUE(own_key.has_value());
  const Bytes own = BuildEnvelope(cipher, *own_key, content_key, plain);
  for (const bool file : {false, true}) {
    const Outcome opened = Open(own, file);
    EXPECT_EQ(opened.result, QUZO_OK) << file;
    EXPECT_EQ(ToHex(opened.plain), ToHex(plain)) << file;
  }

  // The trace of each form and outcome, which every class must repeat.
  std::map<std::pair<bool, bool>, std::vector<std::string>> traces;
  int num_opened = 0;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bytes> encrypted_key = EncryptedKey(c);
    ASSERT_TRUE(encrypted_key.has_value());
    const Bytes env = BuildEnvelope(cipher, *encrypted_key, content_key, plain);
    const Outcome data = Open(env, false);
    const Outcome file = Open(env, true);
    EXPECT_TRUE(std::any_of(data.trace.begin(), data.trace.end(), [](const std::string& t) {
      return t.find("(RSA_DecryptDataFromDERCMSEnvelope -- SymDecrypt)") != std::string::npos;
    })) << "the content was not decrypted";
    EXPECT_TRUE(HasStepLine("RSA_DecryptFileFromCMSEnvelope", "DecryptFileEnvelopeContent"));
    EXPECT_EQ(data.result == QUZO_OK, file.result == QUZO_OK);
    EXPECT_EQ(ToHex(data.plain), ToHex(file.plain));
    if (data.result == QUZO_OK) {
      ++num_opened;
      if (cipher.iv_len == 0) {
        EXPECT_EQ(data.plain.size(), plain.size());
      }
      EXPECT_NE(ToHex(data.plain), ToHex(plain));
    } else {
      EXPECT_EQ(data.result, QUZO_E_DECRYPT_FAILED);
      EXPECT_EQ(file.result, QUZO_E_FAIL);
      EXPECT_TRUE(file.plain.empty()) << "plaintext written before the padding checked";
    }
    for (const Outcome* o : {&data, &file}) {
      std::vector<std::string>& first = traces[{o == &file, o->result == QUZO_OK}];
      if (first.empty()) {
        first = o->trace;
      } else {
        EXPECT_EQ(o->trace, first) << "the trace tells this class apart";
      }
    }
    // The key that stands in is the same each time.
    const Outcome again = Open(env, false);
    EXPECT_EQ(again.result, data.result);
    EXPECT_EQ(ToHex(again.plain), ToHex(data.plain));
  }
  if (cipher.iv_len == 0) {
    // RC4 cannot tell a wrong key from a right one.
    EXPECT_EQ(num_opened, static_cast<int>(std::size(cases)));
  } else {
    // A wrong key gives a valid padding about once in 256.
    EXPECT_LT(num_opened, static_cast<int>(std::size(cases)) / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, RSAEnvelopeKeyTest, testing::Values(kRc4Cipher, kDes3Cipher),
                         [](const auto& info) { return std::string(info.param.name); });

// The key that stands in for an encrypted key that is no conformant block,
// computed by the package (provider=default): HMAC-SHA-256 keyed with
// rsa_ee's private exponent as 256 big-endian bytes, over the label with its
// terminating zero, the content key's length (one byte) and the encrypted
// key; its first key_len bytes.
std::optional<Bytes> PackageStandIn(const Bytes& encrypted_key, size_t key_len) {
  FilePtr key_file(std::fopen(PkiPath("rsa_ee.key.pem").c_str(), "rb"));
  if (key_file == nullptr) return std::nullopt;
  const smx::UniquePtr<EVP_PKEY> key(
      PEM_read_PrivateKey_ex(key_file.get(), nullptr, nullptr, nullptr, nullptr, "provider=default"));
  BIGNUM* d = nullptr;
  if (key == nullptr || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d) != 1) return std::nullopt;
  const smx::UniquePtr<BIGNUM> owned_d(d);
  Bytes secret(kModulusLen);
  if (BN_bn2binpad(d, secret.data(), static_cast<int>(secret.size())) != static_cast<int>(secret.size())) {
    return std::nullopt;
  }
  const std::string label = "RSA envelope content key stand-in";
  Bytes message(label.begin(), label.end());
  message.push_back(0x00);
  message.push_back(static_cast<uint8_t>(key_len));
  message.insert(message.end(), encrypted_key.begin(), encrypted_key.end());
  Bytes mac(32);
  size_t mac_len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", "provider=default", "SHA256", nullptr, secret.data(), secret.size(),
                message.data(), message.size(), mac.data(), mac.size(), &mac_len) == nullptr ||
      mac_len != mac.size()) {
    return std::nullopt;
  }
  mac.resize(key_len);
  return mac;
}

class RSAEnvelopeStandInTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

// RC4 checks nothing, so an envelope whose encrypted key is no conformant
// block for its 16-byte key opens to the content decrypted under the key
// that stands in: a secret function of the private key and the encrypted
// key, the same in both forms.
TEST_F(RSAEnvelopeStandInTest, IsKeyedByThePrivateExponentAndTheEncryptedKey) {
  const KeyCase cases[] = {
      {"Pkcs1Key24", Block::kPkcs1, 24},
      {"NoSeparator", Block::kNoSeparator, 16},
      {"Random", Block::kRandom, 16},
      {"AboveModulus", Block::kAboveModulus, 16},
  };
  const Bytes plain = SeededBytes(300, 7);
  Bytes content_key(kRc4Cipher.key_len);
  ASSERT_EQ(RAND_bytes(content_key.data(), static_cast<int>(content_key.size())), 1);
  const std::optional<Bytes> content = PackageCipher("RC4", "provider=legacy", true, content_key, {}, plain);
  ASSERT_TRUE(content.has_value());
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bytes> encrypted_key = EncryptedKey(c);
    ASSERT_TRUE(encrypted_key.has_value());
    const std::optional<Bytes> stand_in = PackageStandIn(*encrypted_key, kRc4Cipher.key_len);
    ASSERT_TRUE(stand_in.has_value());
    const std::optional<Bytes> expected =
        PackageCipher("RC4", "provider=legacy", false, *stand_in, {}, *content);
    ASSERT_TRUE(expected.has_value());
    const Bytes env = BuildEnvelope(kRc4Cipher, *encrypted_key, content_key, plain);
    for (const bool file : {false, true}) {
      const Outcome opened = Open(env, file);
      EXPECT_EQ(opened.result, QUZO_OK) << file;
      EXPECT_EQ(ToHex(opened.plain), ToHex(*expected)) << file;
    }
  }
}

}  // namespace
}  // namespace smkernel::test
