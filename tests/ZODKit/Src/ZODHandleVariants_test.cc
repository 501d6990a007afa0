// The customer-variant members of ZODHandle, checked against independent
// sides: the C library's <cctype> classes for the character classes, the
// OpenSSL package's RSA (no padding and PKCS#1 v1.5), SM2, MD5 and RSA
// signatures with keys made at test time.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZODKit/Src/CharacterClassRule.h"
#include "ZODKit/Src/ZODHandle.h"
#include "tests/ZODKit/Src/package_public_key.h"
#include "tests/ZODKit/Src/zod_handle_test_util.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using smx::test::ToHex;
using smx::test::ToUpperHex;
using zodkit::test::BytesOf;
using zodkit::test::ByteVec;
using zodkit::test::CallForText;
using zodkit::test::NewHandle;
using zodkit::test::PackageUnbase64;
using zodkit::test::RsaKey;
using zodkit::test::TextOutput;

constexpr QUZO_RESULT kMalformedRule = 0xFFFFFFFFu;  // -1

// ---------------------------------------------------------------------------
// Character classes

// Every byte, classified by the C library in the "C" locale (POSIX classes),
// as the rules see it: upper, else lower, else digit, else printable, else
// white space.
TEST(CharacterClassTest, EveryByteFallsInTheClassOfTheCLocale) {
  // The <cctype> predicates depend on LC_CTYPE, so the locale is pinned to "C" before the loop. If
  // setlocale cannot switch, the bytes would be compared against an unknown table, so the test
  // stops instead.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  // c runs over every byte value as an int, the type the <cctype> predicates take, so no negative
  // char ever reaches them.
  for (int c = 0; c < 256; ++c) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // Each byte is classified alone as a one-byte span, so got holds only that byte's class flags.
    const zodkit::CharacterClasses got = zodkit::ClassifyBytes({&byte, 1});
    const bool upper = std::isupper(c) != 0;
    const bool lower = std::islower(c) != 0;
    const bool digit = std::isdigit(c) != 0;
    // The classes are exclusive in this order: a printable byte counts as other printable only if
    // it is none of upper, lower or digit. Example: '#' is printable and not alphanumeric, so it
    // is other printable, while 'A' is upper only.
    const bool print = std::isprint(c) != 0 && !upper && !lower && !digit;
    // Only white space that is not printable counts here. The space byte 0x20, which isprint
    // accepts, therefore lands in other_printable, while tab and newline land in white_space.
    const bool space = std::isspace(c) != 0 && std::isprint(c) == 0;
    EXPECT_EQ(got.upper, upper) << c;
    EXPECT_EQ(got.lower, lower) << c;
    EXPECT_EQ(got.digit, digit) << c;
    EXPECT_EQ(got.other_printable, print) << c;
    EXPECT_EQ(got.white_space, space) << c;
  }
}

// One row of the parameterized rule test: a rule text, the stored value, a minimum length and the
// code Morv_passwordIsValid must return for them.
struct RuleRow {
  const char* name;
  const char* rules;  // NULL: no rules text
  std::string value;
  int min_length;
  QUZO_RESULT expected;
};

// By these rows each rule piece is five characters: 0 forbids a class, 1 allows it and 2 demands
// it. The positions mean other printable, white space, upper, lower and digit, in that order.
// Pieces are split on '|' and tried left to right, and the verdict is that of the last piece
// tried. Example: "21111|10111" on "abc123" fails the first piece for want of a symbol and passes
// the second.
const RuleRow kRuleRows[] = {
    // The default rule forbids only non-printable white space.
    {"default_tab_fails", "10111", "ab\tc", 0, 0},
    {"default_space_passes", "10111", "ab c", 0, 1},
    {"empty_text_is_the_default_rule", "", "ab\tc", 0, 0},
    {"only_separators_is_the_default_rule", "||", "ab c", 0, 1},
    // Five 2s demand all five classes.
    {"all_classes_demanded_and_present", "22222", "aB3 \t", 0, 1},
    {"all_classes_demanded_one_missing", "22222", "aB3 ", 0, 0},
    {"digit_forbidden", "11110", "abc1", 0, 0},
    {"upper_demanded", "11211", "abc1", 0, 0},
    {"characters_after_the_fifth_ignored", "1111122222", "a", 0, 1},
    // Bytes 0x80 and above are of no class: "00000" lets them through.
    {"high_bytes_have_no_class", "00000", "\xC3\xA9", 0, 1},
    {"four_characters_are_malformed", "1011", "abc", 0, kMalformedRule},
    {"first_rule_demands_symbols_second_is_default", "21111|10111", "abc123", 0, 1},
    {"last_rule_tested_decides", "21111|1011", "abc123", 0, kMalformedRule},
    {"first_passing_rule_wins", "10111|1011", "abc", 0, 1},
    {"empty_pieces_skipped", "|21111||", "abc", 0, 0},
    // The length comes before the rules, also before a malformed one.
    {"seven_bytes_under_eight", "10111", "abcdefg", 8, ZOD_E_VALUE_TOO_SHORT},
    {"too_short_before_a_malformed_rule", "1", "abc", 8, ZOD_E_VALUE_TOO_SHORT},
    {"eight_bytes_at_eight", "10111", "abcdefgh", 8, 1},
    {"empty_value_under_one", "10111", "", 1, ZOD_E_VALUE_TOO_SHORT},
    {"empty_value_passes_the_default", "10111", "", 0, 1},
    {"null_rules", nullptr, "abc", 0, QUZO_E_INVALIDARG},
};

// Fixture for kRuleRows; each row becomes one named test case.
class PasswordRuleTest : public testing::TestWithParam<RuleRow> {};

TEST_P(PasswordRuleTest, GivesTheVerdictOrCode) {
  const RuleRow& row = GetParam();
  // NewHandle stores the row's value in a fresh handle, so no row sees state left by another.
  const auto h = NewHandle(row.value);
  // The result is compared raw: 1 and 0 are verdicts, and anything else is an error code or the
  // malformed-rule value.
  EXPECT_EQ(h->Morv_passwordIsValid(row.rules, row.min_length), row.expected);
}

// The name generator uses each row's name, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PasswordRuleTest, testing::ValuesIn(kRuleRows),
                         [](const testing::TestParamInfo<RuleRow>& info) { return info.param.name; });

