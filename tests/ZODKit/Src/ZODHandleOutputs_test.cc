// The handle's encrypted outputs, opened with the OpenSSL package: the client
// random with the package's SM2 or RSA private key, the session key and IV
// cut from the server and client randoms, the value with the package's
// SM4-CBC or 3DES-CBC, the PIN block with both, and the salted hash
// recomputed with the package's SM3. Keys are generated at test time.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ZODKit/Src/GlobalData.h"
#include "ZODKit/Src/ZODHandle.h"
#include "tests/ZODKit/Src/package_protection.h"
#include "tests/ZODKit/Src/package_public_key.h"
#include "tests/ZODKit/Src/random_seam.h"
#include "tests/ZODKit/Src/zod_handle_test_peer.h"
#include "tests/ZODKit/Src/zod_handle_test_util.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using smx::test::ToHex;
using zodkit::test::BytesOf;
using zodkit::test::ByteVec;
using zodkit::test::CallForText;
using zodkit::test::PackageBase64;
using zodkit::test::PackageUnbase64;
using zodkit::test::RsaKey;
using zodkit::test::TextOutput;

// Cipher type numbers as the handle takes them. SessionDecrypt below treats any nonzero type (1 or
// 7) as SM4 and 0 as 3DES, but the PIN path treats only 1 as SM4.
constexpr int kSm4 = 1;
constexpr int kTripleDes = 0;

// The server random every handle of these tests gets.
const ByteVec kServerRandom = smx::test::FromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// A digit string of `len` characters.
std::string Digits(size_t len) {
  std::string s;
  // Cycles through all ten digits: i = 0, 1, 2 give 3, 0 and 7, and the pattern repeats every ten
  // characters.
  for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
  return s;
}

// Passing nullptr leaves the handle without a server random, which the error-order tests need.
// Otherwise every handle gets the same Base64 kServerRandom.
std::unique_ptr<ZODHandle> MakeHandle(const std::string& value, bool with_server_random = true) {
  return zodkit::test::NewHandle(value, with_server_random ? PackageBase64(kServerRandom).c_str() : nullptr);
}

// The session key and IV of the outputs, recomputed from the randoms.
std::optional<ByteVec> SessionDecrypt(int cipherType, const ByteVec& sr, const ByteVec& cr,
                                      const ByteVec& in) {
  // cat takes bytes [a0, a1) of a, then the same range of b. For SM4 the key is sr[0..8) followed
  // by cr[0..8), 16 bytes, and the IV is sr[8..16) followed by cr[8..16). For 3DES the key is
  // sr[0..12) followed by cr[0..12), 24 bytes, and the IV is sr[12..16) followed by cr[12..16), 8
  // bytes.
  auto cat = [](const ByteVec& a, size_t a0, size_t a1, const ByteVec& b) {
    ByteVec out(a.begin() + a0, a.begin() + a1);
    out.insert(out.end(), b.begin() + a0, b.begin() + a1);
    return out;
  };
  if (cipherType != 0) {
    return zodkit::test::PackageSm4Cbc(false, cat(sr, 0, 8, cr), cat(sr, 8, 16, cr), in);
  }
  return zodkit::test::PackageTripleDesCbcDecrypt(cat(sr, 0, 12, cr), cat(sr, 12, 16, cr), in);
}

using smkernel::test::HasTraceLine;

// Fixture over the package keys built at test time. Clearing the trace records in SetUp makes
// HasTraceLine see only lines written by the current test.
class OutputsTest : public zodkit::test::PackageKeysTest {
 protected:
  void SetUp() override { smkernel::test::ClearTraceRecords(); }

  // The SM2 public key as the handle takes it: the x and y coordinates joined, 64 bytes. The
  // refusal tests below trim or extend exactly this buffer.
  static ByteVec Sm2Point() { return smx::test::Concat({sm2_->x, sm2_->y}); }
  static std::string Sm2Base64() { return PackageBase64(Sm2Point()); }
  static std::string Sm2Hex() { return ToHex(Sm2Point()); }

