// The core's free helpers: whole-text regular-expression matching (also on
// patterns that make a backtracking matcher take exponential time or deep
// recursion), the hexadecimal conversions, cross-checked against the OpenSSL
// package's own hex codec, and byte-order reversal.
#include "ZODKit/Src/Misc.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using smx::test::ToHex;

// ---------------------------------------------------------------------------
// CheckRegexMatch

struct RegexCase {
  // Used unchanged as the gtest parameter name by each instantiation's name lambda. It must be
  // unique within a suite and hold only letters, digits and underscores.
  const char* name;
  std::string pattern;
  std::string text;
  // The answer expected when the whole text, not a substring, is tested against the pattern.
  bool match;
};

// Builds long patterns and texts by concatenation. For example, Repeat("ab", 512) gives the
// 1024-character text that the limit cases below rely on, and Repeat(")*", 10) closes ten starred
// groups.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Shared by the Semantics and Pathological instantiations, so every RegexCase runs through the
// same whole-text check.
class RegexMatchTest : public ::testing::TestWithParam<RegexCase> {};

TEST_P(RegexMatchTest, MatchesTheWholeText) {
  const RegexCase& c = GetParam();
  // Start from the opposite answer so that a missing write shows.
  bool is_match = !c.match;
  // Asserting QUZO_OK first stops a refused pattern here, so is_match is compared only after a
  // successful call.
  ASSERT_EQ(CheckRegexMatch(c.pattern.c_str(), c.text.c_str(), &is_match), QUZO_OK);
  EXPECT_EQ(is_match, c.match);
}

// Ten opening parentheses, then "a", then ten ")*", which gives ten balanced groups, each starred,
// around one letter. On 1024 'a's each star level can split the text many ways, and the match must
// still finish.
const std::string kTenNestedStars = Repeat("(", 10) + "a" + Repeat(")*", 10);
// The same ten-deep nesting, with "a|b" innermost and a final "c". A text of only 'a's lacks the
// "c", so every way of splitting the text through the nested stars has to be ruled out before the
// answer is no.
const std::string kTenNestedAlternations = Repeat("(", 10) + "a|b" + Repeat(")*", 10) + "c";