TEST(PasswordRuleTest, IsValidForRuleTestsTheFlagsInPositionOrder) {
  // Flags: upper, lower, digit, other printable, white space.
  EXPECT_EQ(isValidForRule("22222", true, true, true, true, true), 1);
  // All five flags are set and the first position, which the rows tie to other printable, is 0. A
  // forbidden class is present, so the verdict is 0.
  EXPECT_EQ(isValidForRule("02222", true, true, true, true, true), 0);
  // The 0 sits at the second position and only the last flag is false, so nothing forbidden is
  // present and every demanded class is. The verdict is 1.
  EXPECT_EQ(isValidForRule("20222", true, true, true, true, false), 1);
  // Only the digit flag is set and the fifth position forbids it, so the verdict is 0. The 'x'
  // characters do not make the rule malformed; only its length does that.
  EXPECT_EQ(isValidForRule("xxxx0", false, false, true, false, false), 0);
  // Four characters are one short of a rule, so the result is -1 whatever the flags.
  EXPECT_EQ(isValidForRule("xxxx", false, false, false, false, false), -1);
  // A null rule gives -1, the same result as a malformed one.
  EXPECT_EQ(isValidForRule(nullptr, false, false, false, false, false), -1);
}

// Morv_getSrcValue hands back the stored value in a buffer the caller owns. The test frees it with
// delete[] through unique_ptr<u8[]>.
TEST(MorvSrcValueTest, HandsOutThePlainValue) {
  const auto h = NewHandle("s3cret!");
  u8* out = nullptr;
  int len = 0;
  ASSERT_EQ(h->Morv_getSrcValue(&out, &len), QUZO_OK);
  const std::unique_ptr<u8[]> owned(out);
  // The value is compared as bytes using the returned length; the test relies on no terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), "s3cret!");
}

// ---------------------------------------------------------------------------
// Runo_: keys made once for the suite

class RunoTest : public zodkit::test::PackageKeysTest {
 protected:
  // The base suite setup runs first. Then one 1024-bit RSA key is generated and shared by every
  // test in the suite as the test verifying key.
  static void SetUpTestSuite() {
    PackageKeysTest::SetUpTestSuite();
    test_key_ = new RsaKey(zodkit::test::GenerateRsaKey(1024));
  }
  // Teardown mirrors setup in reverse: the suite's own key is freed before the base releases its
  // keys. The pointer is reset so a later suite sees none.
  static void TearDownTestSuite() {
    delete test_key_;
    test_key_ = nullptr;
    PackageKeysTest::TearDownTestSuite();
  }
  // Each test starts with an empty trace record, so trace checks see only the lines of its own
  // calls.
  void SetUp() override { smkernel::test::ClearTraceRecords(); }

  // Gives the SM2 public key as the hex of x followed by y, with no prefix byte. Callers shorten
  // or lengthen this string to make bad keys.
  static std::string Sm2Hex() { return ToHex(smx::test::Concat({sm2_->x, sm2_->y})); }

  // Stores the server random on a fresh handle. It uses EXPECT rather than ASSERT because ASSERT
  // cannot be used in a function that returns a value.
  static std::unique_ptr<ZODHandle> RunoHandle(const std::string& value, const char* server_random) {
    auto h = NewHandle(value);
    EXPECT_EQ(h->Runo_SetServerRandom(server_random), QUZO_OK);
    return h;
  }

  // Owned by the suite: allocated in SetUpTestSuite, deleted in TearDownTestSuite, and null
  // between suites.
  inline static RsaKey* test_key_ = nullptr;
};

// Sixteen characters, so P is the two digits "16" plus these 16 bytes, 18 bytes in all.
constexpr char kServerRandom16[] = "R4nd0mT3xt-16chr";

// The 128-byte block: 00 02 P R 00 value, P = "%02d" length || server random,
// R non-zero bytes.
void ExpectRunoBlock(const ByteVec& block, const std::string& server_random, const std::string& value) {
  // Both the RSA-1024 path and the SM2 path carry a 128-byte block, the size of a 1024-bit
  // modulus.
  ASSERT_EQ(block.size(), 128u);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x02);
  char length[16];
  // %02zu pads to at least two digits: 1 gives "01", 16 gives "16" and 100 gives "100". A
  // 100-character random therefore makes P 103 bytes long.
  std::snprintf(length, sizeof(length), "%02zu", server_random.size());
  const std::string p = std::string(length) + server_random;
  // P must follow the 00 02 header directly, before any random byte.
  EXPECT_EQ(std::string(block.begin() + 2, block.begin() + 2 + static_cast<long>(p.size())), p);
  // fill_end is the index of the zero separator. Example: a value of 8 bytes puts the separator at
  // 119 and the value at 120 to 127.
  const size_t fill_end = 128 - value.size() - 1;
  // Every fill byte must be non-zero, or the first zero would end the padding early and the value
  // would be read from the wrong place. Example: with P of 18 and a value of 8, bytes 20 to 118
  // are checked, 99 of them.
  for (size_t i = 2 + p.size(); i < fill_end; ++i) EXPECT_NE(block[i], 0x00) << "fill byte " << i;
  EXPECT_EQ(block[fill_end], 0x00);
  // The value runs right to the end of the block.
  EXPECT_EQ(std::string(block.begin() + static_cast<long>(fill_end) + 1, block.end()), value);
}

// A server random and a value length that must still encrypt.
struct RunoLengthRow {
  const char* name;
  const char* server_random;
  size_t value_len;
};

// The padding string of PKCS#1 v1.5 (RFC 8017 §7.2.1) holds P and at least 8
// random bytes: with P of 18 bytes (a 16-character server random) the value
// may take up to 125 - 18 - 8 = 99 bytes, with P of 3 (one character) 114.
const RunoLengthRow kRunoLengthRows[] = {
    {"value_of_1", kServerRandom16, 1},
    {"value_of_8", kServerRandom16, 8},
    {"value_of_64", kServerRandom16, 64},
    {"value_of_99_leaves_8_fill_bytes", kServerRandom16, 99},
    {"short_server_random_value_of_114_leaves_8_fill_bytes", "x", 114},
};

// Combining RunoTest with WithParamInterface lets the parameterized cases reuse the suite's keys.
class RunoRsaLengthTest : public RunoTest, public testing::WithParamInterface<RunoLengthRow> {};

TEST_P(RunoRsaLengthTest, PackageRemovesPkcs1PaddingToTheValueAndThePaddingCarriesTheServerRandom) {
  const RunoLengthRow& row = GetParam();
  const std::string value(row.value_len, 'v');
  // The value is row.value_len copies of 'v', stored together with the row's server random.
  const auto h = RunoHandle(value, row.server_random);
  const TextOutput out = CallForText(
      [&](char** o) { return h->Runo_GetEncryptedValue(0, ToHex(rsa1024_->public_der).c_str(), o); });
  ASSERT_EQ(out.code, QUZO_OK);
  // 172 Base64 characters encode exactly 128 bytes: 43 groups of up to three bytes give 43 × 4 =
  // 172.
  EXPECT_EQ(out.text.size(), 172u);
  // Bad Base64 yields an empty vector, which the decrypt below then rejects.
  const ByteVec cipher = PackageUnbase64(out.text).value_or(ByteVec{});
  // Decrypting with PKCS#1 v1.5 padding removal proves the block is a well-formed type-2 block
  // whose message is the value alone.
  const std::optional<ByteVec> plain =
      zodkit::test::PackageRsaDecrypt(rsa1024_->pkey.get(), cipher, RSA_PKCS1_PADDING);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), value);
  // Decrypting the same ciphertext without padding removal exposes the raw block, so the server
  // random inside P can be checked.
  const std::optional<ByteVec> block =
      zodkit::test::PackageRsaDecrypt(rsa1024_->pkey.get(), cipher, RSA_NO_PADDING);
  ASSERT_TRUE(block.has_value());
  ExpectRunoBlock(*block, row.server_random, value);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RunoRsaLengthTest, testing::ValuesIn(kRunoLengthRows),
                         [](const testing::TestParamInfo<RunoLengthRow>& info) { return info.param.name; });

