// The flat functions of the customer variants and those without a handle:
// handle checks and outcome lines, the Dux_ output opened with the package's
// SM2 and SM4, Morv_'s SM4 against the package, and the handle-free
// functions against the package's SM3, Base64 and the openssl command line
// (signatures made by `openssl dgst -sha1 -sign` with the test PKI's key).
#include "ZODKit/Src/ZODKitVariants.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZODKit/Src/ZODKit.h"
#include "tests/ZODKit/Src/package_protection.h"
#include "tests/ZODKit/Src/package_public_key.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::HasTraceLine;
using smx::test::ToHex;
using smx::test::ToUpperHex;
using zodkit::test::ByteVec;
using zodkit::test::PackageBase64;
using zodkit::test::PackageUnbase64;

ByteVec BytesOf(const std::string& s) { return ByteVec(s.begin(), s.end()); }

// A live handle, released with the object.
class Handle {
 public:
  // A failed initialization is reported but does not stop the test, and h_ keeps whatever the call
  // left in it.
  Handle() { EXPECT_EQ(InitializeZODHandle(&h_), QUZO_OK); }
  // The result of the release is not checked, so a handle that failed to initialize is still
  // passed here once.
  ~Handle() { UninitializeZODHadle(h_); }
  // Copying is removed so each live handle is released by exactly one object.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void* get() const { return h_; }
  // The bytes of the string go in as they are, with the length cast to int, and a refusal ends the
  // calling test.
  void Insert(const std::string& value) const {
    ASSERT_EQ(InsertCharacter(h_, reinterpret_cast<const unsigned char*>(value.data()),
                              static_cast<int>(value.size())),
              QUZO_OK);
  }

 private:
  // Stays null until InitializeZODHandle writes the new handle through its address.
  void* h_ = nullptr;
};

// Builds the failure line the library traces, with the code as eight zero-padded hex digits; for
// example a code of 1 gives "F - S failed(0x00000001)". Text beyond 255 characters is cut by the
// buffer.
std::string Line(const char* function, const char* step, QUZO_RESULT code) {
  char line[256];
  std::snprintf(line, sizeof(line), "%s - %s failed(0x%08x)", function, step, code);
  return line;
}

// The success counterpart of Line, with the same "function - step" opening.
std::string OkLine(const char* function, const char* step) {
  return std::string(function) + " - " + step + " success";
}