  // One helper for both entry points. The c1c2c3 flag picks the reordered form, and string_type
  // tells how key is encoded.
  static TextOutput ClientRandomText(const ZODHandle& h, int cipherType, const std::string& key,
                                     int string_type, bool c1c2c3 = false) {
    return CallForText([&](char** out) {
      return c1c2c3 ? h.GetEncryptedClientRandomC1C2C3(cipherType, key.c_str(), string_type, out)
                    : h.GetEncryptedClientRandom(cipherType, key.c_str(), string_type, out);
    });
  }

  // The client random as the server recovers it: from the output of
  // GetEncryptedClientRandom, with the package's private key.
  static ByteVec RecoverClientRandom(const ZODHandle& h, int cipherType) {
    // Any nonzero cipher type goes through SM2 with the point. Type 0 goes through RSA-1024 with
    // its DER public key. Both keys are passed as Base64, string type 0.
    const bool sm2 = cipherType != 0;
    const TextOutput out =
        ClientRandomText(h, cipherType, sm2 ? Sm2Base64() : PackageBase64(rsa1024_->public_der), 0);
    EXPECT_EQ(out.code, QUZO_OK);
    // value_or(ByteVec{}) turns undecodable text into an empty buffer, so the decrypt fails
    // through an EXPECT instead of ending the test.
    const ByteVec cipher = PackageUnbase64(out.text).value_or(ByteVec{});
    // The handle's SM2 output is raw C1C3C2, so it is wrapped as DER before the package can
    // decrypt it.
    std::optional<ByteVec> cr =
        sm2 ? zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(cipher))
            : zodkit::test::PackageRsaDecrypt(rsa1024_->pkey.get(), cipher, RSA_PKCS1_PADDING);
    EXPECT_TRUE(cr.has_value());
    EXPECT_EQ(cr.value_or(ByteVec{}).size(), 16u);
    return cr.value_or(ByteVec{});
  }

  // The client random straight from the handle's memory protection, an
  // independent second route.
  static ByteVec ProtectedClientRandom(const ZODHandle& h) {
    // Reads the protected copy with the session key fetched through the test peer. Tests compare
    // this against RecoverClientRandom, so the encrypted output must carry this same random.
    return zodkit::test::PackageUnprotect(ZODHandleTestPeer::SessionKey(h), h.GetProtectedClientRandom())
        .value_or(ByteVec{});
  }
};

// ---------------------------------------------------------------------------
// GetEncryptedValue: the oracle table

// Base64 lengths of the encrypted value, output type 1, by value length.
size_t ExpectedType1Length(int cipherType, size_t len) {
  // Expected Base64 lengths. SM4 pads to 16-byte blocks and 3DES to 8-byte blocks, and a value on
  // a block boundary gains a whole extra block. For example, 16 bytes under SM4 become 32, which
  // is 44 characters; under 3DES they become 24, which is 32 characters.
  struct Row {
    size_t len, sm4, des;
  };
  // SM4: 16-byte blocks (24 characters per block of 1 to 15 bytes, 44 for
  // two); 3DES: 8-byte blocks (12, 24, 32, 44 characters for 1 to 4 blocks).
  static constexpr Row kRows[] = {{1, 24, 12},  {7, 24, 12},  {8, 24, 24},
                                  {15, 24, 24}, {16, 44, 32}, {31, 44, 44}};
  for (const Row& r : kRows) {
    if (r.len == len) return cipherType != 0 ? r.sm4 : r.des;
  }
  // A length missing from kRows fails the test and returns 0, so the length check fails as well.
  ADD_FAILURE() << "no expected length for " << len;
  return 0;
}

class EncryptedValueOracle : public OutputsTest,
                             public testing::WithParamInterface<std::tuple<int, int, size_t>> {};

