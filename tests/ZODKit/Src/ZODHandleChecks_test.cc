// The handle's value checks: character-class attributes, the strength
// verdict with its pattern, and the two pattern checks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZODKit/Src/GlobalData.h"
#include "ZODKit/Src/ZODHandle.h"
#include "tests/ZODKit/Src/random_seam.h"

namespace {

// Feeds the text one byte per InsertCharacter call, as separate keystrokes would arrive. A failed
// ASSERT_EQ inside this void helper only returns from the helper, so the calling test goes on with
// a shorter value.
void Type(ZODHandle& h, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<u8>(c);
    ASSERT_EQ(h.InsertCharacter(&byte, 1), QUZO_OK);
  }
}

// ---------------------------------------------------------------------------
// GetCipherAttributes

using Attributes = std::array<int, 8>;

// One table row: the gtest name, the text typed into a fresh handle, and the eight slots
// GetCipherAttributes must write. The four class slots are flags, not counts: "AAbb11" gives 1, 1,
// 1 for upper, lower and digit, not 2.
struct AttributeCase {
  const char* name;
  std::string value;
  // upper, lower, digit, other printable, whole run, all equal, longest
  // run, longest repeat
  Attributes expected;
};

class CipherAttributesTest : public ::testing::TestWithParam<AttributeCase> {};

// Each row builds its own handle, so no value carries over between rows.
TEST_P(CipherAttributesTest, Computes) {
  const AttributeCase& c = GetParam();
  ZODHandle h;
  Type(h, c.value);
  Attributes got;
  // Pre-filling with -7 means any slot the method leaves unwritten shows as -7 and cannot pass by
  // chance as a zero.
  got.fill(-7);
  ASSERT_EQ(h.GetCipherAttributes(got.data(), 8), QUZO_OK);
  EXPECT_EQ(got, c.expected);
}