// Whether some recorded line starts with `prefix` and is not the handle
// check's.
bool HasLineBeyondTheCheck(const std::string& function) {
  // Only records made since the last ClearTraceRecords are seen, so callers clear before the calls
  // they judge.
  for (const auto& record : smkernel::test::TraceRecords()) {
    const std::string prefix = function + " - ";
    // rfind(prefix, 0) == 0 is a starts-with test. The handle check's step names contain
    // "ZODHandle invalid", so its success line is skipped and only lines from later steps count.
    if (record.text.rfind(prefix, 0) == 0 && record.text.find("ZODHandle invalid") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Handle checks

struct HandleFunctionRow {
  // Used both as the function name in the expected trace lines and as the parameterized test's
  // name, so it must be a valid, unique test name.
  const char* name;
  // The step the handle check logs under; it differs for the Dux_ function, which checks its
  // handle under another step name.
  const char* check_step;
  // Makes the call with the least arguments that reach the handle check, writing any output to the
  // globals below.
  std::function<QUZO_RESULT(void*)> call;
};

// Output targets shared by every row, since the lambdas take only the handle. Tests reset them so
// a stale pointer is never freed twice.
char* g_text = nullptr;
unsigned char* g_bytes = nullptr;
int g_int = 0;

// One row per flat function that takes a handle. The second argument of the Dux_ call is an empty
// string here and null elsewhere in this file.
const HandleFunctionRow kHandleFunctions[] = {
    {"Morv_isValid", "Check pZODHandle invalid", [](void* h) { return Morv_isValid(h, "10111", 0); }},
    {"Morv_GetSrcValue", "Check pZODHandle invalid",
     [](void* h) { return Morv_GetSrcValue(h, &g_bytes, &g_int); }},
    {"Runo_SetServerRandom", "Check pZODHandle invalid",
     [](void* h) { return Runo_SetServerRandom(h, "x"); }},
    {"Runo_GetRSAEncryptedValue", "Check pZODHandle invalid",
     [](void* h) { return Runo_GetRSAEncryptedValue(h, "00", &g_text); }},
    {"Runo_GetSM2EncryptedValue", "Check pZODHandle invalid",
     [](void* h) { return Runo_GetSM2EncryptedValue(h, "00", &g_text); }},
    {"Runo_GetPasswordHashWithSalt", "Check pZODHandle invalid",
     [](void* h) { return Runo_GetPasswordHashWithSalt(h, "s", &g_text); }},
    {"Runo_GetPasswordStrength", "Check pZODHandle invalid",
     [](void* h) { return Runo_GetPasswordStrength(h, &g_int); }},
    {"Dux_GetDeviceInfoSM2EncryptedValue", "Check pDstZODHandle invalid",
     [](void* h) { return Dux_GetDeviceInfoSM2EncryptedValue(h, "", "info", &g_text); }},
    {"Orvane_Sm2EncryptValue", "Check pZODHandle invalid",
     [](void* h) { return Orvane_Sm2EncryptValue(h, "00", nullptr, 0, &g_text); }},
};

class FlatHandleCheckTest : public testing::TestWithParam<HandleFunctionRow> {
 protected:
  // Clears the records so the trace checks see only this test's lines.
  void SetUp() override { smkernel::test::ClearTraceRecords(); }
};

TEST_P(FlatHandleCheckTest, UnknownNullAndReleasedHandlesAreRefused) {
  const HandleFunctionRow& row = GetParam();
  // A handle that was valid and then released, so the check must reject a pointer the library once
  // issued.
  void* released = nullptr;
  ASSERT_EQ(InitializeZODHandle(&released), QUZO_OK);
  ASSERT_EQ(UninitializeZODHadle(released), QUZO_OK);
  int not_a_handle = 0;
  // Three refused shapes: null, released, and the address of a stack int that was never a handle.
  for (void* h : {static_cast<void*>(nullptr), released, static_cast<void*>(&not_a_handle)}) {
    // Reset before each call so the check below proves the refused call left the output untouched.
    g_text = nullptr;
    EXPECT_EQ(row.call(h), ZOD_E_INVALID_HANDLE);
    EXPECT_EQ(g_text, nullptr);
  }
  // Checked once after the loop: at least one of the three calls must have logged the check's
  // failure line.
  EXPECT_TRUE(HasTraceLine(Line(row.name, row.check_step, ZOD_E_INVALID_HANDLE)));
}

TEST_P(FlatHandleCheckTest, LiveHandleIsCheckedAndTheMemberCalled) {
  const HandleFunctionRow& row = GetParam();
  const Handle h;
  // Any code but the invalid-handle one passes; with a fresh empty handle most rows fail at a
  // later step, which is fine here.
  const QUZO_RESULT code = row.call(h.get());
  EXPECT_NE(code, ZOD_E_INVALID_HANDLE);
  EXPECT_TRUE(HasTraceLine(OkLine(row.name, row.check_step)));
  // Outputs are freed only on success, when the library handed one out. Whichever global was not
  // written is null, and delete[] on null does nothing.
  if (code == QUZO_OK) {
    delete[] g_text;
    delete[] g_bytes;
  }
  // Reset so the next row never frees a pointer that is not its own.
  g_text = nullptr;
  g_bytes = nullptr;
}

// Each parameterized case is named after its row's function.
INSTANTIATE_TEST_SUITE_P(Functions, FlatHandleCheckTest, testing::ValuesIn(kHandleFunctions),
                         [](const testing::TestParamInfo<HandleFunctionRow>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Outcome lines and results passed through

TEST(FlatVariantsTest, OutcomeLinesNameTheMembersStep) {
  const Handle h;
  // Cleared after the handle is made, so lines from initialization cannot satisfy the checks.
  smkernel::test::ClearTraceRecords();
  // Failures beyond the handle check log under a step named after the member, not after the check.
  EXPECT_EQ(Runo_SetServerRandom(h.get(), ""), QUZO_E_INVALIDARG);
  EXPECT_TRUE(HasTraceLine(Line("Runo_SetServerRandom", "Runo_SetServerRandom", QUZO_E_INVALIDARG)));
  char* out = nullptr;
  EXPECT_EQ(Runo_GetRSAEncryptedValue(h.get(), "00", &out), ZOD_E_NO_VALUE);
  // The RSA and SM2 variants share the step name "Runo_GetEncryptedValue"; a fresh handle holds no
  // value, so both stop there.
  EXPECT_TRUE(HasTraceLine(Line("Runo_GetRSAEncryptedValue", "Runo_GetEncryptedValue", ZOD_E_NO_VALUE)));
  EXPECT_EQ(Runo_GetSM2EncryptedValue(h.get(), "00", &out), ZOD_E_NO_VALUE);
  EXPECT_TRUE(HasTraceLine(Line("Runo_GetSM2EncryptedValue", "Runo_GetEncryptedValue", ZOD_E_NO_VALUE)));
  // With no server random set, an empty salt gives ZOD_E_NO_SERVER_RANDOM rather than an argument
  // error.
  EXPECT_EQ(Runo_GetPasswordHashWithSalt(h.get(), "", &out), ZOD_E_NO_SERVER_RANDOM);
  EXPECT_TRUE(HasTraceLine(
      Line("Runo_GetPasswordHashWithSalt", "Runo_GetPasswordHashWithSalt", ZOD_E_NO_SERVER_RANDOM)));
  EXPECT_EQ(Runo_GetPasswordStrength(h.get(), nullptr), QUZO_E_INVALIDARG);
  EXPECT_TRUE(HasTraceLine(Line("Runo_GetPasswordStrength", "Runo_GetPasswordStrength", QUZO_E_INVALIDARG)));
  EXPECT_EQ(Dux_GetDeviceInfoSM2EncryptedValue(h.get(), nullptr, "info", &out), ZOD_E_NO_SERVER_RANDOM);
  EXPECT_TRUE(HasTraceLine(Line("Dux_GetDeviceInfoSM2EncryptedValue", "GetEncryptedDeviceFingerprintValue",
                                ZOD_E_NO_SERVER_RANDOM)));
  // None of the failing calls above wrote the shared output pointer.
  EXPECT_EQ(out, nullptr);
}

TEST(FlatVariantsTest, MorvAndOrvaneReturnTheMembersResultWithoutAnOutcomeLine) {
  const Handle h;
  // Four bytes, including a tab, so the pattern checks below run against a known value.
  h.Insert("ab\tc");
  smkernel::test::ClearTraceRecords();
  // The results are compared as unsigned numbers: the member's verdicts and error codes come back
  // unchanged, and the all-ones result shows the value is passed up as it is.
  EXPECT_EQ(Morv_isValid(h.get(), "10111", 0), 0u);
  EXPECT_EQ(Morv_isValid(h.get(), "10211|00000|11111", 0), 1u);
  EXPECT_EQ(Morv_isValid(h.get(), "1011", 0), 0xFFFFFFFFu);
  EXPECT_EQ(Morv_isValid(h.get(), "10111", 8), ZOD_E_VALUE_TOO_SHORT);
  EXPECT_EQ(Morv_isValid(h.get(), nullptr, 0), QUZO_E_INVALIDARG);
  // These calls log nothing past the handle check, unlike the Runo_ and Dux_ functions above.
  EXPECT_FALSE(HasLineBeyondTheCheck("Morv_isValid"));
  char* out = nullptr;
  EXPECT_EQ(Orvane_Sm2EncryptValue(h.get(), "00", nullptr, 0, &out), QUZO_E_INVALIDARG);
  EXPECT_FALSE(HasLineBeyondTheCheck("Orvane_Sm2EncryptValue"));

  unsigned char* value = nullptr;
  int len = 0;
  // Hands out a copy of the inserted bytes with the tab intact; the caller frees it with delete[].
  ASSERT_EQ(Morv_GetSrcValue(h.get(), &value, &len), QUZO_OK);
  const std::unique_ptr<unsigned char[]> owned(value);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value), static_cast<size_t>(len)), "ab\tc");
}

TEST(FlatVariantsTest, DuxOutputOpensWithTheSessionKeyOfTheRandoms) {
  // An SM2 key pair from the package, whose public point is sent to the handle and whose private
  // key opens the client random.
  const smx::test::KeyPair sm2 = smx::test::PackageGeneratedKey();
  const ByteVec sr = smx::test::FromHex("00112233445566778899aabbccddeeff");
  const Handle h;
  // The server random must be set before the client random and the Dux_ output can be made.
  ASSERT_EQ(SetServerRandom(h.get(), PackageBase64(sr).c_str()), QUZO_OK);
  // The client random, as the server recovers it with its private key.
  char* text = nullptr;
  // The public key goes in as the Base64 of X followed by Y. The output is converted from the
  // C1C3C2 layout to DER before the package decrypts it.
  ASSERT_EQ(GetEncryptedClientRandom(h.get(), 1, PackageBase64(smx::test::Concat({sm2.x, sm2.y})).c_str(), 0,
                                     &text),
            QUZO_OK);
  const std::unique_ptr<char[]> cr_text(text);
  const ByteVec cr = zodkit::test::PackageSm2Decrypt(
                         sm2.pkey.get(), zodkit::test::C1C3C2ToDer(PackageUnbase64(cr_text.get()).value()))
                         .value_or(ByteVec{});
  // An empty or short result means decryption failed; without 16 bytes the key below cannot be
  // built.
  ASSERT_EQ(cr.size(), 16u);

  const std::string info = "MAC=00:11:22:33:44:55|OS=Linux|UUID=0123";
  ASSERT_EQ(Dux_GetDeviceInfoSM2EncryptedValue(h.get(), nullptr, info.c_str(), &text), QUZO_OK);
  const std::unique_ptr<char[]> out(text);
  // Key = first 8 bytes of the server random + first 8 of the client random; IV = last 8 of each.
  // Here the key begins 0011223344556677 and the IV begins 8899aabbccddeeff.
  ByteVec key(sr.begin(), sr.begin() + 8), iv(sr.begin() + 8, sr.end());
  key.insert(key.end(), cr.begin(), cr.begin() + 8);
  iv.insert(iv.end(), cr.begin() + 8, cr.end());
  // A wrong key or IV makes the package's decryption fail or give other text, so matching the
  // original info string proves the derivation.
  const std::optional<ByteVec> plain =
      zodkit::test::PackageSm4Cbc(false, key, iv, PackageUnbase64(out.get()).value_or(ByteVec{}));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), info);
}