TEST_P(EncryptedValueOracle, OpensWithThePackageToTheTypedTextOrItsSha1) {
  const auto [cipher_type, output_type, len] = GetParam();
  const std::string value = Digits(len);
  const auto h = MakeHandle(value);

  const TextOutput out =
      CallForText([&](char** o) { return h->GetEncryptedValue(cipher_type, output_type, o); });
  ASSERT_EQ(out.code, QUZO_OK);
  // Output type 2 is always 44 characters. The 28-character Base64 SHA-1 pads to 32 bytes under
  // either cipher, which is 44 in Base64.
  EXPECT_EQ(out.text.size(), output_type == 2 ? 44u : ExpectedType1Length(cipher_type, len));

  // The client random comes back through the public-key route and must equal the protected copy
  // before it is used to derive the session key.
  const ByteVec cr = RecoverClientRandom(*h, cipher_type);
  EXPECT_EQ(ToHex(cr), ToHex(ProtectedClientRandom(*h)));
  const std::optional<ByteVec> plain =
      SessionDecrypt(cipher_type, kServerRandom, cr, PackageUnbase64(out.text).value_or(ByteVec{}));
  ASSERT_TRUE(plain.has_value());
  // Output type 1 carries the typed digits. Output type 2 carries the Base64 text of their SHA-1,
  // not the raw digest.
  const ByteVec expected = output_type == 1
                               ? BytesOf(value)
                               : BytesOf(PackageBase64(zodkit::test::PackageDigest("SHA1", BytesOf(value))));
  EXPECT_EQ(ToHex(*plain), ToHex(expected));
  if (output_type == 2) {
    EXPECT_EQ(plain->size(), 28u);
  }
}

// 3 cipher types × 2 output types × 6 lengths give 36 cases. The lengths sit on both sides of the
// 8- and 16-byte block edges.
INSTANTIATE_TEST_SUITE_P(CipherByOutputByLength, EncryptedValueOracle,
                         testing::Combine(testing::Values(0, 1, 7), testing::Values(1, 2),
                                          testing::Values(size_t{1}, size_t{7}, size_t{8}, size_t{15},
                                                          size_t{16}, size_t{31})));

// Types 1 and 7 select the same SM4 key and IV from the same randoms, so their texts match
// exactly, both for the value and for the fingerprint.
TEST_F(OutputsTest, CipherType7IsSm4LikeCipherType1) {
  // SM4-CBC under the same key and IV is deterministic.
  const auto h = MakeHandle("246810");
  for (const int output_type : {1, 2}) {
    const TextOutput one = CallForText([&](char** o) { return h->GetEncryptedValue(1, output_type, o); });
    const TextOutput seven = CallForText([&](char** o) { return h->GetEncryptedValue(7, output_type, o); });
    ASSERT_EQ(one.code, QUZO_OK);
    EXPECT_EQ(seven.text, one.text);
    const TextOutput f1 = CallForText(
        [&](char** o) { return h->GetEncryptedDeviceFingerprintValue(1, output_type, o, "dev"); });
    const TextOutput f7 = CallForText(
        [&](char** o) { return h->GetEncryptedDeviceFingerprintValue(7, output_type, o, "dev"); });
    ASSERT_EQ(f1.code, QUZO_OK);
    EXPECT_EQ(f7.text, f1.text);
  }
}