// Cipher type 1 selects SM2, with the key as x||y hex. The same block layout is expected inside.
TEST_F(RunoTest, Sm2OutputOpensWithThePackageToTheSameBlock) {
  const std::string value = "p4ssw0rd";
  const auto h = RunoHandle(value, kServerRandom16);
  const TextOutput out =
      CallForText([&](char** o) { return h->Runo_GetEncryptedValue(1, Sm2Hex().c_str(), o); });
  ASSERT_EQ(out.code, QUZO_OK);
  const ByteVec cipher = PackageUnbase64(out.text).value_or(ByteVec{});
  // 224 is the 128-byte block plus the 96 bytes of SM2 overhead that the Orvane test also counts.
  ASSERT_EQ(cipher.size(), 224u);
  const std::optional<ByteVec> block =
      zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(cipher));
  ASSERT_TRUE(block.has_value());
  ExpectRunoBlock(*block, kServerRandom16, value);
}

// One failing call: the value length, an optional server random, the cipher type, which key to
// pass, the expected code, and the step named in the failure trace line.
struct RunoFailureRow {
  const char* name;
  size_t value_len;
  const char* server_random;  // NULL: none stored
  int cipher_type;
  // kRsa2048 is a valid key of the wrong size, kSm2Short drops the last of the 64 key bytes,
  // kNotHex is not hex, and kNoKey passes a null key.
  enum Key { kRsa1024, kRsa2048, kSm2, kSm2Short, kNotHex, kNoKey } key;
  QUZO_RESULT expected;
  const char* step;  // the failure line's step
};

// The fill length is 125 − P − value. Example: P of 18 and a value of 100 leave 7 bytes, one under
// the minimum of 8. A value of 108 would need −1 bytes, so it has no room at all.
const RunoFailureRow kRunoFailures[] = {
    // Fewer than 8 random bytes: not a PKCS#1 v1.5 block, and a guess at the
    // value could be confirmed by trying every fill (255 tries for one byte)
    // with the public key and the server random alone.
    {"value_of_100_leaves_7_fill_bytes", 100, kServerRandom16, 0, RunoFailureRow::kRsa1024,
     ZOD_E_PADDING_LENGTH, "Check server random padding length"},
    {"value_of_100_leaves_7_fill_bytes_sm2", 100, kServerRandom16, 1, RunoFailureRow::kSm2,
     ZOD_E_PADDING_LENGTH, "Check server random padding length"},
    {"value_of_106_leaves_1_fill_byte", 106, kServerRandom16, 0, RunoFailureRow::kRsa1024,
     ZOD_E_PADDING_LENGTH, "Check server random padding length"},
    {"value_of_107_leaves_no_fill", 107, kServerRandom16, 0, RunoFailureRow::kRsa1024, ZOD_E_PADDING_LENGTH,
     "Check server random padding length"},
    {"short_server_random_value_of_115_leaves_7_fill_bytes", 115, "x", 0, RunoFailureRow::kRsa1024,
     ZOD_E_PADDING_LENGTH, "Check server random padding length"},
    // P of 3 bytes and a value of 118: a padding string of 7 bytes in all.
    {"short_server_random_value_of_118", 118, "x", 0, RunoFailureRow::kRsa1024, ZOD_E_PADDING_LENGTH,
     "Check server random padding length"},
    {"value_of_108_has_no_room", 108, kServerRandom16, 0, RunoFailureRow::kRsa1024, ZOD_E_PADDING_LENGTH,
     "Check server random padding length"},
    {"value_of_108_has_no_room_sm2", 108, kServerRandom16, 1, RunoFailureRow::kSm2, ZOD_E_PADDING_LENGTH,
     "Check server random padding length"},
    // 124 characters make P 127 bytes long: over the block's limit of 126.
    {"server_random_of_124", 1,
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "012345678901234567890123",
     0, RunoFailureRow::kRsa1024, ZOD_E_PADDING_LENGTH, "Check server random padding length"},
    {"no_value", 0, kServerRandom16, 0, RunoFailureRow::kRsa1024, ZOD_E_NO_VALUE,
     "Check m_pbyTempEncryptedValue and m_nTempEncryptedValueSize"},
    {"no_server_random", 4, nullptr, 0, RunoFailureRow::kRsa1024, ZOD_E_NO_SERVER_RANDOM,
     "Check m_pbyServerRandom"},
    {"no_key", 4, kServerRandom16, 0, RunoFailureRow::kNoKey, ZOD_E_NO_PUBLIC_KEY, "Check publicKey"},
    {"rsa_2048_takes_no_128_byte_block", 4, kServerRandom16, 0, RunoFailureRow::kRsa2048,
     QUZO_E_ENCRYPT_FAILED, "RSA_Encrypt_ByPubKey for padding value"},
    {"sm2_key_of_63_bytes", 4, kServerRandom16, 1, RunoFailureRow::kSm2Short, QUZO_E_INVALIDARG,
     "Check SM2 public key size is 64"},
    {"key_not_hex", 4, kServerRandom16, 1, RunoFailureRow::kNotHex, QUZO_E_INVALIDARG,
     "ConvertStringToBinaryData for public key"},
    // Another cipher type is refused before anything is looked at.
    {"cipher_type_2", 0, nullptr, 2, RunoFailureRow::kNoKey, QUZO_E_INVALIDARG, "Cipher type is error"},
    {"cipher_type_minus_1", 4, kServerRandom16, -1, RunoFailureRow::kSm2, QUZO_E_INVALIDARG,
     "Cipher type is error"},
};

// Uses the same combination as the length test, so the failure rows reach the suite keys.
class RunoFailureTest : public RunoTest, public testing::WithParamInterface<RunoFailureRow> {};