TEST(FlatVariantsTest, MorvSm4MatchesThePackagesSm4Cbc) {
  const ByteVec key = smx::test::FromHex("0123456789abcdeffedcba9876543210");
  const ByteVec iv = smx::test::FromHex("000102030405060708090a0b0c0d0e0f");
  // Lengths below one block, one short of a block, exactly one block, and past two blocks exercise
  // the padding on every path.
  for (const size_t len : {1u, 15u, 16u, 33u}) {
    const ByteVec data(len, 0x5A);
    unsigned char* cipher = nullptr;
    int cipher_len = 0;
    ASSERT_EQ(Morv_SM4_Encrypt(data.data(), static_cast<int>(len), iv.data(), 16, key.data(), 16, &cipher,
                               &cipher_len),
              QUZO_OK);
    const std::unique_ptr<unsigned char[]> owned(cipher);
    const ByteVec got(cipher, cipher + cipher_len);
    // Compared as hex so a mismatch prints readably; the padding must match the package's SM4-CBC
    // byte for byte.
    EXPECT_EQ(ToHex(got), ToHex(zodkit::test::PackageSm4Cbc(true, key, iv, data).value_or(ByteVec{})));
    unsigned char* plain = nullptr;
    int plain_len = 0;
    // Decrypting Morv_'s own output must give back the input, padding removed.
    ASSERT_EQ(Morv_SM4_Decrypt(cipher, cipher_len, iv.data(), 16, key.data(), 16, &plain, &plain_len),
              QUZO_OK);
    const std::unique_ptr<unsigned char[]> owned_plain(plain);
    EXPECT_EQ(ToHex(ByteVec(plain, plain + plain_len)), ToHex(data));
  }
  unsigned char* out = nullptr;
  int out_len = 0;
  // Null data with a nonzero length is refused before any output is made.
  EXPECT_EQ(Morv_SM4_Encrypt(nullptr, 4, iv.data(), 16, key.data(), 16, &out, &out_len), QUZO_E_INVALIDARG);
}

