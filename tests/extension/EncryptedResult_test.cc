// The road of "getEncryptedResult" through the dispatcher, checked with the
// OpenSSL package (default provider) as an independent implementation: the
// client random is recovered from the second half of the result with the
// private key made here, and the first half is decrypted with the session key
// and IV cut from the server and client randoms back to the typed text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "extension/SafariExtensionHandler.h"
#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"
#include "tests/e2e/server_side.h"

namespace vantiro_extension {
namespace {

using vantiro_e2e::Base64;
using vantiro_e2e::Bytes;
using vantiro_e2e::BytesOf;
using vantiro_e2e::Digest;
using vantiro_e2e::ServerKey;

// Base64 the test expects to be valid; empty (and a failure) otherwise.
Bytes FromBase64(const std::string& text) {
  std::optional<Bytes> bytes = vantiro_e2e::FromBase64(text);
  if (!bytes) {
    ADD_FAILURE() << "not Base64: " << text;
    return {};
  }
  return *bytes;
}

ServerKey MakeKey(bool sm2) {
  std::optional<ServerKey> key = sm2 ? vantiro_e2e::MakeSm2Key() : vantiro_e2e::MakeRsaKey(2048);
  if (!key) {
    ADD_FAILURE() << "no server key";
    return {};
  }
  return std::move(*key);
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
  const ServerKey key = MakeKey(c.sm2);
  const Bytes sr = {0x5a, 0x01, 0x92, 0x33, 0xc4, 0x05, 0x76, 0xe7,
                    0x08, 0xf9, 0x1a, 0x2b, 0xbc, 0x0d, 0x6e, 0x9f};
  // "é" goes in as its two UTF-8 bytes and comes back intact.
  const std::string typed = "Pw9\xC3\xA9z";
  Type("f", {"P", "w", "9", "\xC3\xA9", "z"});

  const auto [value, client_random] = EncryptedResult("f", c.cipher_type, c.output_type, key, sr);
  const std::optional<Bytes> cr = vantiro_e2e::DecryptClientRandom(key, FromBase64(client_random));
  ASSERT_TRUE(cr.has_value()) << client_random;
  ASSERT_EQ(cr->size(), 16u);

  const std::optional<Bytes> plain = vantiro_e2e::DecryptValue(c.cipher_type, sr, *cr, FromBase64(value));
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
  const std::optional<Bytes> fp_random = vantiro_e2e::DecryptClientRandom(key, FromBase64(*fp_cr));
  ASSERT_TRUE(fp_random.has_value());
  const std::optional<Bytes> fp_plain =
      vantiro_e2e::DecryptValue(c.cipher_type, sr, *fp_random, FromBase64(*fp_value));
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
  const std::string hash = vantiro_e2e::PasswordHashText("aB3$x");

  const MaybeReply reply = handler_.messageReceivedWithName("call", {{"detail", "f##getCipherAttributes##"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->userInfo["result"], "4^undefinedVerifyRegex^NO^YES^" + hash);
}

}  // namespace
}  // namespace vantiro_extension
