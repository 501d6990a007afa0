// The bounds of the core's whole-text matching: patterns whose automaton
// would be too big are refused before compiling, matches stop at their
// deadline, and the patterns pages use keep their ECMAScript meaning.
#include "ZODKit/Src/CoreRegex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "crypto/sm/common/thread_cpu_clock.h"

namespace zodkit {
namespace {

// The core's budgets are the thread's own CPU time; so are the bounds here,
// which a loaded machine (other processes on the CPU) cannot stretch.
using Clock = smx::ThreadCpuClock;

std::string Repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Patterns std::regex itself accepts (each under its 100,000-state limit and
// 1,024 bytes) whose automaton multiplies: refused before compiling.
struct OversizeCase {
  const char* name;
  std::string pattern;
};

class OversizePatternTest : public testing::TestWithParam<OversizeCase> {};

TEST_P(OversizePatternTest, IsRefusedBeforeCompiling) {
  const std::string& pattern = GetParam().pattern;
  ASSERT_LE(pattern.size(), kMaxRegexPatternSize);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(CompileCoreRegex(pattern.c_str()).has_value());
  // Compiling 60,000 states takes libstdc++ tens of milliseconds; refusing
  // them is a scan of the pattern. Loose bound for a sanitizer build.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

const OversizeCase kOversizeCases[] = {
    // 250 groups in a group repeated 60 times: 60,000 states each carrying
    // 251 groups (about 90 MB per step of the match).
    {"GroupsRepeatedSixtyTimes", "(?:" + Repeat("(a*)", 250) + "){60}"},
    {"NestedCounts", "(?:(?:a{100}){20}){20}"},
    {"LongOptionalRun", ".{0,20000}"},
    {"UnboundedAfterLargeCount", "(?:ab){20000,}"},
    {"ManyGroupsFewStates", "(?:" + Repeat("(a)", 100) + "){10}"},
    {"AlternationRepeated", "(?:a|b|c|d|e|f|g|h){4000}"},
    {"HugeCountSaturates", "a{99999999999999999999}"},
};

INSTANTIATE_TEST_SUITE_P(Table, OversizePatternTest, testing::ValuesIn(kOversizeCases),
                         [](const testing::TestParamInfo<OversizeCase>& info) { return info.param.name; });

// Patterns of the kind pages set, with their ECMAScript whole-text results.
struct MatchCase {
  const char* name;
  std::string pattern;
  std::string text;
  bool matches;
};

class KeptPatternTest : public testing::TestWithParam<MatchCase> {};

TEST_P(KeptPatternTest, CompilesAndMatchesWholeText) {
  const MatchCase& c = GetParam();
  const std::optional<std::regex> regex = CompileCoreRegex(c.pattern.c_str());
  ASSERT_TRUE(regex.has_value());
  EXPECT_EQ(MatchWholeText(*regex, c.text), std::optional<bool>(c.matches));
}

constexpr char kLetterAndDigit[] = "^(?=.*[0-9])(?=.*[a-zA-Z]).{8,}$";

const MatchCase kKeptCases[] = {
    {"LookaheadsBoth", kLetterAndDigit, "abc12345", true},
    {"LookaheadsNoDigit", kLetterAndDigit, "abcdefgh", false},
    {"LookaheadsNoLetter", kLetterAndDigit, "12345678", false},
    {"LookaheadsTooShort", kLetterAndDigit, "abc1234", false},
    {"LookaheadsLongestValue", kLetterAndDigit, std::string(1023, 'a') + "1", true},
    {"DefaultVerifyPattern", "[a-z0-9A-Z]", "Q", true},
    {"CountedClassUpperBound", "^[A-Za-z0-9!@#$%^&*]{8,64}$", std::string(64, 'x'), true},
    {"CountedClassOverBound", "^[A-Za-z0-9!@#$%^&*]{8,64}$", std::string(65, 'x'), false},
    {"AnyUpToLongestValue", "^.{0,1024}$", std::string(1024, 'a'), true},
    {"GroupsRepeated", "(?:(a)(b)){30}", Repeat("ab", 30), true},
    {"EscapedBraceIsLiteral", "a\\{2\\}", "a{2}", true},
    {"BracketWithClosingFirst", "[]a]", "a", false},
    {"NegativeLookahead", "^(?!.*(.)x).*$", "abc", true},
};

INSTANTIATE_TEST_SUITE_P(Table, KeptPatternTest, testing::ValuesIn(kKeptCases),
                         [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST(RegexSizeTest, CountedRepetitionIsExpandedAndGroupsCounted) {
  // The expansion grows with the count: the repeated part is copied once per
  // count, so ten more counts cost at least ten more copies of "(ab)".
  const RegexSize ten = EstimateRegexSize("(ab){10}");
  const RegexSize twenty = EstimateRegexSize("(ab){20}");
  EXPECT_EQ(ten.num_groups, 1u);
  EXPECT_GE(twenty.num_states, ten.num_states + 10 * 4);
  // Nested counts multiply.
  EXPECT_GE(EstimateRegexSize("(?:(?:a){30}){30}").num_states, 900u);
  EXPECT_EQ(EstimateRegexSize("(a)(?:b)(?=c)(d(e))").num_groups, 3u);
}

// Nested lookahead runs a match per position inside a match per position:
// about n^3 steps, minutes at 1,024 characters, yet only a few states.
constexpr char kNestedLookahead[] = "(?:(?=(?:(?=.*a).)*).)*";

TEST(RegexDeadlineTest, StopsALongMatch) {
  const std::optional<std::regex> regex = CompileCoreRegex(kNestedLookahead);
  ASSERT_TRUE(regex.has_value());
  const std::string text(kMaxRegexTextSize, 'a');
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(MatchWholeText(*regex, text), std::nullopt);
  // The budget (50 ms in an optimised build) and a loose margin for a
  // sanitizer build.
  EXPECT_LT(Clock::now() - start, kRegexMatchBudget + std::chrono::seconds(2));
  // The same pattern on a short text finishes and matches.
  EXPECT_EQ(MatchWholeText(*regex, "aaaa"), std::optional<bool>(true));
}

TEST(RegexDeadlineTest, PassedDeadlineStopsEvenTheSimplestMatch) {
  const std::optional<std::regex> regex = CompileCoreRegex("a*");
  ASSERT_TRUE(regex.has_value());
  const std::string text(kMaxRegexTextSize, 'a');
  EXPECT_EQ(MatchWholeText(*regex, text, smx::ThreadCpuClock::now() - std::chrono::milliseconds(1)),
            std::nullopt);
  EXPECT_EQ(MatchWholeText(*regex, text, smx::ThreadCpuClock::now() + std::chrono::seconds(10)),
            std::optional<bool>(true));
}

// The budget is the thread's own CPU time: time the thread spends waiting
// (here asleep, on a busy machine for a CPU) does not use it up, so a
// pattern pages rely on is not failed because other processes ran.
TEST(RegexDeadlineTest, WaitingDoesNotUseTheBudget) {
  const std::optional<std::regex> regex = CompileCoreRegex("^(?=.*[0-9])(?=.*[a-zA-Z]).{8,}$");
  ASSERT_TRUE(regex.has_value());
  const smx::ThreadCpuClock::time_point deadline = smx::ThreadCpuClock::now() + std::chrono::milliseconds(20);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(MatchWholeText(*regex, "abcd1234", deadline), std::optional<bool>(true));
}

}  // namespace
}  // namespace zodkit