TEST(FlatVariantsTest, VerifyPublicKeyHasAnOutcomeLine) {
  // Two unrelated keys: "product" only plays the first argument, and "test" makes the signature.
  const zodkit::test::RsaKey product = zodkit::test::GenerateRsaKey(1024);
  const zodkit::test::RsaKey test = zodkit::test::GenerateRsaKey(1024);
  const std::string text = "server key";
  // The signature is the hex of an RSA-SHA1 signature over the text's bytes, and the keys go in as
  // hex DER.
  const std::string sig = ToHex(zodkit::test::PackageRsaSign(test.pkey.get(), "SHA1", BytesOf(text)));
  smkernel::test::ClearTraceRecords();
  // Starts true so the first call is seen to write false when the test key verifies.
  bool is_product = true;
  EXPECT_EQ(Runo_VerifyPublicKey(ToHex(product.public_der).c_str(), ToHex(test.public_der).c_str(),
                                 text.c_str(), sig.c_str(), &is_product),
            QUZO_OK);
  EXPECT_FALSE(is_product);
  EXPECT_TRUE(HasTraceLine(OkLine("Runo_VerifyPublicKey", "Runo_VerifyPublicKey")));
  // With the product key in both places the signature fails to verify, and a failure line is
  // logged under the function's own name.
  EXPECT_EQ(Runo_VerifyPublicKey(ToHex(product.public_der).c_str(), ToHex(product.public_der).c_str(),
                                 text.c_str(), sig.c_str(), &is_product),
            QUZO_E_BAD_SIGNATURE);
  EXPECT_FALSE(is_product);
  EXPECT_TRUE(HasTraceLine(Line("Runo_VerifyPublicKey", "Runo_VerifyPublicKey", QUZO_E_BAD_SIGNATURE)));
}