// The output type 3 is invalid on purpose. The results show the empty value is reported first,
// then the missing server random, and only then the output type. In each case the output pointer
// is untouched.
TEST_F(OutputsTest, EncryptedValueChecksInTheFixedOrder) {
  // Empty value before missing server random before the output type.
  const auto empty = MakeHandle("", /*with_server_random=*/false);
  TextOutput out = CallForText([&](char** o) { return empty->GetEncryptedValue(1, 3, o); });
  EXPECT_EQ(out.code, ZOD_E_NO_VALUE);
  EXPECT_TRUE(out.untouched);

  const auto no_sr = MakeHandle("1234", /*with_server_random=*/false);
  out = CallForText([&](char** o) { return no_sr->GetEncryptedValue(1, 3, o); });
  EXPECT_EQ(out.code, ZOD_E_NO_SERVER_RANDOM);
  EXPECT_TRUE(out.untouched);

  const auto full = MakeHandle("1234");
  for (const int type : {0, 3, -1}) {
    out = CallForText([&](char** o) { return full->GetEncryptedValue(1, type, o); });
    EXPECT_EQ(out.code, ZOD_E_UNKNOWN_OUTPUT_TYPE) << type;
    EXPECT_TRUE(out.untouched);
  }
  // Both trace lines come from the full handle. Together they show the randoms were decrypted
  // before the output type was rejected.
  EXPECT_TRUE(HasTraceLine("GetEncryptedValue - Unknown output value type failed(0xe0010006)"));
  // The randoms were decrypted before the type was looked at.
  EXPECT_TRUE(HasTraceLine("GetEncryptedValue - SymDecryptValue for client random success"));
  EXPECT_EQ(full->GetEncryptedValue(1, 1, nullptr), QUZO_E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// GetEncryptedDeviceFingerprintValue

TEST_F(OutputsTest, FingerprintOpensWithThePackageAndNeedsOnlyTheServerRandom) {
  // The fingerprint encrypts the given text instead of the value, so a handle with an empty value
  // still succeeds once it has a server random.
  const auto h = MakeHandle("");  // no value
  const std::string info = "machine-7f3a|Linux|x86_64";
  // Each cipher recovers the client random through its own public key. Both routes must give the
  // random that the session key is cut from.
  for (const int cipher_type : {kTripleDes, kSm4}) {
    const ByteVec cr = RecoverClientRandom(*h, cipher_type);
    for (const int output_type : {1, 2}) {
      const TextOutput out = CallForText([&](char** o) {
        return h->GetEncryptedDeviceFingerprintValue(cipher_type, output_type, o, info.c_str());
      });
      ASSERT_EQ(out.code, QUZO_OK);
      const ByteVec expected =
          output_type == 1 ? BytesOf(info)
                           : BytesOf(PackageBase64(zodkit::test::PackageDigest("SHA1", BytesOf(info))));
      EXPECT_EQ(
          ToHex(SessionDecrypt(cipher_type, kServerRandom, cr, PackageUnbase64(out.text).value_or(ByteVec{}))
                    .value_or(ByteVec{})),
          ToHex(expected));
    }
  }
}

// A missing server random, a null info text, a null output and output type 3 are each refused. The
// refusals show the missing server random leaves the output untouched.
TEST_F(OutputsTest, FingerprintRefusesMissingArgumentsAndServerRandom) {
  const auto no_sr = MakeHandle("1234", false);
  TextOutput out =
      CallForText([&](char** o) { return no_sr->GetEncryptedDeviceFingerprintValue(1, 1, o, "x"); });
  EXPECT_EQ(out.code, ZOD_E_NO_SERVER_RANDOM);
  EXPECT_TRUE(out.untouched);
  const auto h = MakeHandle("");
  out = CallForText([&](char** o) { return h->GetEncryptedDeviceFingerprintValue(1, 1, o, nullptr); });
  EXPECT_EQ(out.code, QUZO_E_INVALIDARG);
  EXPECT_EQ(h->GetEncryptedDeviceFingerprintValue(1, 1, nullptr, "x"), QUZO_E_INVALIDARG);
  out = CallForText([&](char** o) { return h->GetEncryptedDeviceFingerprintValue(1, 3, o, "x"); });
  EXPECT_EQ(out.code, ZOD_E_UNKNOWN_OUTPUT_TYPE);
}

// ---------------------------------------------------------------------------
// GetEncryptedClientRandom and its C1C2C3 form

TEST_F(OutputsTest, ClientRandomTextLengthsByKey) {
  // A handle without a server random still holds a 16-byte client random.
  const auto h = MakeHandle("", false);
  const ByteVec cr = ProtectedClientRandom(*h);
  ASSERT_EQ(cr.size(), 16u);

  struct Case {
    const char* name;
    int cipher_type;
    const RsaKey* rsa;  // nullptr: the SM2 key
    size_t length;
  };
  // SM2 output is 112 bytes, the 16-byte random plus 96, which makes 152 Base64 characters.
  // RSA-1024 output is 128 bytes, 172 characters. RSA-2048 output is 256 bytes, 344 characters.
  for (const Case& c : {Case{"SM2", 1, nullptr, 152}, Case{"SM2, type 7", 7, nullptr, 152},
                        Case{"RSA-1024", 0, rsa1024_, 172}, Case{"RSA-2048", 0, rsa2048_, 344}}) {
    SCOPED_TRACE(c.name);
    const ByteVec key = c.rsa == nullptr ? Sm2Point() : c.rsa->public_der;
    // The same key as Base64 (type 0) and as hexadecimal digits (any other).
    for (const auto& [text, string_type] :
         {std::pair{PackageBase64(key), 0}, std::pair{ToHex(key), 1}, std::pair{ToHex(key), -5}}) {
      const TextOutput out = ClientRandomText(*h, c.cipher_type, text, string_type);
      ASSERT_EQ(out.code, QUZO_OK);
      EXPECT_EQ(out.text.size(), c.length);
      const ByteVec cipher = PackageUnbase64(out.text).value_or(ByteVec{});
      const std::optional<ByteVec> opened =
          c.rsa == nullptr
              ? zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(cipher))
              : zodkit::test::PackageRsaDecrypt(c.rsa->pkey.get(), cipher, RSA_PKCS1_PADDING);
      EXPECT_EQ(ToHex(opened.value_or(ByteVec{})), ToHex(cr));
    }
  }
  EXPECT_TRUE(HasTraceLine("nStringType is -5"));
  // A fresh SM2 k every call.
  EXPECT_NE(ClientRandomText(*h, 1, Sm2Base64(), 0).text, ClientRandomText(*h, 1, Sm2Base64(), 0).text);
}

TEST_F(OutputsTest, ClientRandomRefusesKeysItCannotUse) {
  const auto h = MakeHandle("", false);
  const ByteVec point = Sm2Point();
  const ByteVec short_point(point.begin(), point.end() - 1);
  ByteVec long_point = point;
  long_point.push_back(0x01);
  ByteVec off_curve = point;
  // Flipping the low bit of y keeps the length at 64 bytes. The FAIL expected for this case
  // depends on the result being off the curve.
  off_curve.back() ^= 0x01;

  struct Case {
    const char* name;
    int cipher_type;
    std::string key;
    int string_type;
    QUZO_RESULT code;
  };
  // Length is checked before the key is used. A 63- or 65-byte point, or a non-hex digit, gives
  // INVALIDARG. A key that parses but cannot be used, such as RSA-512, an off-curve point or an
  // SM2 point read as RSA, gives QUZO_E_FAIL.
  const Case cases[] = {
      {"RSA key of 512 bits", 0, PackageBase64(rsa512_->public_der), 0, QUZO_E_FAIL},
      {"SM2 key of 63 bytes", 1, PackageBase64(short_point), 0, QUZO_E_INVALIDARG},
      {"SM2 key of 65 bytes", 1, PackageBase64(long_point), 0, QUZO_E_INVALIDARG},
      {"SM2 key of 63 bytes, hex", 1, ToHex(short_point), 1, QUZO_E_INVALIDARG},
      {"SM2 point off the curve", 1, PackageBase64(off_curve), 0, QUZO_E_FAIL},
      {"SM2 point as an RSA key", 0, PackageBase64(point), 0, QUZO_E_FAIL},
      {"hex text with a G", 1, ToHex(point).replace(10, 1, "G"), 1, QUZO_E_INVALIDARG},
      {"empty Base64 text", 1, "", 0, QUZO_E_BASE64_DECODE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextOutput out = ClientRandomText(*h, c.cipher_type, c.key, c.string_type);
    EXPECT_EQ(out.code, c.code);
    EXPECT_TRUE(out.untouched);
    // The reordered entry point must refuse the same keys with the same code and also leave its
    // output alone.
    const TextOutput reordered = ClientRandomText(*h, c.cipher_type, c.key, c.string_type, true);
    EXPECT_EQ(reordered.code, c.code);
    EXPECT_TRUE(reordered.untouched);
  }
  char* out = nullptr;
  EXPECT_EQ(h->GetEncryptedClientRandom(1, nullptr, 0, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(h->GetEncryptedClientRandom(1, Sm2Base64().c_str(), 0, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(h->GetEncryptedClientRandomC1C2C3(1, Sm2Base64().c_str(), 0, nullptr), QUZO_E_INVALIDARG);
  // None of the refused calls assigned the output pointer.
  EXPECT_EQ(out, nullptr);
}

TEST_F(OutputsTest, C1C2C3FormOpensWithThePrefixAloneAndTheOtherOnlyAfterReordering) {
  const auto h = MakeHandle("", false);
  const ByteVec cr = ProtectedClientRandom(*h);

  // Cipher type 1 through the C1C2C3 entry point gives text that opens directly when read as
  // C1C2C3.
  const TextOutput reordered = ClientRandomText(*h, 1, Sm2Base64(), 0, /*c1c2c3=*/true);
  ASSERT_EQ(reordered.code, QUZO_OK);
  const ByteVec c1c2c3 = PackageUnbase64(reordered.text).value_or(ByteVec{});
  ASSERT_EQ(c1c2c3.size(), 112u);
  EXPECT_EQ(ToHex(zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C2C3ToDer(c1c2c3))
                      .value_or(ByteVec{})),
            ToHex(cr));

  // The plain form is C1C3C2: read as C1C2C3 it does not open.
  const ByteVec c1c3c2 = PackageUnbase64(ClientRandomText(*h, 1, Sm2Base64(), 0).text).value_or(ByteVec{});
  ASSERT_EQ(c1c3c2.size(), 112u);
  // The same bytes read in the other order do not decrypt, which shows the two forms really differ
  // in layout.
  EXPECT_FALSE(
      zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C2C3ToDer(c1c3c2)).has_value());
  EXPECT_EQ(ToHex(zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(c1c3c2))
                      .value_or(ByteVec{})),
            ToHex(cr));

  // Only cipher type 1 is reordered: 7 keeps C1C3C2, 0 is RSA.
  const ByteVec seven =
      PackageUnbase64(ClientRandomText(*h, 7, Sm2Base64(), 0, true).text).value_or(ByteVec{});
  EXPECT_EQ(ToHex(zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(seven))
                      .value_or(ByteVec{})),
            ToHex(cr));
  const TextOutput rsa = ClientRandomText(*h, 0, PackageBase64(rsa1024_->public_der), 0, true);
  ASSERT_EQ(rsa.code, QUZO_OK);
  // RSA output is unaffected by the reordering flag: 172 characters that open with PKCS#1 padding.
  EXPECT_EQ(rsa.text.size(), 172u);
  EXPECT_EQ(ToHex(zodkit::test::PackageRsaDecrypt(
                      rsa1024_->pkey.get(), PackageUnbase64(rsa.text).value_or(ByteVec{}), RSA_PKCS1_PADDING)
                      .value_or(ByteVec{})),
            ToHex(cr));
}

// ---------------------------------------------------------------------------
// GetEncryptedValueWithPinPublicKey

class PinBlockTest : public OutputsTest {
 protected:
  // The PIN block recovered from the output: session decryption, the hex
  // text, then the public-key decryption with the package.
  static ByteVec RecoverPinBlock(const ZODHandle& h, int cipherType) {
    // Only type 1 uses SM2 here; 7 and 0 both use the RSA-1024 key. The key is given as hex, which
    // this method requires.
    const bool sm2 = cipherType == 1;
    const std::string key = sm2 ? Sm2Hex() : ToHex(rsa1024_->public_der);
    const TextOutput out = CallForText(
        [&](char** o) { return h.GetEncryptedValueWithPinPublicKey(cipherType, key.c_str(), o); });
    EXPECT_EQ(out.code, QUZO_OK);
    // The session cipher follows the PIN rule too: SM4 only for exactly 1.
    const ByteVec cr = RecoverClientRandom(h, 1);
    const std::optional<ByteVec> hex =
        SessionDecrypt(sm2 ? 1 : 0, kServerRandom, cr, PackageUnbase64(out.text).value_or(ByteVec{}));
    EXPECT_TRUE(hex.has_value());
    const ByteVec hex_bytes = hex.value_or(ByteVec{});
    const std::string hex_text(hex_bytes.begin(), hex_bytes.end());
    // The session-decrypted text is upper-case hex of the public-key ciphertext. SM2 gives 208
    // digits, 104 bytes: the 8-byte block plus 96. RSA gives 256 digits, 128 bytes.
    EXPECT_EQ(hex_text.size(), sm2 ? 208u : 256u);
    EXPECT_EQ(hex_text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex_text;
    const ByteVec cipher = smx::test::FromHex(hex_text);
    const std::optional<ByteVec> block =
        sm2 ? zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(cipher))
            : zodkit::test::PackageRsaDecrypt(rsa1024_->pkey.get(), cipher, RSA_PKCS1_PADDING);
    EXPECT_TRUE(block.has_value());
    return block.value_or(ByteVec{});
  }
};

TEST_F(PinBlockTest, PinBlockIsIso9564Format0AndOpensWithEachCipher) {
  struct Case {
    std::string value;
    const char* block;
  };
  // Block layout: a 0 nibble, the digit count as one nibble, the digits, then F nibbles up to 16.
  // "1234" gives 04, 1234 and ten f. Thirteen digits keep a count of c (12) and only their first
  // 12 digits.
  const Case cases[] = {
      {"1234", "041234ffffffffff"},
      {"12345", "0512345fffffffff"},
      {"9", "019fffffffffffff"},
      {"1234567890123", "0c123456789012ff"},  // 13 digits: only the first 12
  };
  for (const int cipher_type : {1, 0, 7}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "cipher type " << cipher_type << ", value " << c.value);
      const auto h = MakeHandle(c.value);
      EXPECT_EQ(ToHex(RecoverPinBlock(*h, cipher_type)), c.block);
    }
  }
}