TEST_P(RunoFailureTest, ReturnsTheCodeAndHandsOutNothing) {
  const RunoFailureRow& row = GetParam();
  // A length of 0 leaves the handle with an empty value, which is what the no_value row relies on.
  auto h = NewHandle(std::string(row.value_len, 'v'));
  // A null server random in the row means none is stored, so the member must find none.
  if (row.server_random != nullptr) {
    ASSERT_EQ(h->Runo_SetServerRandom(row.server_random), QUZO_OK);
  }
  std::string key;
  switch (row.key) {
    case RunoFailureRow::kRsa1024:
      key = ToHex(rsa1024_->public_der);
      break;
    case RunoFailureRow::kRsa2048:
      key = ToHex(rsa2048_->public_der);
      break;
    case RunoFailureRow::kSm2:
      key = Sm2Hex();
      break;
    case RunoFailureRow::kSm2Short:
      // 126 hex digits are 63 bytes, one short of the 64 an SM2 key needs.
      key = Sm2Hex().substr(0, 126);
      break;
    case RunoFailureRow::kNotHex:
      key = "04zz";
      break;
    case RunoFailureRow::kNoKey:
      break;
  }
  // Cleared after storing the server random, so the trace line checked below can only come from
  // Runo_GetEncryptedValue.
  smkernel::test::ClearTraceRecords();
  const TextOutput out = CallForText([&](char** o) {
    // kNoKey passes null, not an empty string.
    return h->Runo_GetEncryptedValue(row.cipher_type,
                                     row.key == RunoFailureRow::kNoKey ? nullptr : key.c_str(), o);
  });
  EXPECT_EQ(out.code, row.expected);
  // A failing call must leave the output exactly as CallForText handed it in.
  EXPECT_TRUE(out.untouched);
  char line[160];
  // The expected line is built from the member name, the row's step and the code as eight hex
  // digits. A wrong step name therefore fails the check even when the code matches.
  std::snprintf(line, sizeof(line), "Runo_GetEncryptedValue - %s failed(0x%08x)", row.step, row.expected);
  EXPECT_TRUE(smkernel::test::HasTraceLine(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(Rows, RunoFailureTest, testing::ValuesIn(kRunoFailures),
                         [](const testing::TestParamInfo<RunoFailureRow>& info) { return info.param.name; });

// With a valid SM2 key, value and server random, the null output pointer alone makes the call fail
// with QUZO_E_INVALIDARG.
TEST_F(RunoTest, NullOutputIsRefusedAfterTheKeyAndValueChecks) {
  const auto h = RunoHandle("abc", kServerRandom16);
  EXPECT_EQ(h->Runo_GetEncryptedValue(1, Sm2Hex().c_str(), nullptr), QUZO_E_INVALIDARG);
  EXPECT_TRUE(
      smkernel::test::HasTraceLine("Runo_GetEncryptedValue - Encrypted value is null failed(0x80070057)"));
}

// Runo_GetServerRandomPaddingValue returns P itself, the length prefix followed by the server
// random, in a buffer the caller frees.
TEST_F(RunoTest, PaddingValueIsTheTwoDigitLengthAndTheText) {
  struct Row {
    std::string server_random;
    std::string expected;
  };
  // A 100-character random gets a three-digit prefix, because %02d sets only a minimum width.
  const Row rows[] = {{"x", "01x"}, {"abc", "03abc"}, {std::string(100, 'z'), "100" + std::string(100, 'z')}};
  for (const Row& row : rows) {
    // An empty value is enough here, since P depends only on the stored server random.
    const auto h = RunoHandle("", row.server_random.c_str());
    u8* out = nullptr;
    int len = 0;
    ASSERT_EQ(h->Runo_GetServerRandomPaddingValue(&out, &len), QUZO_OK);
    const std::unique_ptr<u8[]> owned(out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), row.expected);
  }
}

// "first" is stored and then an empty random is refused. The padding query afterwards finds no
// random at all, so a failed set discards the earlier random rather than keeping it.
TEST_F(RunoTest, SetServerRandomFailureLeavesNone) {
  const auto h = RunoHandle("", "first");
  EXPECT_EQ(h->Runo_SetServerRandom(""), QUZO_E_INVALIDARG);
  u8* out = nullptr;
  int len = 0;
  EXPECT_EQ(h->Runo_GetServerRandomPaddingValue(&out, &len), ZOD_E_NO_SERVER_RANDOM);
  EXPECT_EQ(out, nullptr);
  // A null random is refused with the same code.
  EXPECT_EQ(h->Runo_SetServerRandom(nullptr), QUZO_E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// Salted hash and strength

TEST_F(RunoTest, SaltedHashIsThePackagesMd5InUpperCaseHex) {
  // The rows cover a one-byte salt, a longer salt, and a 200-byte value.
  struct Row {
    std::string salt, value;
  };
  const Row rows[] = {{"s", "a"}, {"salt-1234567890", "P@ssw0rd"}, {"x", std::string(200, 'q')}};
  for (const Row& row : rows) {
    const auto h = NewHandle(row.value);
    const TextOutput out =
        CallForText([&](char** o) { return h->Runo_GetPasswordHashWithSalt(row.salt.c_str(), o); });
    ASSERT_EQ(out.code, QUZO_OK);
    // The digest is MD5 over the salt followed by the value, not the reverse, written as
    // upper-case hex. Its 16 bytes give 32 characters.
    EXPECT_EQ(out.text, ToUpperHex(zodkit::test::PackageDigest("MD5", BytesOf(row.salt + row.value))));
    EXPECT_EQ(out.text.size(), 32u);
  }
}

TEST_F(RunoTest, SaltedHashFailures) {
  const auto h = NewHandle("abc");
  const auto empty = NewHandle("");
  char* out = nullptr;
  // An empty or null salt, and even a null output pointer, all report ZOD_E_NO_SERVER_RANDOM
  // rather than QUZO_E_INVALIDARG.
  EXPECT_EQ(h->Runo_GetPasswordHashWithSalt("", &out), ZOD_E_NO_SERVER_RANDOM);
  EXPECT_EQ(h->Runo_GetPasswordHashWithSalt(nullptr, &out), ZOD_E_NO_SERVER_RANDOM);
  EXPECT_EQ(h->Runo_GetPasswordHashWithSalt("s", nullptr), ZOD_E_NO_SERVER_RANDOM);
  // With a valid salt and output, an empty stored value reports ZOD_E_NO_VALUE.
  EXPECT_EQ(empty->Runo_GetPasswordHashWithSalt("s", &out), ZOD_E_NO_VALUE);
  // None of the failing calls wrote the output pointer.
  EXPECT_EQ(out, nullptr);
}

// A value and the strength grade expected for it.
struct StrengthRow {
  const char* value;
  int expected;
};

class RunoStrengthTest : public testing::TestWithParam<StrengthRow> {};

TEST_P(RunoStrengthTest, GradesTheValue) {
  const auto h = NewHandle(GetParam().value);
  // No row expects -7, so a success that left the output unwritten would show up as a mismatch.
  int strength = -7;
  ASSERT_EQ(h->Runo_GetPasswordStrength(&strength), QUZO_OK);
  EXPECT_EQ(strength, GetParam().expected);
}

// By these rows, a dictionary word, alphabet run or keyboard walk grades 0. Three or four classes
// give 3, the cap, and a single class gives 1. Bytes of no class cannot be graded and give 0.
INSTANTIATE_TEST_SUITE_P(Rows, RunoStrengthTest,
                         testing::Values(StrengthRow{"password", 0},            // dictionary
                                         StrengthRow{"abcdef", 0},              // alphabet run
                                         StrengthRow{"qwerty", 0},              // keyboard walk
                                         StrengthRow{"Tr7qmK2x", 3},            // lower, upper, digits
                                         StrengthRow{"Tr7q#mK2", 3},            // four classes, capped
                                         StrengthRow{"qz", 1},                  // lower only, not weak
                                         StrengthRow{"x7#qm", 3},               // lower, digit, other
                                         StrengthRow{"\xC3\xA9\xC3\xA8", 0}));  // no class, undecidable

// A null output gives QUZO_E_INVALIDARG, and an empty value gives ZOD_E_NO_VALUE.
TEST(RunoStrengthFailureTest, RefusesNullAndEmpty) {
  const auto h = NewHandle("Tr7qmK2x");
  const auto empty = NewHandle("");
  int strength = 0;
  EXPECT_EQ(h->Runo_GetPasswordStrength(nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(empty->Runo_GetPasswordStrength(&strength), ZOD_E_NO_VALUE);
}

// ---------------------------------------------------------------------------
// Public-key authentication

TEST_F(RunoTest, VerifyPublicKeyTriesTheProductKeyThenTheTestKey) {
  // The signed text; the member treats it as an opaque string.
  const std::string text = "04A1B2C3server-public-key";
  // The product and test keys are passed as hex of DER, the form Runo_VerifyPublicKey takes.
  const std::string product = ToHex(rsa1024_->public_der);
  const std::string test = ToHex(test_key_->public_der);
  const std::string by_product =
      ToHex(zodkit::test::PackageRsaSign(rsa1024_->pkey.get(), "SHA1", BytesOf(text)));
  const std::string by_test =
      ToHex(zodkit::test::PackageRsaSign(test_key_->pkey.get(), "SHA1", BytesOf(text)));
  // Signed by the 2048-bit key, which is neither the product key nor the test key.
  const std::string by_neither =
      ToHex(zodkit::test::PackageRsaSign(rsa2048_->pkey.get(), "SHA1", BytesOf(text)));
  // SHA-256 by the product key: the right key, the wrong DigestInfo.
  const std::string other_hash =
      ToHex(zodkit::test::PackageRsaSign(rsa1024_->pkey.get(), "SHA256", BytesOf(text)));

  // sig refers to the strings above, which live in the same scope and outlive the rows array.
  struct Row {
    const std::string& sig;
    std::string text;
    QUZO_RESULT expected;
    bool is_product;
  };
  // The rows cover the product key, the test key, neither key, the wrong hash, and an altered text
  // under a product-key signature.
  const Row rows[] = {
      {by_product, text, QUZO_OK, true},
      {by_test, text, QUZO_OK, false},
      {by_neither, text, QUZO_E_BAD_SIGNATURE, false},
      {other_hash, text, QUZO_E_BAD_SIGNATURE, false},
      {by_product, text + "x", QUZO_E_BAD_SIGNATURE, false},
  };
  for (const Row& row : rows) {
    smkernel::test::ClearTraceRecords();
    // Preset to the opposite of the expected flag, so the call must write it; a call that left it
    // unchanged would show.
    bool is_product = !row.is_product;
    EXPECT_EQ(ZODHandle::Runo_VerifyPublicKey(product.c_str(), test.c_str(), row.text.c_str(),
                                              row.sig.c_str(), &is_product),
              row.expected);
    // is_product comes back true only when the product key verifies. A test-key success and every
    // failure set it false.
    EXPECT_EQ(is_product, row.is_product);
    // The product success trace line appears exactly when the product key is the one that
    // verifies.
    EXPECT_EQ(smkernel::test::HasTraceLine(
                  "RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_PRODUCT success"),
              row.is_product);
  }
}

// Each pointer argument is null in turn, and then the signature "0g" is not hex. All of these give
// QUZO_E_INVALIDARG.
TEST_F(RunoTest, VerifyPublicKeyArgumentFailures) {
  const std::string product = ToHex(rsa1024_->public_der);
  bool is_product = true;
  EXPECT_EQ(ZODHandle::Runo_VerifyPublicKey(nullptr, product.c_str(), "t", "00", &is_product),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(ZODHandle::Runo_VerifyPublicKey(product.c_str(), nullptr, "t", "00", &is_product),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(ZODHandle::Runo_VerifyPublicKey(product.c_str(), product.c_str(), nullptr, "00", &is_product),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(ZODHandle::Runo_VerifyPublicKey(product.c_str(), product.c_str(), "t", nullptr, &is_product),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(ZODHandle::Runo_VerifyPublicKey(product.c_str(), product.c_str(), "t", "00", nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(ZODHandle::Runo_VerifyPublicKey(product.c_str(), product.c_str(), "t", "0g", &is_product),
            QUZO_E_INVALIDARG);
  EXPECT_TRUE(is_product);  // untouched by argument failures
}

// ---------------------------------------------------------------------------
// Orvane_

TEST_F(RunoTest, OrvaneOutputOpensWithThePackageToValueAndRandom) {
  // The random bytes include 0x00 and 0xFF, so the plaintext is binary and is compared as hex.
  const ByteVec random = {0x00, 0x11, 0xFF, 0x42};
  struct Row {
    std::string value;
    size_t random_len;
  };
  // A random length of 0 adds nothing. The 300-byte value shows that this path has no 128-byte
  // block limit.
  const Row rows[] = {{"p4ss", 4}, {"x", 0}, {std::string(300, 'k'), 2}};
  for (const Row& row : rows) {
    const auto h = NewHandle(row.value);
    const TextOutput out = CallForText([&](char** o) {
      // Only the first random_len bytes of random are read.
      return h->Orvane_Sm2Encrypt_AddRandom(Sm2Hex().c_str(), random.data(), static_cast<int>(row.random_len),
                                            o);
    });
    ASSERT_EQ(out.code, QUZO_OK);
    const ByteVec cipher = PackageUnbase64(out.text).value_or(ByteVec{});
    // The output is the value, then the random bytes, then 96 bytes of SM2 overhead. Example:
    // "p4ss" with 4 random bytes gives 4 + 4 + 96 = 104 bytes.
    EXPECT_EQ(cipher.size(), row.value.size() + row.random_len + 96);
    const std::optional<ByteVec> plain =
        zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(cipher));
    ASSERT_TRUE(plain.has_value());
    ByteVec expected = BytesOf(row.value);
    // The plaintext is the value directly followed by the random bytes, with no length field or
    // separator between them.
    expected.insert(expected.end(), random.begin(), random.begin() + static_cast<long>(row.random_len));
    EXPECT_EQ(ToHex(*plain), ToHex(expected));
  }
}

// Each row breaks one input. All but the empty value give QUZO_E_INVALIDARG, and every failure
// leaves the output untouched.
TEST_F(RunoTest, OrvaneFailures) {
  const auto h = NewHandle("abc");
  const auto empty = NewHandle("");
  const u8 random[2] = {1, 2};
  const std::string key = Sm2Hex();
  struct Row {
    const ZODHandle* handle;
    const char* key;
    const u8* random;
    int random_len;
    QUZO_RESULT expected;
  };
  // 124 hex digits are 62 bytes and the long key is 65 bytes; neither matches the 64 bytes of
  // Sm2Hex, and both are refused.
  const std::string short_key = key.substr(0, 124);
  const std::string long_key = key + "00";
  const Row rows[] = {
      {h.get(), nullptr, random, 2, QUZO_E_INVALIDARG},
      {h.get(), key.c_str(), nullptr, 2, QUZO_E_INVALIDARG},
      {h.get(), key.c_str(), random, -1, QUZO_E_INVALIDARG},
      {h.get(), short_key.c_str(), random, 2, QUZO_E_INVALIDARG},
      {h.get(), long_key.c_str(), random, 2, QUZO_E_INVALIDARG},
      {h.get(), "xyz", random, 2, QUZO_E_INVALIDARG},
      {empty.get(), key.c_str(), random, 2, ZOD_E_NO_VALUE},
  };
  for (const Row& row : rows) {
    const TextOutput out = CallForText([&](char** o) {
      return row.handle->Orvane_Sm2Encrypt_AddRandom(row.key, row.random, row.random_len, o);
    });
    EXPECT_EQ(out.code, row.expected);
    EXPECT_TRUE(out.untouched);
  }
  // A null output pointer is refused even with a valid key and random.
  EXPECT_EQ(h->Orvane_Sm2Encrypt_AddRandom(key.c_str(), random, 2, nullptr), QUZO_E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// Step lines of the variant members: "<member> - <step> success" at level 3,
// "<member> - <step> failed(0x%08x)" at level 1, and the free lines of the
// public-key authentication.

struct StepLine {
  // 3 for success lines, 1 for failure lines.
  int level;
  std::string text;
};

// Builds "<member> - <step> success" at level 3.
StepLine OkLine(const char* function, const char* step) {
  return {3, std::string(function) + " - " + step + " success"};
}
// Builds the failure line at level 1 with the code as eight hex digits. 256 bytes hold the longest
// step text used here.
StepLine FailedLine(const char* function, const char* step, QUZO_RESULT code) {
  char text[256];
  std::snprintf(text, sizeof(text), "%s - %s failed(0x%08x)", function, step, code);
  return {1, text};
}

// A call to run, the code it must return, and the trace lines it must leave.
struct VariantStepRow {
  const char* name;
  // Runs the member on the suite's keys; returns its code.
  std::function<QUZO_RESULT(const RunoTest&)> call;
  QUZO_RESULT expected;
  std::vector<StepLine> lines;
};

// Gives googletest a printer for the row, which has a std::function member it cannot print on its
// own. Only the row's name is printed.
void PrintTo(const VariantStepRow& row, std::ostream* os) { *os << row.name; }

// Public static helpers let the capture-free lambdas in the rows reach the suite's keys. They are
// called only when a row runs, which is after SetUpTestSuite.
class VariantStepLinesTest : public RunoTest, public testing::WithParamInterface<VariantStepRow> {
 public:
  static std::string Sm2KeyHex() { return Sm2Hex(); }
  static std::string RsaKeyHex() { return ToHex(rsa1024_->public_der); }
  static std::string TestKeyHex() { return ToHex(test_key_->public_der); }
  // A SHA-1 signature by the suite's test key, hex-encoded as the member takes it.
  static std::string SignedByTestKey(const std::string& text) {
    return ToHex(zodkit::test::PackageRsaSign(test_key_->pkey.get(), "SHA1", BytesOf(text)));
  }
  // Signed by the 2048-bit key, which matches neither key slot, so verification fails on both.
  static std::string SignedByOther(const std::string& text) {
    return ToHex(zodkit::test::PackageRsaSign(rsa2048_->pkey.get(), "SHA1", BytesOf(text)));
  }
};

// Each listed line must appear at its level somewhere in the record. The order of lines and any
// extra lines are not checked.
TEST_P(VariantStepLinesTest, WritesTheLinesOfItsSteps) {
  const VariantStepRow& row = GetParam();
  EXPECT_EQ(row.call(*this), row.expected);
  for (const StepLine& line : row.lines) {
    bool found = false;
    // Scans every record linearly; found stays true once any match is seen.
    for (const auto& record : smkernel::test::TraceRecords()) {
      found = found || (record.level == line.level && record.text == line.text);
    }
    EXPECT_TRUE(found) << "missing at level " << line.level << ": " << line.text;
  }
}

// Each call runs on a fresh handle; only the member's own lines are kept.
template <typename Call>
QUZO_RESULT OnHandle(const std::string& value, const char* server_random, Call call) {
  auto h = NewHandle(value);
  if (server_random != nullptr) {
    EXPECT_EQ(h->Runo_SetServerRandom(server_random), QUZO_OK);
  }
  // Clearing after the setup calls drops the lines of NewHandle and Runo_SetServerRandom, which
  // rows such as server_random_stored would otherwise match by accident.
  smkernel::test::ClearTraceRecords();
  return call(*h);
}

// Runs the call through CallForText and keeps only the code; the text output is dropped.
QUZO_RESULT TextCall(const std::function<QUZO_RESULT(char**)>& call) { return CallForText(call).code; }

constexpr char kOrvane[] = "Orvane_Sm2Encrypt_AddRandom";
constexpr char kGetEncrypted[] = "Runo_GetEncryptedValue";
constexpr char kPadding[] = "Runo_GetServerRandomPaddingValue";
constexpr char kSalted[] = "Runo_GetPasswordHashWithSalt";
constexpr char kVerify[] = "Runo_VerifyPublicKey";
// The step text shared by the missing-value failure lines of the salted hash and strength members.
constexpr char kNoValueText[] = "Check m_pbyTempEncryptedValue and m_nTempEncryptedValueSize";
// The same text the verification test signs.
constexpr char kSignedText[] = "04A1B2C3server-public-key";
const u8 kRandomBytes[2] = {1, 2};

// These global rows are built at static initialization. Key material is fetched only inside the
// lambdas, so nothing touches the keys before the suite creates them.
const VariantStepRow kVariantStepRows[] = {
    {"morv_reads_the_value",
     [](const RunoTest&) {
       // "abc" passes the default rule, so the verdict is 1; reading the value leaves the
       // GetSrcValue line.
       return OnHandle("abc", nullptr, [](ZODHandle& h) { return h.Morv_passwordIsValid("10111", 0); });
     },
     1,
     {OkLine("Morv_passwordIsValid", "GetSrcValue")}},
    {"orvane_without_key",
     [](const RunoTest&) {
       return OnHandle("abc", nullptr, [](ZODHandle& h) {
         return TextCall(
             [&](char** o) { return h.Orvane_Sm2Encrypt_AddRandom(nullptr, kRandomBytes, 2, o); });
       });
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kOrvane, "Check pszPublicKey", QUZO_E_INVALIDARG)}},
    {"orvane_without_output",
     [](const RunoTest&) {
       return OnHandle("abc", nullptr, [](ZODHandle& h) {
         // A valid key and random with a null output fail at the output check.
         return h.Orvane_Sm2Encrypt_AddRandom(VariantStepLinesTest::Sm2KeyHex().c_str(), kRandomBytes, 2,
                                              nullptr);
       });
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kOrvane, "Check encryptedValue", QUZO_E_INVALIDARG)}},
    {"orvane_key_not_hex",
     [](const RunoTest&) {
       return OnHandle("abc", nullptr, [](ZODHandle& h) {
         // "xyz" is not hex, so converting the public key fails.
         return TextCall([&](char** o) { return h.Orvane_Sm2Encrypt_AddRandom("xyz", kRandomBytes, 2, o); });
       });
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kOrvane, "convert pszPublicKey to pbyPublicKey for serverPublicKey(string)'",
                 QUZO_E_INVALIDARG)}},
    {"orvane_success",
     [](const RunoTest&) {
       // A successful call leaves one line for each of its four steps: key conversion, value read,
       // encryption and Base64.
       return OnHandle("abc", nullptr, [](ZODHandle& h) {
         return TextCall([&](char** o) {
           return h.Orvane_Sm2Encrypt_AddRandom(VariantStepLinesTest::Sm2KeyHex().c_str(), kRandomBytes, 2,
                                                o);
         });
       });
     },
     QUZO_OK,
     {OkLine(kOrvane, "convert pszPublicKey to pbyPublicKey for serverPublicKey(string)'"),
      OkLine(kOrvane, "GetSrcValue"), OkLine(kOrvane, "SM2_Encrypt_C1C3C2 for Orvane"),
      OkLine(kOrvane, "Base64EncodeEx for Orvane")}},
    {"server_random_empty",
     [](const RunoTest&) {
       // An empty server random is refused at the argument check.
       return OnHandle("abc", nullptr, [](ZODHandle& h) { return h.Runo_SetServerRandom(""); });
     },
     QUZO_E_INVALIDARG,
     {FailedLine("Runo_SetServerRandom", "Check pszServerRandom", QUZO_E_INVALIDARG)}},
    {"server_random_stored",
     [](const RunoTest&) {
       // Storing a random leaves its own success line.
       return OnHandle("abc", nullptr, [](ZODHandle& h) { return h.Runo_SetServerRandom("r"); });
     },
     QUZO_OK,
     {OkLine("Runo_SetServerRandom", "EncryptSrcValue for server key")}},
    {"padding_value_without_server_random",
     [](const RunoTest&) {
       // With no server random stored, the call fails at its first check.
       return OnHandle("abc", nullptr, [](ZODHandle& h) {
         u8* out = nullptr;
         int len = 0;
         return h.Runo_GetServerRandomPaddingValue(&out, &len);
       });
     },
     ZOD_E_NO_SERVER_RANDOM,
     {FailedLine(kPadding, "Check m_pbyServerRandom and m_nServerRandomSize", ZOD_E_NO_SERVER_RANDOM)}},
    {"padding_value",
     [](const RunoTest&) {
       return OnHandle("abc", kServerRandom16, [](ZODHandle& h) {
         u8* out = nullptr;
         int len = 0;
         const QUZO_RESULT code = h.Runo_GetServerRandomPaddingValue(&out, &len);
         // The handed-out buffer is freed with delete[] before the code is returned.
         delete[] out;
         return code;
       });
     },
     QUZO_OK,
     {OkLine(kPadding, "SymDecryptValue for server random"),
      OkLine(kPadding, "ALLOCATE_MEMORY : New buffer")}},
    {"encrypted_value_rsa",
     [](const RunoTest&) {
       // The RSA path leaves a success line for each of its steps, from the output check through
       // Base64.
       return OnHandle("p4ss", kServerRandom16, [](ZODHandle& h) {
         return TextCall([&](char** o) {
           return h.Runo_GetEncryptedValue(0, VariantStepLinesTest::RsaKeyHex().c_str(), o);
         });
       });
     },
     QUZO_OK,
     {OkLine(kGetEncrypted, "Encrypted value is null"),
      OkLine(kGetEncrypted, "ConvertStringToBinaryData for public key"), OkLine(kGetEncrypted, "GetSrcValue"),
      OkLine(kGetEncrypted, "GetServerRandomPaddingValue"),
      OkLine(kGetEncrypted, "Check server random padding length"),
      OkLine(kGetEncrypted, "ALLOCATE_MEMORY : New buffer"), OkLine(kGetEncrypted, "GenRandomData"),
      OkLine(kGetEncrypted, "RSA_Encrypt_ByPubKey for padding value"),
      OkLine(kGetEncrypted, "Base64EncodeEx")}},
    {"encrypted_value_sm2",
     [](const RunoTest&) {
       // Only the SM2 cipher step and Base64 are listed; the shared steps are covered by the RSA
       // row.
       return OnHandle("p4ss", kServerRandom16, [](ZODHandle& h) {
         return TextCall([&](char** o) {
           return h.Runo_GetEncryptedValue(1, VariantStepLinesTest::Sm2KeyHex().c_str(), o);
         });
       });
     },
     QUZO_OK,
     {OkLine(kGetEncrypted, "SM2_Encrypt_C1C3C2 for client Random"),
      OkLine(kGetEncrypted, "Base64EncodeEx")}},
    {"salted_hash_without_salt",
     [](const RunoTest&) {
       // An empty salt fails at "Check pszSalt" with ZOD_E_NO_SERVER_RANDOM.
       return OnHandle("abc", nullptr, [](ZODHandle& h) {
         return TextCall([&](char** o) { return h.Runo_GetPasswordHashWithSalt("", o); });
       });
     },
     ZOD_E_NO_SERVER_RANDOM,
     {FailedLine(kSalted, "Check pszSalt", ZOD_E_NO_SERVER_RANDOM)}},
    {"salted_hash_without_output",
     [](const RunoTest&) {
       // A null output fails at "Check ppszHashValue", still with ZOD_E_NO_SERVER_RANDOM.
       return OnHandle("abc", nullptr,
                       [](ZODHandle& h) { return h.Runo_GetPasswordHashWithSalt("s", nullptr); });
     },
     ZOD_E_NO_SERVER_RANDOM,
     {FailedLine(kSalted, "Check ppszHashValue", ZOD_E_NO_SERVER_RANDOM)}},
    {"salted_hash_without_value",
     [](const RunoTest&) {
       // An empty value fails at the value check with ZOD_E_NO_VALUE.
       return OnHandle("", nullptr, [](ZODHandle& h) {
         return TextCall([&](char** o) { return h.Runo_GetPasswordHashWithSalt("s", o); });
       });
     },
     ZOD_E_NO_VALUE,
     {FailedLine(kSalted, kNoValueText, ZOD_E_NO_VALUE)}},
    {"salted_hash",
     [](const RunoTest&) {
       // A successful hash leaves lines for reading, allocating, hashing and hex conversion.
       return OnHandle("abc", nullptr, [](ZODHandle& h) {
         return TextCall([&](char** o) { return h.Runo_GetPasswordHashWithSalt("s", o); });
       });
     },
     QUZO_OK,
     {OkLine(kSalted, "GetSrcValue"), OkLine(kSalted, "ALLOCATE_MEMORY : New buffer"),
      OkLine(kSalted, "CalculateDataHash for src value"),
      OkLine(kSalted, "ConvertBinaryDataToString for password hash")}},
    {"strength_without_output",
     [](const RunoTest&) {
       // A null output fails at "Check pnPasswordStrength".
       return OnHandle("abc", nullptr, [](ZODHandle& h) { return h.Runo_GetPasswordStrength(nullptr); });
     },
     QUZO_E_INVALIDARG,
     {FailedLine("Runo_GetPasswordStrength", "Check pnPasswordStrength", QUZO_E_INVALIDARG)}},
    {"strength_without_value",
     [](const RunoTest&) {
       // An empty value fails at the shared value-check step.
       return OnHandle("", nullptr, [](ZODHandle& h) {
         int strength = 0;
         return h.Runo_GetPasswordStrength(&strength);
       });
     },
     ZOD_E_NO_VALUE,
     {FailedLine("Runo_GetPasswordStrength", kNoValueText, ZOD_E_NO_VALUE)}},
    {"verify_without_product_key",
     [](const RunoTest&) {
       bool is_product = false;
       // The other arguments are well formed, so only the null product key can produce the failure
       // line.
       return ZODHandle::Runo_VerifyPublicKey(nullptr, "00", "t", "00", &is_product);
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kVerify, "Check pszProductVerifyPublicKey", QUZO_E_INVALIDARG)}},
    {"verify_without_test_key",
     [](const RunoTest&) {
       bool is_product = false;
       return ZODHandle::Runo_VerifyPublicKey("00", nullptr, "t", "00", &is_product);
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kVerify, "Check pszTestVerifyPublicKey", QUZO_E_INVALIDARG)}},
    {"verify_without_public_key",
     [](const RunoTest&) {
       bool is_product = false;
       return ZODHandle::Runo_VerifyPublicKey("00", "00", nullptr, "00", &is_product);
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kVerify, "Check pszPublicKey", QUZO_E_INVALIDARG)}},
    {"verify_without_signature",
     [](const RunoTest&) {
       bool is_product = false;
       return ZODHandle::Runo_VerifyPublicKey("00", "00", "t", nullptr, &is_product);
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kVerify, "Check pbyPublicKeySig", QUZO_E_INVALIDARG)}},
    {"verify_without_output",
     [](const RunoTest&) { return ZODHandle::Runo_VerifyPublicKey("00", "00", "t", "00", nullptr); },
     QUZO_E_INVALIDARG,
     {FailedLine(kVerify, "Check pbIsProduct", QUZO_E_INVALIDARG)}},
    {"verify_signature_not_hex",
     [](const RunoTest&) {
       bool is_product = false;
       // "0g" has a non-hex digit while every pointer is non-null, so the call fails at signature
       // conversion.
       return ZODHandle::Runo_VerifyPublicKey("00", "00", "t", "0g", &is_product);
     },
     QUZO_E_INVALIDARG,
     {FailedLine(kVerify, "ConvertStringToBinaryData for publickey sig", QUZO_E_INVALIDARG)}},
    {"verify_by_the_test_key",
     [](const RunoTest&) {
       bool is_product = true;
       // The product key fails first with a free line at level 3 that carries no code. Then the
       // test key is converted and verifies, returning QUZO_OK.
       return ZODHandle::Runo_VerifyPublicKey(
           VariantStepLinesTest::RsaKeyHex().c_str(), VariantStepLinesTest::TestKeyHex().c_str(), kSignedText,
           VariantStepLinesTest::SignedByTestKey(kSignedText).c_str(), &is_product);
     },
     QUZO_OK,
     {OkLine(kVerify, "ConvertStringToBinaryData for publickey sig"),
      OkLine(kVerify, "ConvertStringToBinaryData for RSA_VERIFY_PUBLIC_KEY"),
      {3, "RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_PRODUCT failed"},
      OkLine(kVerify, "ConvertStringToBinaryData for RSA_VERIFY_PUBLIC_KEY_TEST"),
      OkLine(kVerify, "RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_TEST")}},
    {"verify_by_neither_key",
     [](const RunoTest&) {
       bool is_product = true;
       // When both keys fail, the failure line names the test-key step and carries
       // QUZO_E_BAD_SIGNATURE.
       return ZODHandle::Runo_VerifyPublicKey(
           VariantStepLinesTest::RsaKeyHex().c_str(), VariantStepLinesTest::TestKeyHex().c_str(), kSignedText,
           VariantStepLinesTest::SignedByOther(kSignedText).c_str(), &is_product);
     },
     QUZO_E_BAD_SIGNATURE,
     {FailedLine(kVerify, "RSA_VerifyFileSignature_PKCS1 with RSA_VERIFY_PUBLIC_KEY_TEST",
                 QUZO_E_BAD_SIGNATURE)}},
};

// Each case is named by its row's name, so row names must be unique.
INSTANTIATE_TEST_SUITE_P(Rows, VariantStepLinesTest, testing::ValuesIn(kVariantStepRows),
                         [](const testing::TestParamInfo<VariantStepRow>& info) { return info.param.name; });

}  // namespace