// ---------------------------------------------------------------------------
// Handle-free functions

TEST(CheckStringMatchRegexTest, MatchesTheWholeTextWithThePatternSecond) {
  smkernel::test::ClearTraceRecords();
  bool match = false;
  // The text comes first and the pattern second; "123a" failing below shows the whole text must
  // match, not a prefix.
  EXPECT_EQ(CheckStringMatchRegex("123", "[0-9]+", &match), QUZO_OK);
  EXPECT_TRUE(match);
  EXPECT_TRUE(HasTraceLine(OkLine("CheckStringMatchRegex", "CheckRegexMatch")));
  EXPECT_EQ(CheckStringMatchRegex("123a", "[0-9]+", &match), QUZO_OK);
  EXPECT_FALSE(match);
  match = true;
  // An unbalanced group fails to compile: the call returns ZOD_E_REGEX_FAILED and leaves match as
  // it was set before.
  EXPECT_EQ(CheckStringMatchRegex("123", "([0-9]", &match), ZOD_E_REGEX_FAILED);
  EXPECT_TRUE(match);
  EXPECT_TRUE(HasTraceLine(Line("CheckStringMatchRegex", "CheckRegexMatch", ZOD_E_REGEX_FAILED)));
  EXPECT_EQ(CheckStringMatchRegex(nullptr, "a", &match), QUZO_E_INVALIDARG);
}

// The return code is ignored. "<null>" marks a call that wrote no output, so it cannot be confused
// with an empty string.
std::string EncodeHex(const ByteVec& bytes, int count) {
  char* out = nullptr;
  EncodeHexString(bytes.data(), count, &out);
  const std::unique_ptr<char[]> owned(out);
  return out == nullptr ? "<null>" : std::string(out);
}

TEST(EncodeHexStringTest, WritesUpperCaseDigitsHighNibbleFirst) {
  EXPECT_EQ(EncodeHex({0x01, 0xAB}, 2), "01AB");
  EXPECT_EQ(EncodeHex({}, 0), "");
  // A negative count gives an empty string, the same as a count of zero.
  EXPECT_EQ(EncodeHex({0x01}, -1), "");
  // Every byte, against the C library's "%02X".
  ByteVec all(256);
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    char two[3];
    std::snprintf(two, sizeof(two), "%02X", i);
    expected += two;
  }
  EXPECT_EQ(EncodeHex(all, 256), expected);
  // With no place to write, the call must return without touching memory.
  EncodeHexString(all.data(), 2, nullptr);  // nothing to write to: nothing happens
}