// These cases pin the whole-text rule: "[0-9]+" rejects both "123a" and "a123", and "abc" rejects
// "xabcx". The 1024-byte pattern here is the longest accepted; PatternTooLong in the refused suite
// is one byte past it.
INSTANTIATE_TEST_SUITE_P(
    Semantics, RegexMatchTest,
    ::testing::Values(
        RegexCase{"DigitsWhole", "[0-9]+", "123", true},
        RegexCase{"DigitsThenLetter", "[0-9]+", "123a", false},
        RegexCase{"LetterThenDigits", "[0-9]+", "a123", false}, RegexCase{"EscapeClass", "\\d+", "123", true},
        RegexCase{"SubstringIsNoMatch", "abc", "xabcx", false},
        // ECMAScript prefers the first alternative, but a whole-text match
        // must still find the second one.
        RegexCase{"LaterAlternativeSpansText", "a|ab", "ab", true},
        RegexCase{"CaseSensitive", "ABC", "abc", false}, RegexCase{"Anchors", "^abc$", "abc", true},
        RegexCase{"DotSkipsNewline", "a.c", "a\nc", false},
        RegexCase{"NotMultiline", "a\n^b$", "a\nb", false}, RegexCase{"EmptyPatternEmptyText", "", "", true},
        RegexCase{"EmptyPatternText", "", "a", false}, RegexCase{"StarEmptyText", ".*", "", true},
        // Bytes of a multi-byte character are matched one by one.
        RegexCase{"Utf8IsTwoBytes", "..", "\xC3\xA9", true},
        RegexCase{"LongestPatternAllowed", std::string(1024, 'a'), std::string(1024, 'a'), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Patterns that take a backtracking matcher exponential time, or one level of
// recursion per character, on the longest value a field holds. They must
// simply return with the right answer.
INSTANTIATE_TEST_SUITE_P(
    Pathological, RegexMatchTest,
    ::testing::Values(RegexCase{"AlternationStar1024", "(a|b)*", Repeat("ab", 512), true},
                      RegexCase{"OverlappingAlternatives40", "(a|aa)*b", std::string(40, 'a'), false},
                      RegexCase{"OverlappingAlternatives1024", "(a|aa)*b", std::string(1024, 'a'), false},
                      RegexCase{"NestedStar", "(a*)*b", std::string(1024, 'a'), false},
                      RegexCase{"TenNestedGroups", kTenNestedStars, std::string(1024, 'a'), true},
                      RegexCase{"TenNestedGroupsNoMatch", kTenNestedAlternations, std::string(1024, 'a'),
                                false},
                      RegexCase{"ManyOptionals", Repeat("a?", 512), std::string(512, 'a'), true}),
    [](const auto& info) { return std::string(info.param.name); });

// No expected-answer field, because every case in this table must be refused.
struct RegexFailureCase {
  const char* name;
  std::string pattern;
  std::string text;
};

class RegexFailureTest : public ::testing::TestWithParam<RegexFailureCase> {};

// Each case is run with both starting values of is_match. A refused call that wrote either true or
// false into the result would then show in at least one pass.
TEST_P(RegexFailureTest, IsRegexFailedAndLeavesResultAlone) {
  const RegexFailureCase& c = GetParam();
  for (const bool sentinel : {false, true}) {
    bool is_match = sentinel;
    // Syntax errors, back-references, oversized automata and over-long pattern or text all come
    // back as this one code.
    EXPECT_EQ(CheckRegexMatch(c.pattern.c_str(), c.text.c_str(), &is_match), ZOD_E_REGEX_FAILED);
    EXPECT_EQ(is_match, sentinel);
  }
}

// The two length cases sit one byte past the 1024-byte pattern and text accepted by the other
// suites. The back-reference cases are refused even when the rest of the pattern is well formed.
INSTANTIATE_TEST_SUITE_P(
    Refused, RegexFailureTest,
    ::testing::Values(RegexFailureCase{"UnbalancedParenthesis", "(", "a"},
                      RegexFailureCase{"UnbalancedGroup", "([0-9]+", "1"},
                      RegexFailureCase{"OpenBracket", "[a-", "a"},
                      RegexFailureCase{"NothingToRepeat", "*a", "a"},
                      RegexFailureCase{"BadBrace", "a{2,1}", "aa"},
                      // Back-references need backtracking: refused.
                      RegexFailureCase{"BackReference", "(a)\\1", "aa"},
                      RegexFailureCase{"BackReferenceNeverMatching", "(a*)*\\1b", std::string(1024, 'a')},
                      // The automaton would have a million states.
                      RegexFailureCase{"TooManyStates", "(a{1000}){1000}", "a"},
                      RegexFailureCase{"PatternTooLong", std::string(1025, 'a'), std::string(1024, 'a')},
                      RegexFailureCase{"TextTooLong", "a*", std::string(1025, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// Each pointer is nulled on its own. Only the third call lacks a result pointer, so the first two
// must return without writing through a valid is_match.
TEST(CheckRegexMatchTest, NullArgumentsAreInvalid) {
  bool is_match = true;
  EXPECT_EQ(CheckRegexMatch(nullptr, "a", &is_match), QUZO_E_INVALIDARG);
  EXPECT_EQ(CheckRegexMatch("a", nullptr, &is_match), QUZO_E_INVALIDARG);
  EXPECT_EQ(CheckRegexMatch("a", "a", nullptr), QUZO_E_INVALIDARG);
  EXPECT_TRUE(is_match);
}

// The trace recorder captures the lines CheckRegexMatch emits. Both calls fail, and each failure
// line carries the returned code in hex inside "failed(...)".
TEST(CheckRegexMatchTest, StepLines) {
  bool is_match = false;
  smkernel::test::ClearTraceRecords();
  EXPECT_EQ(CheckRegexMatch("(", "a", &is_match), ZOD_E_REGEX_FAILED);
  EXPECT_EQ(CheckRegexMatch("a", "a", nullptr), QUZO_E_INVALIDARG);
  const auto& records = smkernel::test::TraceRecords();
  // Exactly two records means these two failing calls produce one line each and nothing else.
  ASSERT_EQ(records.size(), 2u);
  // Failure lines arrive at level 1.
  EXPECT_EQ(records[0].level, 1);
  EXPECT_EQ(records[0].text,
            "CheckRegexMatch - std::regex_match throw exception, maybe regex is invalid failed(0xe0010005)");
  EXPECT_EQ(records[1].text, "CheckRegexMatch - Check pIsMatch failed(0x80070057)");
}

// ---------------------------------------------------------------------------
// Hex text to bytes

struct HexCase {
  const char* name;
  const char* text;
  // When true, the decoded bytes come out in reverse order.
  bool reverse;
  // The return code expected from the converter.
  QUZO_RESULT code;
  const char* hex;  // expected bytes, in hex, when code is QUZO_OK
};

using HexFunction = QUZO_RESULT (*)(const char*, u8**, int*, bool);

// Runs one converter on one row. The output sentinels nullptr and -1 let a failing call be checked
// for leaving both untouched, since -1 differs from any length a successful call could write.
void CheckHexCase(HexFunction convert, const HexCase& c) {
  u8* out = nullptr;
  int out_len = -1;
  ASSERT_EQ(convert(c.text, &out, &out_len, c.reverse), c.code);
  // Ownership is taken before the failure branch, so a buffer handed back on an error path is
  // still freed with delete[].
  const std::unique_ptr<u8[]> owned(out);
  if (c.code != QUZO_OK) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, -1);
    return;
  }
  // Even empty input must yield a non-null buffer; ToHex over zero bytes then gives "".
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ToHex(out, static_cast<size_t>(out_len)), c.hex);
}

class StrictHexTest : public ::testing::TestWithParam<HexCase> {};
// The strict converter refuses any character that is not a hex digit, even the odd last one it
// drops. Reversing applies to whole bytes: "0a1b2" decodes to 0a 1b, the 2 is dropped, and the
// result is 1b0a.
TEST_P(StrictHexTest, Converts) { CheckHexCase(&ConvertStringToBinaryData, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, StrictHexTest,
                         ::testing::Values(HexCase{"Pairs", "0A1b", false, QUZO_OK, "0a1b"},
                                           HexCase{"PairsReversed", "0A1b", true, QUZO_OK, "1b0a"},
                                           HexCase{"OddDigitIgnored", "0A1", false, QUZO_OK, "0a"},
                                           HexCase{"OddDigitIgnoredReversed", "0a1b2", true, QUZO_OK, "1b0a"},
                                           HexCase{"Empty", "", false, QUZO_OK, ""},
                                           HexCase{"EmptyReversed", "", true, QUZO_OK, ""},
                                           HexCase{"AllDigits", "0123456789abcdefABCDEF", false, QUZO_OK,
                                                   "0123456789abcdefabcdef"},
                                           HexCase{"ThreePairsReversed", "a1b2c3", true, QUZO_OK, "c3b2a1"},
                                           HexCase{"LetterG", "0AG1", false, QUZO_E_INVALIDARG, nullptr},
                                           HexCase{"Space", "0A 1", false, QUZO_E_INVALIDARG, nullptr},
                                           // The ignored odd character must still be a digit.
                                           HexCase{"OddNonDigit", "0AG", false, QUZO_E_INVALIDARG, nullptr},
                                           HexCase{"Sign", "-1", false, QUZO_E_INVALIDARG, nullptr},
                                           HexCase{"Prefix", "0x0A", false, QUZO_E_INVALIDARG, nullptr},
                                           HexCase{"HighByte", "0\xC3", false, QUZO_E_INVALIDARG, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

class LenientHexTest : public ::testing::TestWithParam<HexCase> {};
// The lenient converter turns most non-digits into zero-valued bytes instead of refusing them.
// Whitespace is still refused, as the last rows show.
TEST_P(LenientHexTest, Converts) { CheckHexCase(&ConvertAllStringToBinaryData, GetParam()); }

// Tracing "0x0A" through the rules below: "0" followed by the non-digit "x" stands alone as 00,
// then "0A" gives 0a, so the result is 000a. "1G2H" reversed gives 01 and 02, then 0201.
INSTANTIATE_TEST_SUITE_P(
    Table, LenientHexTest,
    ::testing::Values(HexCase{"Pairs", "0A1b", false, QUZO_OK, "0a1b"},
                      HexCase{"PairsReversed", "0A1b", true, QUZO_OK, "1b0a"},
                      HexCase{"OddDigitIgnored", "0A1", false, QUZO_OK, "0a"},
                      HexCase{"OddNonDigitIgnored", "0Az", false, QUZO_OK, "0a"},
                      HexCase{"Empty", "", false, QUZO_OK, ""},
                      // A pair without a leading digit is 0 ...
                      HexCase{"NoLeadingDigit", "0AG1", false, QUZO_OK, "0a00"},
                      HexCase{"Sign", "-1", false, QUZO_OK, "00"},
                      HexCase{"HighByte",
                              "\x80"
                              "441",
                              false, QUZO_OK, "0041"},
                      // ... and a digit followed by a non-digit stands alone.
                      HexCase{"SecondNotDigit", "1G", false, QUZO_OK, "01"},
                      HexCase{"PrefixPair", "0x0A", false, QUZO_OK, "000a"},
                      HexCase{"Punctuation", "f!", false, QUZO_OK, "0f"},
                      HexCase{"MixedReversed", "1G2H", true, QUZO_OK, "0201"},
                      HexCase{"Space", "0A 1", false, QUZO_E_INVALIDARG, nullptr},
                      HexCase{"Tab", "0A\t1", false, QUZO_E_INVALIDARG, nullptr},
                      HexCase{"TrailingNewline", "0A1b\n", false, QUZO_E_INVALIDARG, nullptr},
                      HexCase{"CarriageReturn", "\r0A", false, QUZO_E_INVALIDARG, nullptr},
                      HexCase{"VerticalTabAndFormFeed", "0A\v\f", false, QUZO_E_INVALIDARG, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexToBytesTest, NullArgumentsAreInvalid) {
  // Both converters share the HexFunction signature, so one loop checks the same null handling for
  // each.
  for (const HexFunction convert : {&ConvertStringToBinaryData, &ConvertAllStringToBinaryData}) {
    u8* out = nullptr;
    int out_len = -1;
    EXPECT_EQ(convert(nullptr, &out, &out_len, false), QUZO_E_INVALIDARG);
    EXPECT_EQ(convert("0A", nullptr, &out_len, false), QUZO_E_INVALIDARG);
    EXPECT_EQ(convert("0A", &out, nullptr, false), QUZO_E_INVALIDARG);
    // None of the refused calls may write either output.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, -1);
  }
}

// ---------------------------------------------------------------------------
// Bytes to hex text

struct ToTextCase {
  const char* name;
  std::vector<u8> data;
  // Selects uppercase or lowercase hex letters.
  bool upper;
  // When true, bytes are written last to first.
  bool reverse;
  const char* text;
};

class BytesToTextTest : public ::testing::TestWithParam<ToTextCase> {};

TEST_P(BytesToTextTest, Writes) {
  const ToTextCase& c = GetParam();
  char* out = nullptr;
  // Empty rows pass nullptr with a count of 0. This checks that a null pointer is accepted when
  // there is nothing to read, unlike nullptr with a count of 2 below.
  ASSERT_EQ(ConvertBinaryDataToString(c.data.empty() ? nullptr : c.data.data(),
                                      static_cast<int>(c.data.size()), c.upper, c.reverse, &out),
            QUZO_OK);
  const std::unique_ptr<char[]> owned(out);
  ASSERT_NE(out, nullptr);
  // STREQ also requires the output to be NUL-terminated.
  EXPECT_STREQ(out, c.text);
}

// OddCount shows that reversal works per byte, not per digit: 01 ab 5c becomes "5cab01", and each
// byte keeps its own digit order.
INSTANTIATE_TEST_SUITE_P(Table, BytesToTextTest,
                         ::testing::Values(ToTextCase{"Upper", {0x0A, 0xFF}, true, false, "0AFF"},
                                           ToTextCase{"Lower", {0x0A, 0xFF}, false, false, "0aff"},
                                           ToTextCase{"UpperReversed", {0x0A, 0xFF}, true, true, "FF0A"},
                                           ToTextCase{"LowerReversed", {0x0A, 0xFF}, false, true, "ff0a"},
                                           ToTextCase{"Empty", {}, true, false, ""},
                                           ToTextCase{"EmptyReversed", {}, false, true, ""},
                                           ToTextCase{"OddCount", {0x01, 0xAB, 0x5C}, false, true, "5cab01"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null destination, a negative length and null data with a nonzero length are each refused, and
// out stays nullptr.
TEST(BytesToTextTest, BadArgumentsAreInvalid) {
  const u8 data[2] = {0x0A, 0xFF};
  char* out = nullptr;
  EXPECT_EQ(ConvertBinaryDataToString(data, 2, true, false, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConvertBinaryDataToString(data, -1, true, false, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConvertBinaryDataToString(nullptr, 2, true, false, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

// The four-argument overload, with its flag set, and the five-argument one must both resolve side
// by side. Here the first yields uppercase reversed text and the second lowercase reversed text.
TEST(BytesToTextTest, KernelFormStaysReachableBesideTheCoreForm) {
  const u8 data[2] = {0x0A, 0xFF};
  char* kernel_text = nullptr;
  char* core_text = nullptr;
  ASSERT_EQ(ConvertBinaryDataToString(data, 2, &kernel_text, true), QUZO_OK);
  ASSERT_EQ(ConvertBinaryDataToString(data, 2, false, true, &core_text), QUZO_OK);
  const std::unique_ptr<char[]> owned_kernel(kernel_text), owned_core(core_text);
  EXPECT_STREQ(kernel_text, "FF0A");
  EXPECT_STREQ(core_text, "ff0a");
}

// Random bytes through both directions, against the package's hex codec.
TEST(HexCrossCheckTest, AgreesWithThePackage) {
  // The lengths cover one byte, odd and even counts, both sides of 16, and a larger buffer.
  for (const size_t len : {size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{33}, size_t{256}}) {
    std::vector<u8> bytes(len);
    ASSERT_EQ(RAND_bytes(bytes.data(), static_cast<int>(len)), 1);
    // Two characters per byte plus the terminating NUL. The '\0' separator tells OpenSSL to put
    // nothing between bytes.
    std::vector<char> package_text(2 * len + 1);
    size_t package_len = 0;
    ASSERT_EQ(OPENSSL_buf2hexstr_ex(package_text.data(), package_text.size(), &package_len, bytes.data(), len,
                                    '\0'),
              1);
    // The package writes uppercase digits, which is the form ConvertBinaryDataToString gives with
    // upper set.
    std::string upper(package_text.data());
    std::string lower = upper;
    // The cast to unsigned char keeps std::tolower defined for every char value.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

    char* ours = nullptr;
    ASSERT_EQ(ConvertBinaryDataToString(bytes.data(), static_cast<int>(len), true, false, &ours), QUZO_OK);
    std::unique_ptr<char[]> owned(ours);
    EXPECT_EQ(std::string(ours), upper);
    ASSERT_EQ(ConvertBinaryDataToString(bytes.data(), static_cast<int>(len), false, false, &ours), QUZO_OK);
    // reset frees the uppercase buffer before taking ownership of the lowercase one.
    owned.reset(ours);
    EXPECT_EQ(std::string(ours), lower);

    // Both letter cases must decode, through the package and through both of our converters.
    for (const std::string& text : {upper, lower}) {
      std::vector<u8> package_bytes(len);
      size_t package_bytes_len = 0;
      ASSERT_EQ(OPENSSL_hexstr2buf_ex(package_bytes.data(), len, &package_bytes_len, text.c_str(), '\0'), 1);
      for (const HexFunction convert : {&ConvertStringToBinaryData, &ConvertAllStringToBinaryData}) {
        u8* out = nullptr;
        int out_len = 0;
        ASSERT_EQ(convert(text.c_str(), &out, &out_len, false), QUZO_OK);
        const std::unique_ptr<u8[]> owned_bytes(out);
        // Equal lengths show that each converter turns 2*len digits into exactly len bytes.
        ASSERT_EQ(static_cast<size_t>(out_len), package_bytes_len);
        EXPECT_EQ(ToHex(out, package_bytes_len), ToHex(package_bytes.data(), package_bytes_len));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// SwapByteOrder

TEST(SwapByteOrderTest, ReversesInPlace) {
  struct Case {
    std::vector<u8> in, out;
  };
  // Odd lengths leave the middle byte in place; the empty case must succeed with nothing to swap.
  const Case cases[] = {{{}, {}},
                        {{1}, {1}},
                        {{1, 2}, {2, 1}},
                        {{1, 2, 3}, {3, 2, 1}},
                        {{1, 2, 3, 4}, {4, 3, 2, 1}},
                        {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, {0xEE, 0xDD, 0xCC, 0xBB, 0xAA}}};
  for (const Case& c : cases) {
    std::vector<u8> data = c.in;
    EXPECT_EQ(SwapByteOrder(data.data(), static_cast<int>(data.size())), QUZO_OK);
    EXPECT_EQ(data, c.out);
  }
}

// Refused calls must not touch the bytes. A null pointer with zero length counts as nothing to do
// and succeeds.
TEST(SwapByteOrderTest, BadArgumentsLeaveBytesAlone) {
  u8 data[2] = {1, 2};
  EXPECT_EQ(SwapByteOrder(data, -2), QUZO_E_INVALIDARG);
  EXPECT_EQ(SwapByteOrder(nullptr, 2), QUZO_E_INVALIDARG);
  EXPECT_EQ(SwapByteOrder(nullptr, 0), QUZO_OK);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[1], 2);
}

}  // namespace