// The refusal order is: empty value first, then missing server random, then null key or null
// output. After those come a key in the wrong encoding, a 63-byte point (two hex digits cut) and a
// 512-bit RSA key.
TEST_F(PinBlockTest, PinRefusesMissingInputsInOrder) {
  const std::string key = Sm2Hex();
  const auto empty = MakeHandle("", false);
  TextOutput out =
      CallForText([&](char** o) { return empty->GetEncryptedValueWithPinPublicKey(1, key.c_str(), o); });
  EXPECT_EQ(out.code, ZOD_E_NO_VALUE);
  const auto no_sr = MakeHandle("1234", false);
  out = CallForText([&](char** o) { return no_sr->GetEncryptedValueWithPinPublicKey(1, key.c_str(), o); });
  EXPECT_EQ(out.code, ZOD_E_NO_SERVER_RANDOM);
  const auto h = MakeHandle("1234");
  out = CallForText([&](char** o) { return h->GetEncryptedValueWithPinPublicKey(1, nullptr, o); });
  EXPECT_EQ(out.code, QUZO_E_INVALIDARG);
  EXPECT_EQ(h->GetEncryptedValueWithPinPublicKey(1, key.c_str(), nullptr), QUZO_E_INVALIDARG);
  // A Base64 key where hex is required, and an SM2 key of 63 bytes.
  out =
      CallForText([&](char** o) { return h->GetEncryptedValueWithPinPublicKey(1, Sm2Base64().c_str(), o); });
  EXPECT_EQ(out.code, QUZO_E_INVALIDARG);
  EXPECT_TRUE(out.untouched);
  const std::string short_key = key.substr(0, key.size() - 2);
  out = CallForText([&](char** o) { return h->GetEncryptedValueWithPinPublicKey(1, short_key.c_str(), o); });
  EXPECT_EQ(out.code, QUZO_E_INVALIDARG);
  EXPECT_TRUE(out.untouched);
  const std::string weak_rsa = ToHex(rsa512_->public_der);
  out = CallForText([&](char** o) { return h->GetEncryptedValueWithPinPublicKey(0, weak_rsa.c_str(), o); });
  EXPECT_EQ(out.code, QUZO_E_FAIL);
  EXPECT_TRUE(out.untouched);
}