TEST(Base64ToHexTest, DecodesWithThePackageAndWritesUpperCaseHex) {
  struct Row {
    std::string text;
    std::optional<std::string> expected;  // when the package can't decode it
  };
  const ByteVec bytes = smx::test::FromHex("00ff10ab7e80c3");
  // Seven bytes, so the encoding ends in padding and the split row below cuts inside real data.
  const std::string whole = PackageBase64(bytes);
  const Row rows[] = {
      {whole, std::nullopt},
      {PackageBase64(ByteVec{0x01, 0xAB}), std::nullopt},
      {"", std::string()},
      // Bytes outside the alphabet are skipped, line breaks among them.
      {whole.substr(0, 4) + "\r\n" + whole.substr(4), ToUpperHex(bytes)},
  };
  for (const Row& row : rows) {
    char* out = nullptr;
    ASSERT_EQ(Base64ToHex(row.text.c_str(), &out), QUZO_OK) << row.text;
    const std::unique_ptr<char[]> owned(out);
    // Rows without an explicit value take the package's decoding of the same text as the expected
    // bytes.
    const std::string expected =
        row.expected.has_value() ? *row.expected : ToUpperHex(PackageUnbase64(row.text).value_or(ByteVec{}));
    EXPECT_EQ(std::string(out), expected);
  }
  char* out = nullptr;
  EXPECT_EQ(Base64ToHex(nullptr, &out), QUZO_E_INVALIDARG);
  // Either null argument is refused, and out stays null because neither call writes it.
  EXPECT_EQ(Base64ToHex("AAAA", nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

// SM3(Z || M), Z = SM3(ENTL || ID || a || b || Gx || Gy || X || Y) with the
// default identity (GB/T 32918.2 §5.5), from the standard's curve parameters
// and the package's SM3.
ByteVec IndependentSm3WithZ(const ByteVec& x, const ByteVec& y, const ByteVec& msg) {
  const smx::test::CurveParams curve = smx::test::LoadCurve(920);
  const std::string id = "1234567812345678";
  // ENTL is the identity length in bits: 16 bytes × 8 = 128, written big-endian as 0x00 0x80.
  const ByteVec z = zodkit::test::PackageSm3(
      smx::test::Concat({{0x00, 0x80}, BytesOf(id), curve.a, curve.b, curve.gx, curve.gy, x, y}));
  return zodkit::test::PackageSm3(smx::test::Concat({z, msg}));
}

// The code goes back through the pointer; an empty string stands for "no output".
std::string Sm3Base64(const ByteVec& data, const char* cert, QUZO_RESULT* code) {
  char* out = nullptr;
  *code = CalculateSM3Hash(data.data(), static_cast<int>(data.size()), cert, &out);
  const std::unique_ptr<char[]> owned(out);
  return out == nullptr ? std::string() : std::string(out);
}

TEST(CalculateSM3HashTest, WithoutCertificateIsTheBase64OfSm3) {
  // The 1000-byte message spans many 64-byte SM3 blocks, so block chaining is covered as well as
  // one block.
  for (const std::string& msg : {std::string("abc"), std::string(1000, 'm')}) {
    QUZO_RESULT code = 0;
    EXPECT_EQ(Sm3Base64(BytesOf(msg), nullptr, &code), PackageBase64(zodkit::test::PackageSm3(BytesOf(msg))));
    EXPECT_EQ(code, QUZO_OK);
  }
}

TEST(CalculateSM3HashTest, WithCertificateHashesZOfItsKeyFirst) {
  // The first 130 hex characters are 65 bytes: one leading byte, then 32-byte X and 32-byte Y,
  // which the next lines split.
  const ByteVec point = smx::test::FromHex(
      std::string(reinterpret_cast<const char*>(smx::test::PkiBytes("sm2_ee_sign.pub.hex").data()), 130));
  ASSERT_EQ(point.size(), 65u);
  const ByteVec x(point.begin() + 1, point.begin() + 33), y(point.begin() + 33, point.end());
  // The certificate goes in as the Base64 of its DER; its SM2 key gives the X and Y hashed into Z.
  const std::string cert = PackageBase64(smx::test::PkiBytes("sm2_ee_sign.der"));
  const ByteVec msg = BytesOf("message digest");
  QUZO_RESULT code = 0;
  EXPECT_EQ(Sm3Base64(msg, cert.c_str(), &code), PackageBase64(IndependentSm3WithZ(x, y, msg)));
  EXPECT_EQ(code, QUZO_OK);
}

TEST(CalculateSM3HashTest, Failures) {
  const ByteVec msg = BytesOf("abc");
  const std::string rsa_cert = PackageBase64(smx::test::PkiBytes("rsa_ee.der"));
  QUZO_RESULT code = 0;
  // Empty data gives an argument error even without a certificate.
  Sm3Base64(ByteVec{}, nullptr, &code);
  EXPECT_EQ(code, QUZO_E_INVALIDARG);
  // A certificate whose key is RSA is refused with the generic failure code.
  Sm3Base64(msg, rsa_cert.c_str(), &code);
  EXPECT_EQ(code, QUZO_E_FAIL);
  Sm3Base64(msg, "", &code);
  EXPECT_NE(code, QUZO_OK);
  char* out = nullptr;
  EXPECT_EQ(CalculateSM3Hash(nullptr, 3, nullptr, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3Hash(msg.data(), 3, nullptr, nullptr), QUZO_E_INVALIDARG);
}

class FileTest : public testing::Test {
 protected:
  // A scratch directory for the files each test writes.
  smx::test::TempDir dir_;
};

TEST_F(FileTest, ReadFileSimpleReadsTheWholeFileZeroTerminated) {
  // An embedded NUL shows the length is taken from the file, not from a terminator; the empty file
  // covers size zero.
  for (const std::string& content : {std::string("hello\0world", 11), std::string()}) {
    const std::string path = dir_.File("f");
    ASSERT_TRUE(smx::test::WriteFileBytes(path, BytesOf(content)));
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // Moves the stream one byte on; the whole content must still come back, so the function starts
    // from the beginning.
    std::fgetc(fp);  // read from the start whatever the position
    unsigned char* out = nullptr;
    // Starts at -1 so the check below proves the length was written.
    int len = -1;
    EXPECT_EQ(ReadFileSimple(fp, &out, &len), QUZO_OK);
    std::fclose(fp);
    const std::unique_ptr<unsigned char[]> owned(out);
    ASSERT_EQ(len, static_cast<int>(content.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), content.size()), content);
    // One extra zero byte follows the content, including for the empty file.
    EXPECT_EQ(out[content.size()], 0);
  }
}

TEST_F(FileTest, ReadFileSimpleRefusesAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Closing the write end lets reads reach end of file instead of waiting.
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  FILE* fp = fdopen(fds[0], "rb");
  ASSERT_NE(fp, nullptr);
  unsigned char* out = nullptr;
  int len = 0;
  // A pipe cannot be measured by seeking, so it is refused and out stays null.
  EXPECT_EQ(ReadFileSimple(fp, &out, &len), QUZO_E_READ_FAULT);
  EXPECT_EQ(out, nullptr);
  std::fclose(fp);
  EXPECT_EQ(ReadFileSimple(nullptr, &out, &len), QUZO_E_INVALIDARG);
}

// A stream whose end lies where `claimed_len` says while reads deliver only
// `delivered_len` bytes (of 'x'), as a file that shrinks after it was
// measured, or a device that reports a size it does not hold.
class ClaimingStream {
 public:
  ClaimingStream(off64_t claimed_len, off64_t delivered_len)
      : claimed_len_(claimed_len), delivered_len_(delivered_len) {
    // No write or close callbacks: the stream is read-only, and closing needs no cleanup from the
    // object.
    const cookie_io_functions_t io = {&Read, nullptr, &Seek, nullptr};
    fp_ = fopencookie(this, "rb", io);
  }
  ~ClaimingStream() {
    if (fp_ != nullptr) std::fclose(fp_);
  }
  ClaimingStream(const ClaimingStream&) = delete;
  ClaimingStream& operator=(const ClaimingStream&) = delete;
  FILE* get() const { return fp_; }
  int num_reads() const { return num_reads_; }

 private:
  // Fills with 'x' up to delivered_len and returns 0 from there on, even if a seek put pos_ past
  // it.
  static ssize_t Read(void* cookie, char* buf, size_t size) {
    auto* self = static_cast<ClaimingStream*>(cookie);
    // Counts every call stdio makes to Read; one fread may make several, so tests only ask whether
    // any was made.
    ++self->num_reads_;
    if (self->pos_ >= self->delivered_len_) return 0;
    const size_t n = std::min(size, static_cast<size_t>(self->delivered_len_ - self->pos_));
    std::memset(buf, 'x', n);
    self->pos_ += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
  }
  // SEEK_END measures from claimed_len, so seeking to the end and asking the position reports the
  // claimed size. For example, claiming 1000 but delivering 600 measures 1000 and then reads stop
  // at 600.
  static int Seek(void* cookie, off64_t* offset, int whence) {
    auto* self = static_cast<ClaimingStream*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->pos_ : self->claimed_len_;
    // Positions before the start are refused, as for a real file.
    if (base + *offset < 0) return -1;
    self->pos_ = base + *offset;
    *offset = self->pos_;
    return 0;
  }

  off64_t claimed_len_;
  off64_t delivered_len_;
  off64_t pos_ = 0;
  int num_reads_ = 0;
  FILE* fp_ = nullptr;
};

struct ClaimedSizeRow {
  const char* name;
  // The size the stream reports when measured from its end.
  off64_t claimed_len;
  // The bytes reads actually deliver, all of them 'x'.
  off64_t delivered_len;
  // The code ReadFileSimple must return.
  QUZO_RESULT expected;
  const char* failed_step;  // NULL on success
  bool reads;               // whether the content is read at all
};

// A size the signed 32-bit count can't hold with its terminator is refused
// before anything is allocated or read (cut to 32 bits, 2^32 + 5 would pass
// for 5); a stream that delivers less than it measured is refused rather than
// handed out padded with zeros.
const ClaimedSizeRow kClaimedSizeRows[] = {
    {"int32_max", INT32_MAX, 0, QUZO_E_READ_FAULT, "Check file size", false},
    {"two_to_the_32_plus_5", (off64_t{1} << 32) + 5, 5, QUZO_E_READ_FAULT, "Check file size", false},
    {"one_tebibyte", off64_t{1} << 40, 0, QUZO_E_READ_FAULT, "Check file size", false},
    {"claims_1000_delivers_600", 1000, 600, QUZO_E_READ_FAULT, "fread", true},
    {"claims_1000_delivers_0", 1000, 0, QUZO_E_READ_FAULT, "fread", true},
    {"claims_1000_delivers_1000", 1000, 1000, QUZO_OK, nullptr, true},
};

class ReadFileSimpleSizeTest : public testing::TestWithParam<ClaimedSizeRow> {
 protected:
  // Cleared so the failure line checked below is this row's own.
  void SetUp() override { smkernel::test::ClearTraceRecords(); }
};

TEST_P(ReadFileSimpleSizeTest, HandsOutOnlyWhatTheStreamHolds) {
  const ClaimedSizeRow& row = GetParam();
  ClaimingStream stream(row.claimed_len, row.delivered_len);
  ASSERT_NE(stream.get(), nullptr);
  unsigned char* out = nullptr;
  // Stays -1 on refusal, showing a failed call leaves the length untouched.
  int len = -1;
  EXPECT_EQ(ReadFileSimple(stream.get(), &out, &len), row.expected);
  const std::unique_ptr<unsigned char[]> owned(out);
  // Size refusals must happen before any read; short-stream rows must have tried to read.
  EXPECT_EQ(stream.num_reads() > 0, row.reads);
  if (row.failed_step != nullptr) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, -1);
    EXPECT_TRUE(HasTraceLine(Line("ReadFileSimple", row.failed_step, row.expected)));
    return;
  }
  ASSERT_NE(out, nullptr);
  // On success the length is the full claimed size, every byte delivered as 'x', and a zero byte
  // follows.
  ASSERT_EQ(len, row.claimed_len);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)),
            std::string(static_cast<size_t>(len), 'x'));
  EXPECT_EQ(out[len], 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadFileSimpleSizeTest, testing::ValuesIn(kClaimedSizeRows),
                         [](const testing::TestParamInfo<ClaimedSizeRow>& info) { return info.param.name; });

