// The road of "getEncryptedResult" through the dispatcher, checked with the
// OpenSSL package (default provider) as an independent implementation: the
// client random is recovered from the second half of the result with the
// private key made here, and the first half is decrypted with the session key
// and IV cut from the server and client randoms back to the typed text.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "extension/SafariExtensionHandler.h"
#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace vantiro_extension {
namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;
constexpr const char* kDefaultProvider = "provider=default";

std::string Base64(const Bytes& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes FromBase64(const std::string& text) {
  Bytes out(3 * (text.size() / 4) + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) {
    ADD_FAILURE() << "not Base64: " << text;
    return {};
  }
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t len = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
    --len;
  }
  out.resize(len);
  return out;
}

Bytes Cut(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + from, bytes.begin() + to);
}

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::optional<Bytes> Decrypt(const char* cipher_name, const Bytes& key, const Bytes& iv, const Bytes& in) {
  smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, cipher_name, kDefaultProvider));
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  Bytes out(in.size() + 32);
  int n1 = 0;
  int n2 = 0;
  if (!cipher || !ctx || EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key.data(), iv.data(), nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

Bytes Digest(const char* name, const Bytes& data) {
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, kDefaultProvider));
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EXPECT_TRUE(md && EVP_Digest(data.data(), data.size(), out.data(), &len, md.get(), nullptr) == 1);
  out.resize(len);
  return out;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A server's key pair made at test time: the public key as the page sends
// it, and the private key's decryption of an encrypted client random.
struct ServerKey {
  std::string public_key_base64;
  smx::UniquePtr<EVP_PKEY> pkey;
  bool sm2 = false;

  std::optional<Bytes> DecryptClientRandom(const Bytes& ciphertext) const {
    if (sm2) {
      // x || y || C3 || C2 to the package's DER of (x, y, C3, C2).
      if (ciphertext.size() != 112) {
        return std::nullopt;
      }
      const Bytes c1c2c3 =
          Join(Join({0x04}, Cut(ciphertext, 0, 64)), Join(Cut(ciphertext, 96, 112), Cut(ciphertext, 64, 96)));
      return smx::test::PackageDecrypt(pkey.get(), smx::test::CipherToDer(c1c2c3));
    }
    smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), kDefaultProvider));
    size_t len = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &len, ciphertext.data(), ciphertext.size()) != 1) {
      return std::nullopt;
    }
    Bytes out(len);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, ciphertext.data(), ciphertext.size()) != 1) {
      return std::nullopt;
    }
    out.resize(len);
    return out;
  }
};

ServerKey Sm2ServerKey() {
  smx::test::KeyPair pair = smx::test::PackageGeneratedKey();
  ServerKey key;
  key.public_key_base64 = Base64(Join(pair.x, pair.y));
  key.pkey = std::move(pair.pkey);
  key.sm2 = true;
  return key;
}

ServerKey RsaServerKey() {
  ServerKey key;
  key.pkey.reset(EVP_PKEY_Q_keygen(nullptr, kDefaultProvider, "RSA", static_cast<size_t>(2048)));
  EXPECT_TRUE(key.pkey);
  // i2d_PublicKey writes an RSA key as the PKCS#1 RSAPublicKey.
  unsigned char* der = nullptr;
  const int len = i2d_PublicKey(key.pkey.get(), &der);
  EXPECT_GT(len, 0);
  key.public_key_base64 = Base64(Bytes(der, der + len));
  OPENSSL_free(der);
  return key;
}

// The session key and IV of a cipher type: SM4-CBC (16-byte key: SR[0..8) ||
// CR[0..8), IV SR[8..16) || CR[8..16)) for a non-zero type, 3DES-EDE-CBC
// (24-byte key SR[0..12) || CR[0..12), IV SR[12..16) || CR[12..16)) for 0.
std::optional<Bytes> DecryptValue(int cipher_type, const Bytes& sr, const Bytes& cr,
                                  const Bytes& ciphertext) {
  if (cipher_type != 0) {
    return Decrypt("SM4-CBC", Join(Cut(sr, 0, 8), Cut(cr, 0, 8)), Join(Cut(sr, 8, 16), Cut(cr, 8, 16)),
                   ciphertext);
  }
  return Decrypt("DES-EDE3-CBC", Join(Cut(sr, 0, 12), Cut(cr, 0, 12)), Join(Cut(sr, 12, 16), Cut(cr, 12, 16)),
                 ciphertext);
}

class EncryptedRoad : public testing::Test {
 protected:
  EncryptedRoad()
      : controller_(ExtensionLayers{secure_input_, log_, patterns_, [] { return std::string(); }, nullptr}),
        handler_(controller_) {}

  void Type(const std::string& id, const std::vector<std::string>& characters) {
    for (const std::string& c : characters) {
      ASSERT_TRUE(handler_.messageReceivedWithName("insert", {{"zodHandleId", id}, {"key", c}}));
    }
  }