// ---------------------------------------------------------------------------
// GetBase64HashValue

TEST_F(OutputsTest, HashValueEqualsThePackagesSm3Construction) {
  const std::string value = "s3cret-Passw0rd";
  const auto h = MakeHandle(value, false);
  const ByteVec data = BytesOf(std::string("user@example.test"));
  const TextOutput out = CallForText(
      [&](char** o) { return h->GetBase64HashValue(data.data(), static_cast<int>(data.size()), o); });
  ASSERT_EQ(out.code, QUZO_OK);

  // The expected hash is SM3 over three joined SM3 digests: of the data, of the value and of the
  // fixed text "qomb_rift_yale".
  const ByteVec expected = zodkit::test::PackageSm3(
      smx::test::Concat({zodkit::test::PackageSm3(data), zodkit::test::PackageSm3(BytesOf(value)),
                         zodkit::test::PackageSm3(BytesOf(std::string("qomb_rift_yale")))}));
  EXPECT_EQ(out.text, PackageBase64(expected));
  // A 32-byte digest in Base64 is 44 characters. The last group holds two bytes, so exactly one
  // '=' ends it and character 42 is no padding.
  EXPECT_EQ(out.text.size(), 44u);
  EXPECT_EQ(out.text.back(), '=');
  EXPECT_NE(out.text[42], '=');
}