// Worked rows: "abc" has only lower-case letters, rises by one throughout (whole run 1), and has a
// longest run of 3 with no repeat beyond 1. "aaa" is all equal, so the whole-run slot drops to 0,
// the longest run is 1 and the longest repeat is 3. A single "x" counts both as a whole run and as
// all equal. " " is printable but no letter or digit, so it is no run at all.
INSTANTIATE_TEST_SUITE_P(Table, CipherAttributesTest,
                         ::testing::Values(AttributeCase{"abc", "abc", {0, 1, 0, 0, 1, 0, 3, 1}},
                                           AttributeCase{"Digits987", "987", {0, 0, 1, 0, 1, 0, 3, 1}},
                                           AttributeCase{"aaa", "aaa", {0, 1, 0, 0, 0, 1, 1, 3}},
                                           AttributeCase{"x", "x", {0, 1, 0, 0, 1, 1, 1, 1}},
                                           AttributeCase{"Space", " ", {0, 0, 0, 1, 0, 1, 1, 1}},
                                           // A +1 run whose last byte is no upper-case letter.
                                           AttributeCase{"YZBracket", "YZ[", {1, 0, 0, 1, 0, 0, 2, 1}},
                                           // The rising and the falling run share c.
                                           AttributeCase{"abcba", "abcba", {0, 1, 0, 0, 0, 0, 3, 1}},
                                           AttributeCase{"Digits12abc", "12abc", {0, 1, 1, 0, 0, 0, 3, 1}},
                                           AttributeCase{"xabcd", "xabcd", {0, 1, 0, 0, 0, 0, 4, 1}},
                                           AttributeCase{"FallingLower", "cba", {0, 1, 0, 0, 1, 0, 3, 1}},
                                           AttributeCase{"Pairs", "AAbb11", {1, 1, 1, 0, 0, 0, 1, 2}},
                                           // '/' precedes '0' but is no digit.
                                           AttributeCase{"SlashDigits", "/01", {0, 0, 1, 1, 0, 0, 2, 1}},
                                           // DEL is not printable; the two bytes of U+00E9 are of no
                                           // class.
                                           AttributeCase{"Delete", "\x7F", {0, 0, 0, 0, 0, 1, 1, 1}},
                                           AttributeCase{"Utf8", "\xC3\xA9", {0, 0, 0, 0, 0, 0, 1, 1}},
                                           AttributeCase{"Tilde", "~", {0, 0, 0, 1, 0, 1, 1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A handle with no typed value still answers QUZO_OK and writes zero into all eight slots.
TEST(CipherAttributesTest, EmptyValueAndBadArguments) {
  ZODHandle h;
  Attributes got;
  got.fill(-7);
  ASSERT_EQ(h.GetCipherAttributes(got.data(), 8), QUZO_OK);
  EXPECT_EQ(got, Attributes{});

  Type(h, "abc");
  got.fill(-7);
  // Only a count of exactly 8 is accepted; 7 and 9 are both refused, as is a null buffer.
  EXPECT_EQ(h.GetCipherAttributes(got.data(), 7), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.GetCipherAttributes(got.data(), 9), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.GetCipherAttributes(nullptr, 8), QUZO_E_INVALIDARG);
  // None of the refused calls wrote anything, so the -7 filled in just before them is still there.
  EXPECT_EQ(got[0], -7);
}

// The alphabet repeated and cut to exactly kMaxValueSize bytes, inserted in one call. Each wrap
// from z back to a breaks the rising run, so the longest run is 26 and the whole-run slot is 0.
TEST(CipherAttributesTest, LongestValue) {
  std::string value;
  while (value.size() < ZODHandle::kMaxValueSize) value += "abcdefghijklmnopqrstuvwxyz";
  value.resize(ZODHandle::kMaxValueSize);
  ZODHandle h;
  ASSERT_EQ(h.InsertCharacter(reinterpret_cast<const u8*>(value.data()), static_cast<int>(value.size())),
            QUZO_OK);
  Attributes got;
  ASSERT_EQ(h.GetCipherAttributes(got.data(), 8), QUZO_OK);
  EXPECT_EQ(got, (Attributes{0, 1, 0, 0, 0, 0, 26, 1}));
}

// The helpers are static and work on raw bytes with no handle. A null pointer or a count of zero
// or below yields 0.
TEST(RunLengthTest, StaticHelpers) {
  EXPECT_EQ(ZODHandle::GetMaxConsequentCharLength(nullptr, 3), 0);
  EXPECT_EQ(ZODHandle::GetMaxConsequentCharLength("abc", 0), 0);
  EXPECT_EQ(ZODHandle::GetMaxConsequentCharLength("abc", -1), 0);
  // Only the first n bytes count.
  EXPECT_EQ(ZODHandle::GetMaxConsequentCharLength("abcd", 2), 2);
  // Runs never cross from one kind into the next (9 : ; and Z [).
  EXPECT_EQ(ZODHandle::GetMaxConsequentCharLength("789:;", 5), 3);
  // A zig-zag shares each turning byte: a b a b counts 2 at most.
  EXPECT_EQ(ZODHandle::GetMaxConsequentCharLength("abab", 4), 2);
  // Bytes above 0x7F that fall by one still score 1, because only letters or digits of the same
  // kind can chain into a run.
  EXPECT_EQ(ZODHandle::GetMaxConsequentCharLength("\xFF\xFE\xFD", 3), 1);

  // Unlike the run helper, the repeat helper ignores character kind. "aabbbc" gives 3 for "bbb".
  // With n = 4 only "aabb" is seen, giving 2. Two equal high bytes give 2.
  EXPECT_EQ(ZODHandle::GetMaxRepeatedCharLength(nullptr, 3), 0);
  EXPECT_EQ(ZODHandle::GetMaxRepeatedCharLength("aabbbc", 0), 0);
  EXPECT_EQ(ZODHandle::GetMaxRepeatedCharLength("aabbbc", 6), 3);
  EXPECT_EQ(ZODHandle::GetMaxRepeatedCharLength("aabbbc", 4), 2);
  EXPECT_EQ(ZODHandle::GetMaxRepeatedCharLength("\xC3\xC3", 2), 2);

  struct KindCase {
    char a, b;
    int same;
  };
  // Kinds are lower-case, upper-case and digits. A pair scores 1 only when both characters fall in
  // the same one of these. Equal characters outside them, such as "[[", "  " or two 0xC3 bytes,
  // score 0.
  const KindCase kinds[] = {{'a', 'z', 1}, {'A', 'Z', 1}, {'0', '9', 1},       {'a', 'A', 0}, {'9', 'a', 0},
                            {'[', '[', 0}, {' ', ' ', 0}, {'\xC3', '\xC3', 0}, {'Z', '[', 0}};
  for (const KindCase& k : kinds) {
    // Streaming the two chars names the failing pair in the gtest message.
    EXPECT_EQ(ZODHandle::IsSameKindAlnum(k.a, k.b), k.same) << k.a << k.b;
  }
}

// ---------------------------------------------------------------------------
// GetPasswordVerifyResult

constexpr int64_t kUntouched = -12345;

struct VerifyCase {
  const char* name;
  std::string value;
  const char* pattern;
  int64_t result;
  // The method returns a plain int64_t. It can be a verdict (0 or 1) or a failure code, so both
  // share the return value.
  std::array<int64_t, 3> r;  // all kUntouched when r must not be written
};

class PasswordVerifyTest : public ::testing::TestWithParam<VerifyCase> {};

// r is pre-filled with kUntouched so the expectation can tell written slots from slots the method
// left alone.
TEST_P(PasswordVerifyTest, Computes) {
  const VerifyCase& c = GetParam();
  ZODHandle h;
  Type(h, c.value);
  std::array<int64_t, 3> r = {kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(h.GetPasswordVerifyResult(c.pattern, r.data(), 3), c.result);
  EXPECT_EQ(r, c.r);
}

// The EmptyValue row expects this number in all three slots of r, while the call itself returns 0.
constexpr int64_t kNoValue = 0xE0010003;  // as a positive number
// Failure codes come back as their 32-bit value read as signed.
constexpr int64_t kRegexFailed = static_cast<int32_t>(ZOD_E_REGEX_FAILED);
constexpr int64_t kInvalidArg = static_cast<int32_t>(QUZO_E_INVALIDARG);
// Keeps both failure codes distinct from the verdicts 0 and 1 that the table also expects.
static_assert(kRegexFailed < 0 && kInvalidArg < 0);

// For "aaaaaa", r[0] is the value's length, 6. r[1] is 1 only when the whole value matches the
// pattern: [A-Za-z]+ gives 1, while [0-9]+ and a{3} give 0. The back-reference row shows this
// pattern dialect refuses (a)\1 as a compile failure.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordVerifyTest,
    ::testing::Values(
        VerifyCase{"EmptyValue", "", "[A-Za-z]+", 0, {kNoValue, kNoValue, kNoValue}},
        VerifyCase{"SixEqualLetters", "aaaaaa", "[A-Za-z]+", 1, {6, 1, 1}},
        VerifyCase{"SixEqualLettersDigitPattern", "aaaaaa", "[0-9]+", 1, {6, 0, 1}},
        // Whole text: a pattern matching a part is no match.
        VerifyCase{"PartialMatch", "aaaaaa", "a{3}", 1, {6, 0, 1}},
        // The pattern is compiled first: even an empty value gives the regex
        // failure, and r stays untouched.
        VerifyCase{"InvalidPattern", "aaaaaa", "(", kRegexFailed, {kUntouched, kUntouched, kUntouched}},
        VerifyCase{"InvalidPatternEmptyValue", "", "(", kRegexFailed, {kUntouched, kUntouched, kUntouched}},
        VerifyCase{"BackReference", "aaaaaa", "(a)\\1", kRegexFailed, {kUntouched, kUntouched, kUntouched}}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pattern or a null r is refused with the sign-extended INVALIDARG code, and r keeps its
// sentinel.
TEST(PasswordVerifyTest, NullArguments) {
  ZODHandle h;
  Type(h, "aaaaaa");
  std::array<int64_t, 3> r = {kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(h.GetPasswordVerifyResult(nullptr, r.data(), 3), kInvalidArg);
  EXPECT_EQ(h.GetPasswordVerifyResult("a+", nullptr, 3), kInvalidArg);
  EXPECT_EQ(r[0], kUntouched);
}

// ---------------------------------------------------------------------------
// The two pattern checks

struct PatternCase {
  const char* name;
  std::string value;
  const char* pattern;
  QUZO_RESULT code;
  // Unlike the verify table, these checks report failure through the QUZO_RESULT and the verdict
  // through the bool.
  int match;  // 0, 1, or -1 when *pIsMatch must stay as it was
};

class PatternCheckTest : public ::testing::TestWithParam<PatternCase> {};

// Each case runs twice, with is_match starting false and then true. A written verdict must match
// c.match both times, and a left-alone one must equal the starting value both times.
TEST_P(PatternCheckTest, GivenPattern) {
  const PatternCase& c = GetParam();
  ZODHandle h;
  Type(h, c.value);
  for (const bool sentinel : {false, true}) {
    bool is_match = sentinel;
    EXPECT_EQ(h.CheckCurrentValueMatchReg(c.pattern, &is_match), c.code);
    EXPECT_EQ(is_match, c.match < 0 ? sentinel : c.match == 1);
  }
}

// The same table through the stored pattern. SetMatchReg accepts even "(" and "(a)\\1"; their
// compile failure is reported only by the later check.
TEST_P(PatternCheckTest, OwnPattern) {
  const PatternCase& c = GetParam();
  ZODHandle h;
  Type(h, c.value);
  ASSERT_EQ(h.SetMatchReg(c.pattern), QUZO_OK);
  for (const bool sentinel : {false, true}) {
    bool is_match = sentinel;
    EXPECT_EQ(h.CheckCurrentValueMatchSelfReg(&is_match), c.code);
    EXPECT_EQ(is_match, c.match < 0 ? sentinel : c.match == 1);
  }
}

// "12" against "123" gives 0, because the check needs the whole value to match. ".." matches the
// two UTF-8 bytes of one character, so a dot counts bytes here. An empty value gives
// ZOD_E_NO_VALUE and never touches the bool.
INSTANTIATE_TEST_SUITE_P(Table, PatternCheckTest,
                         ::testing::Values(PatternCase{"Digits", "123", "[0-9]+", QUZO_OK, 1},
                                           PatternCase{"TooFewDigits", "123", "[0-9]{2}", QUZO_OK, 0},
                                           PatternCase{"PrefixOnly", "123", "12", QUZO_OK, 0},
                                           PatternCase{"Utf8Bytes", "\xC3\xA9", "..", QUZO_OK, 1},
                                           PatternCase{"Invalid", "123", "(", ZOD_E_REGEX_FAILED, -1},
                                           PatternCase{"BackReference", "aa", "(a)\\1", ZOD_E_REGEX_FAILED,
                                                       -1},
                                           PatternCase{"EmptyValue", "", "[0-9]+", ZOD_E_NO_VALUE, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Alternating a and b up to kMaxValueSize. The nested stars and the overlapping (a|ab|b) are
// standard catastrophic-backtracking shapes. Both checks must still return QUZO_OK with the right
// verdict on the maximal value.
TEST(PatternCheckTest, LongestValueAgainstPathologicalPatterns) {
  std::string value(ZODHandle::kMaxValueSize, 'a');
  for (size_t i = 1; i < value.size(); i += 2) value[i] = 'b';
  ZODHandle h;
  ASSERT_EQ(h.InsertCharacter(reinterpret_cast<const u8*>(value.data()), static_cast<int>(value.size())),
            QUZO_OK);
  bool is_match = false;
  ASSERT_EQ(h.CheckCurrentValueMatchReg("(a|b)*", &is_match), QUZO_OK);
  EXPECT_TRUE(is_match);
  ASSERT_EQ(h.CheckCurrentValueMatchReg("((((((((((a|b)*)*)*)*)*)*)*)*)*)*c", &is_match), QUZO_OK);
  EXPECT_FALSE(is_match);
  ASSERT_EQ(h.SetMatchReg("(a|ab|b)*c"), QUZO_OK);
  // Reset to true so that the expected false proves the self-pattern check wrote a result.
  is_match = true;
  ASSERT_EQ(h.CheckCurrentValueMatchSelfReg(&is_match), QUZO_OK);
  EXPECT_FALSE(is_match);
}

// Any null argument is refused before matching, and the bool keeps its true.
TEST(PatternCheckTest, NullArguments) {
  ZODHandle h;
  Type(h, "123");
  bool is_match = true;
  EXPECT_EQ(h.CheckCurrentValueMatchReg(nullptr, &is_match), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.CheckCurrentValueMatchReg("[0-9]+", nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.CheckCurrentValueMatchSelfReg(nullptr), QUZO_E_INVALIDARG);
  EXPECT_TRUE(is_match);
}

// With no stored pattern the self check succeeds without writing a verdict: both sentinels
// survive.
TEST(PatternCheckTest, WithoutOwnPatternTheResultIsLeftAlone) {
  ZODHandle h;
  Type(h, "123");
  for (const bool sentinel : {false, true}) {
    bool is_match = sentinel;
    EXPECT_EQ(h.CheckCurrentValueMatchSelfReg(&is_match), QUZO_OK);
    EXPECT_EQ(is_match, sentinel);
  }
  // A stored pattern that is then removed.
  ASSERT_EQ(h.SetMatchReg("[a-z]+"), QUZO_OK);
  bool is_match = true;
  ASSERT_EQ(h.CheckCurrentValueMatchSelfReg(&is_match), QUZO_OK);
  EXPECT_FALSE(is_match);
  // Storing an empty pattern clears the stored one. The check then leaves the bool alone again, so
  // the true set before it stays.
  ASSERT_EQ(h.SetMatchReg(""), QUZO_OK);
  is_match = true;
  ASSERT_EQ(h.CheckCurrentValueMatchSelfReg(&is_match), QUZO_OK);
  EXPECT_TRUE(is_match);
}

// ---------------------------------------------------------------------------
// A handle whose generator failed at construction

int FailingGenerator(unsigned char*, int) { return 0; }

// A generator that returns 0 during construction leaves the handle unusable.
TEST(UnusableHandleTest, EveryCheckRefusesIt) {
  std::unique_ptr<ZODHandle> h;
  {
    const zodkit::test::RandomBytesFunction previous =
        zodkit::test::SetRandomBytesFunction(&FailingGenerator);
    // The failing generator is installed only around construction and then restored, so later
    // calls and other tests use the previous one.
    h = std::make_unique<ZODHandle>();
    zodkit::test::SetRandomBytesFunction(previous);
  }
  ASSERT_FALSE(h->IsUsable());
  // Storing a pattern still succeeds on an unusable handle. Every check that reads the value then
  // answers QUZO_E_FAIL and leaves its output alone.
  ASSERT_EQ(h->SetMatchReg("[0-9]+"), QUZO_OK);
  bool is_match = true;
  EXPECT_EQ(h->CheckCurrentValueMatchReg("[0-9]+", &is_match), QUZO_E_FAIL);
  EXPECT_EQ(h->CheckCurrentValueMatchSelfReg(&is_match), QUZO_E_FAIL);
  EXPECT_TRUE(is_match);
  std::array<int64_t, 3> r = {kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(h->GetPasswordVerifyResult("[0-9]+", r.data(), 3), -1);  // QUZO_E_FAIL read as signed
  EXPECT_EQ(r[0], kUntouched);
  Attributes got;
  got.fill(-7);
  // The attribute call is refused like the rest, with the -7 sentinel still in place.
  EXPECT_EQ(h->GetCipherAttributes(got.data(), 8), QUZO_E_FAIL);
  EXPECT_EQ(got[0], -7);
}

}  // namespace