TEST_F(FileTest, VerifyPluginFileSignatureAcceptsOpensslSha1SignaturesOnly) {
  const std::string data = dir_.File("plugin.bin");
  ByteVec content(5000);
  // Byte i is (i × 31 + 7) mod 256, so neighbouring bytes differ and a one-byte change lands in
  // varied data.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31 + 7);
  ASSERT_TRUE(smx::test::WriteFileBytes(data, content));
  std::string log;
  // Signs with SHA-1 using the test PKI's RSA key, then Base64-encodes the signature, as the
  // function expects.
  ASSERT_TRUE(smx::test::RunOpenssl(
      {"dgst", "-sha1", "-sign", smx::test::PkiPath("rsa_ee.key.pem"), "-out", dir_.File("sig.bin"), data},
      &log))
      << log;
  ASSERT_TRUE(
      smx::test::RunOpenssl({"base64", "-in", dir_.File("sig.bin"), "-out", dir_.File("sig.b64")}, &log))
      << log;
  // Same key and data but SHA-256, which must be refused.
  ASSERT_TRUE(smx::test::RunOpenssl({"dgst", "-sha256", "-sign", smx::test::PkiPath("rsa_ee.key.pem"), "-out",
                                     dir_.File("sig256.bin"), data},
                                    &log))
      << log;
  ASSERT_TRUE(smx::test::RunOpenssl(
      {"base64", "-in", dir_.File("sig256.bin"), "-out", dir_.File("sig256.b64")}, &log))
      << log;
  const std::string cert = PackageBase64(smx::test::PkiBytes("rsa_ee.der"));
  // The CA's certificate carries a different key, so the good signature must fail against it.
  const std::string other_cert = PackageBase64(smx::test::PkiBytes("rsa_ca.der"));

  const std::string changed = dir_.File("changed.bin");
  ByteVec flipped = content;
  // One bit flipped in the middle byte of 5000 breaks the signature.
  flipped[2500] ^= 0x01;
  ASSERT_TRUE(smx::test::WriteFileBytes(changed, flipped));

  struct Row {
    const char* name;
    std::string data, sig;
    const std::string* cert;
    QUZO_RESULT expected;
  };
  // Missing data or signature files give an argument error, not a signature error.
  const Row rows[] = {
      {"signed", data, dir_.File("sig.b64"), &cert, QUZO_OK},
      {"one_byte_changed", changed, dir_.File("sig.b64"), &cert, QUZO_E_BAD_SIGNATURE},
      {"other_key", data, dir_.File("sig.b64"), &other_cert, QUZO_E_BAD_SIGNATURE},
      {"sha256_signature", data, dir_.File("sig256.b64"), &cert, QUZO_E_BAD_SIGNATURE},
      {"no_data_file", dir_.File("missing"), dir_.File("sig.b64"), &cert, QUZO_E_INVALIDARG},
      {"no_signature_file", data, dir_.File("missing"), &cert, QUZO_E_INVALIDARG},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VerifyPluginFileSignature(row.data.c_str(), row.sig.c_str(), row.cert->c_str()), row.expected)
        << row.name;
  }
  // Each null path is refused; the last call also passes the data file as the signature path, but
  // the null certificate is refused anyway.
  EXPECT_EQ(VerifyPluginFileSignature(nullptr, data.c_str(), cert.c_str()), QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifyPluginFileSignature(data.c_str(), nullptr, cert.c_str()), QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifyPluginFileSignature(data.c_str(), data.c_str(), nullptr), QUZO_E_INVALIDARG);
}

}  // namespace