  // "getEncryptedResult" on field `id`; the result's two halves.
  std::pair<std::string, std::string> EncryptedResult(const std::string& id, int cipher_type, int output_type,
                                                      const ServerKey& key, const Bytes& sr) {
    const std::string detail = id + "##getEncryptedResult##" + std::to_string(cipher_type) + ";;" +
                               std::to_string(output_type) + ";;" + key.public_key_base64 + ";;" + Base64(sr);
    const MaybeReply reply = handler_.messageReceivedWithName("call", {{"detail", detail}});
    EXPECT_TRUE(reply.has_value());
    if (!reply) {
      return {};
    }
    EXPECT_EQ(reply->userInfo["key"], "getEncryptedResult");
    EXPECT_EQ(reply->userInfo["zodHandleId"], id);
    const std::string result = reply->userInfo["result"].get<std::string>();
    const size_t bar = result.find("||");
    EXPECT_NE(bar, std::string::npos) << result;
    if (bar == std::string::npos) {
      return {};
    }
    return {result.substr(0, bar), result.substr(bar + 2)};
  }

  vantiro_platform::RecordingSecureInput secure_input_;
  vantiro_platform::RecordingDiagnosticLog log_;
  vantiro_platform::IcuInputPatternEngine patterns_;
  SafariExtensionViewController controller_;
  SafariExtensionHandler handler_;
};

struct RoadCase {
  const char* name;
  bool sm2;
  int cipher_type;
  int output_type;
};

class EncryptedRoadTest : public EncryptedRoad, public testing::WithParamInterface<RoadCase> {};

TEST_P(EncryptedRoadTest, ResultDecryptsToTypedText) {
  const RoadCase& c = GetParam();
  const ServerKey key = c.sm2 ? Sm2ServerKey() : RsaServerKey();
  const Bytes sr = {0x5a, 0x01, 0x92, 0x33, 0xc4, 0x05, 0x76, 0xe7,
                    0x08, 0xf9, 0x1a, 0x2b, 0xbc, 0x0d, 0x6e, 0x9f};
  // "é" goes in as its two UTF-8 bytes and comes back intact.
  const std::string typed = "Pw9\xC3\xA9z";
  Type("f", {"P", "w", "9", "\xC3\xA9", "z"});

  const auto [value, client_random] = EncryptedResult("f", c.cipher_type, c.output_type, key, sr);
  const std::optional<Bytes> cr = key.DecryptClientRandom(FromBase64(client_random));
  ASSERT_TRUE(cr.has_value()) << client_random;
  ASSERT_EQ(cr->size(), 16u);

  const std::optional<Bytes> plain = DecryptValue(c.cipher_type, sr, *cr, FromBase64(value));
  ASSERT_TRUE(plain.has_value()) << value;
  const std::string expected = c.output_type == 1 ? typed : Base64(Digest("SHA1", BytesOf(typed)));
  EXPECT_EQ(std::string(plain->begin(), plain->end()), expected);

  // The device-fingerprint field now exists and holds the same server random:
  // a value typed into it decrypts under that server random.
  ASSERT_NE(controller_.fieldOrNull("DeviceFingerprint"), nullptr);
  Type("DeviceFingerprint", {"d", "f"});
  uint32_t code = 0;
  const std::optional<std::string> fp_value =
      controller_.getEncryptedValue("DeviceFingerprint", c.cipher_type, 1, &code);
  const std::optional<std::string> fp_cr =
      controller_.getEncryptedClientRandom("DeviceFingerprint", c.cipher_type, key.public_key_base64, &code);
  ASSERT_EQ(code, 0u);
  ASSERT_TRUE(fp_value && fp_cr);
  const std::optional<Bytes> fp_random = key.DecryptClientRandom(FromBase64(*fp_cr));
  ASSERT_TRUE(fp_random.has_value());
  const std::optional<Bytes> fp_plain = DecryptValue(c.cipher_type, sr, *fp_random, FromBase64(*fp_value));
  ASSERT_TRUE(fp_plain.has_value());
  EXPECT_EQ(*fp_plain, BytesOf("df"));
}

INSTANTIATE_TEST_SUITE_P(Ciphers, EncryptedRoadTest,
                         testing::Values(RoadCase{"Sm2Sm4Value", true, 1, 1},
                                         RoadCase{"Sm2Sm4Sha1", true, 1, 2},
                                         RoadCase{"RsaDes3Value", false, 0, 1},
                                         RoadCase{"RsaDes3Sha1", false, 0, 2}),
                         [](const testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

// A public key the core can't use fails the client-random step.
TEST_F(EncryptedRoad, UnusablePublicKeyGivesClientRandomCode) {
  Type("f", {"a", "b", "c"});
  const MaybeReply reply = handler_.messageReceivedWithName(
      "call", {{"detail", "f##getEncryptedResult##1;;1;;AAEC;;AAECAwQFBgcICQoLDA0ODw=="}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->userInfo["result"], "537268227");
}

// The hash half of "getCipherAttributes": SM3(SM3(fixed text with its zero
// byte) || SM3(value) || SM3(salt)), recomputed with the package's SM3.
TEST_F(EncryptedRoad, CipherAttributesCarryCountVerdictAndHash) {
  Type("f", {"a", "B", "3", "$", "x"});
  const std::string fixed("vakrelsopi3u96*;", 17);
  const Bytes inner = Join(Join(Digest("SM3", BytesOf(fixed)), Digest("SM3", BytesOf("aB3$x"))),
                           Digest("SM3", BytesOf("qomb_rift_yale")));
  const std::string hash = Base64(Digest("SM3", inner));

  const MaybeReply reply = handler_.messageReceivedWithName("call", {{"detail", "f##getCipherAttributes##"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->userInfo["result"], "4^undefinedVerifyRegex^NO^YES^" + hash);
}

}  // namespace
}  // namespace vantiro_extension