TEST_F(OutputsTest, HashValueFollowsTheValueAndTheData) {
  const ByteVec data = {0x01, 0x02, 0x03};
  auto hash = [&](const ZODHandle& h, const ByteVec& d) {
    return CallForText(
        [&](char** o) { return h.GetBase64HashValue(d.data(), static_cast<int>(d.size()), o); });
  };
  // a and b differ only in the server random and hash alike. c differs only in its value, and a
  // longer data buffer also changes the hash.
  const auto a = MakeHandle("abc123", false);
  const auto b = MakeHandle("abc123");
  const auto c = MakeHandle("abc1234", false);
  ASSERT_EQ(hash(*a, data).code, QUZO_OK);
  EXPECT_EQ(hash(*a, data).text, hash(*b, data).text);
  EXPECT_NE(hash(*c, data).text, hash(*a, data).text);
  ByteVec more = data;
  more.push_back(0x04);
  EXPECT_NE(hash(*a, more).text, hash(*a, data).text);

  const auto empty = MakeHandle("", false);
  TextOutput out = hash(*empty, data);
  EXPECT_EQ(out.code, ZOD_E_NO_VALUE);
  EXPECT_TRUE(out.untouched);
  // A zero length or a null data pointer is refused like a null output.
  out = CallForText([&](char** o) { return a->GetBase64HashValue(data.data(), 0, o); });
  EXPECT_EQ(out.code, QUZO_E_INVALIDARG);
  out = CallForText([&](char** o) { return a->GetBase64HashValue(nullptr, 3, o); });
  EXPECT_EQ(out.code, QUZO_E_INVALIDARG);
  EXPECT_EQ(a->GetBase64HashValue(data.data(), 3, nullptr), QUZO_E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// A handle whose random generator failed at construction

int FailingGenerator(unsigned char*, int) { return 0; }

// The ZODHandle is built between installing the failing generator and restoring the previous one,
// so it is unusable and later tests are not affected.
TEST_F(OutputsTest, UnusableHandleHandsOutNothing) {
  const zodkit::test::RandomBytesFunction previous = zodkit::test::SetRandomBytesFunction(&FailingGenerator);
  const ZODHandle h;
  zodkit::test::SetRandomBytesFunction(previous);
  ASSERT_FALSE(h.IsUsable());

  const ByteVec data = {1, 2, 3};
  const std::string sm2_key = Sm2Base64();
  const std::string hex_key = Sm2Hex();
  const TextOutput outs[] = {
      CallForText([&](char** o) { return h.GetEncryptedValue(1, 1, o); }),
      CallForText([&](char** o) { return h.GetEncryptedDeviceFingerprintValue(1, 1, o, "x"); }),
      CallForText([&](char** o) { return h.GetEncryptedClientRandom(1, sm2_key.c_str(), 0, o); }),
      CallForText([&](char** o) { return h.GetEncryptedClientRandomC1C2C3(1, sm2_key.c_str(), 0, o); }),
      CallForText([&](char** o) { return h.GetEncryptedValueWithPinPublicKey(1, hex_key.c_str(), o); }),
      CallForText([&](char** o) { return h.GetBase64HashValue(data.data(), 3, o); }),
  };
  // Every output method refuses with QUZO_E_FAIL and leaves its output pointer untouched.
  for (const TextOutput& out : outs) {
    EXPECT_EQ(out.code, QUZO_E_FAIL);
    EXPECT_TRUE(out.untouched);
  }
  // The trace line records that GetEncryptedClientRandom stopped at its usability check.
  EXPECT_TRUE(HasTraceLine("GetEncryptedClientRandom - Check ZODHandle is usable failed(0xffffffff)"));
}

}  // namespace
