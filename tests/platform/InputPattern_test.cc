#include "platform/InputPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "crypto/sm/common/thread_cpu_clock.h"

namespace vantiro_platform {
namespace {

struct SearchCase {
  const char* name;
  std::string pattern;
  std::string text;
  bool found;
};

class InputPatternSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(InputPatternSearchTest, SearchesAnywhereIgnoringCase) {
  IcuInputPatternEngine engine;
  const std::unique_ptr<InputPattern> pattern = engine.Compile(GetParam().pattern);
  EXPECT_EQ(pattern->Search(GetParam().text), GetParam().found);
}

const SearchCase kSearchCases[] = {
    {"FoundInsideText", "abc", "xxABCxx", true},
    {"UpperPatternLowerText", "ABC", "xxabcxx", true},
    {"DigitClassRefusesLetter", "[0-9]", "a", false},
    {"DigitClassAcceptsDigit", "[0-9]", "7", true},
    {"LetterClassIgnoresCase", "[a-z]", "Q", true},
    {"AnchoredWholeText", "^[0-9]$", "12", false},
    {"EmptyText", "[0-9]", "", false},
    {"EmptyPatternMatchesAnything", "", "x", true},
    {"NonAsciiIgnoresCase", "\xc3\xa9", "\xc3\x89", true},  // é against É
    {"InvalidUtf8TextIsNoMatchForAscii", "[a-z]", "\xff", false},
    // A rule a page may set, on the longest paste: well inside the bounds.
    {"LookaheadRuleOnLongestText", "^(?=.*[0-9])(?=.*[a-z]).{8,}$", std::string(1023, 'a') + "1", true},
    {"LookaheadRuleOnLongestTextNoDigit", "^(?=.*[0-9])(?=.*[a-z]).{8,}$", std::string(1024, 'a'), false},
    {"AlternationOnLongestText", "^(?:[a-z]|[0-9])+$", std::string(1024, 'q'), true},
};

INSTANTIATE_TEST_SUITE_P(Table, InputPatternSearchTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

class InvalidPatternTest : public testing::TestWithParam<std::string> {};

TEST_P(InvalidPatternTest, RefusesEveryText) {
  IcuInputPatternEngine engine;
  const std::unique_ptr<InputPattern> pattern = engine.Compile(GetParam());
  EXPECT_FALSE(pattern->compiled());
  EXPECT_FALSE(pattern->Search("("));
  EXPECT_FALSE(pattern->Search("a"));
  EXPECT_FALSE(pattern->Search(""));
}

INSTANTIATE_TEST_SUITE_P(Patterns, InvalidPatternTest, testing::Values("(", "[a-", "a{2,1}", "\\", "*"));

std::string Repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

const std::string kLongestBackReferenceText =
    std::string(IcuInputPatternEngine::kMaxBackReferenceTextBytes - 1, 'a') + "!";

struct PathologicalCase {
  const char* name;
  std::string pattern;
  std::string text;
  std::string matching_text;
};

class PathologicalPatternTest : public testing::TestWithParam<PathologicalCase> {};

// Without a limit these take exponential time, or cubic time over the
// longest text (back-references: seconds to minutes); the limits end them as
// no match, and the same compiled pattern keeps working afterwards.
TEST_P(PathologicalPatternTest, TimesOutAsNoMatchAndStaysUsable) {
  IcuInputPatternEngine engine;
  const std::unique_ptr<InputPattern> pattern = engine.Compile(GetParam().pattern);
  ASSERT_TRUE(pattern->compiled());
  // The budget is a few tens of milliseconds of the thread's CPU time; the
  // bound, in the same time, is loose for a sanitizer build.
  const auto start = smx::ThreadCpuClock::now();
  EXPECT_FALSE(pattern->Search(GetParam().text));
  EXPECT_LT(smx::ThreadCpuClock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(pattern->Search(GetParam().matching_text));
  EXPECT_FALSE(pattern->Search(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Backtracking, PathologicalPatternTest,
    testing::Values(PathologicalCase{"NestedPlus", "(a+)+$", std::string(30, 'a') + "b", "xaa"},
                    PathologicalCase{"Alternation", "(a|aa)*b", std::string(40, 'a'), "aab"},
                    PathologicalCase{"NestedPlusBigger", "(a+)+$", std::string(200, 'a') + "b", "A"},
                    // A back-reference compares up to the whole text between
                    // two of the engine's time checks.
                    PathologicalCase{"BackReferences", "(.*)\\1\\1b", kLongestBackReferenceText, "xxxb"},
                    PathologicalCase{"AnchoredBackReferences", "^(.*)(.*)\\1\\2b", kLongestBackReferenceText,
                                     "ababb"},
                    PathologicalCase{"LazyBackReferences", "^(.*?)(.*?)" + Repeat("\\2", 100) + "b",
                                     kLongestBackReferenceText, "b"},
                    // Many steps of the engine between two saved states.
                    PathologicalCase{"ManyGroupsPerState", "(.*?)" + Repeat("()", 500) + "b",
                                     std::string(IcuInputPatternEngine::kMaxTextBytes - 1, 'a') + "!", "b"}),
    [](const testing::TestParamInfo<PathologicalCase>& info) { return info.param.name; });

// What a page hands over is bounded before the engine sees it.
struct SizeBoundCase {
  const char* name;
  std::string pattern;
  std::string text;
  bool compiled;
  bool found;
};

class SizeBoundTest : public testing::TestWithParam<SizeBoundCase> {};

TEST_P(SizeBoundTest, RefusesWhatIsTooLong) {
  IcuInputPatternEngine engine;
  const std::unique_ptr<InputPattern> pattern = engine.Compile(GetParam().pattern);
  EXPECT_EQ(pattern->compiled(), GetParam().compiled);
  EXPECT_EQ(pattern->Search(GetParam().text), GetParam().found);
}

const SizeBoundCase kSizeBoundCases[] = {
    {"LongestText", "a", std::string(IcuInputPatternEngine::kMaxTextBytes, 'a'), true, true},
    {"TextOneByteTooLong", "a", std::string(IcuInputPatternEngine::kMaxTextBytes + 1, 'a'), true, false},
    {"LongestPattern", std::string(IcuInputPatternEngine::kMaxPatternBytes, 'a'),
     std::string(IcuInputPatternEngine::kMaxPatternBytes, 'A'), true, true},
    {"PatternOneByteTooLong", std::string(IcuInputPatternEngine::kMaxPatternBytes + 1, 'a'),
     std::string(IcuInputPatternEngine::kMaxTextBytes, 'a'), false, false},
    {"LongestBackReferenceText", "(a)\\1",
     std::string(IcuInputPatternEngine::kMaxBackReferenceTextBytes, 'a'), true, true},
    {"BackReferenceTextOneByteTooLong", "(a)\\1",
     std::string(IcuInputPatternEngine::kMaxBackReferenceTextBytes + 1, 'a'), true, false},
    {"NamedBackReferenceTextTooLong", "(?<x>a)\\k<x>",
     std::string(IcuInputPatternEngine::kMaxBackReferenceTextBytes + 1, 'a'), true, false},
    {"EscapedBackslashIsNoBackReference", "\\\\1|a", std::string(IcuInputPatternEngine::kMaxTextBytes, 'a'),
     true, true},
    {"SixtyKibPattern", std::string(60 * 1024, '('), "a", false, false},
    // U+0000 inside a pattern: refused, not cut short to "a" (which would
    // accept the text).
    {"ZeroByteInPattern", std::string("a\0b", 3), "a", false, false},
    {"EscapedZeroIsFine", "a\\x{0}?", "a", true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, SizeBoundTest, testing::ValuesIn(kSizeBoundCases),
                         [](const testing::TestParamInfo<SizeBoundCase>& info) { return info.param.name; });

TEST(InputPatternTest, CompiledPatternIsReusedAcrossSearches) {
  IcuInputPatternEngine engine;
  const std::unique_ptr<InputPattern> pattern = engine.Compile("[0-9a-f]");
  // A field keeps one compiled pattern for all its keystrokes: each search
  // starts afresh, whatever the previous one found.
  const struct {
    const char* text;
    bool found;
  } keystrokes[] = {{"1", true}, {"g", false}, {"F", true}, {"", false}, {"z", false}, {"a", true}};
  for (int round = 0; round < 3; ++round) {
    for (const auto& k : keystrokes) {
      EXPECT_EQ(pattern->Search(k.text), k.found) << "text \"" << k.text << "\" round " << round;
    }
  }
}

TEST(InputPatternTest, SearchDoesNotKeepTheText) {
  IcuInputPatternEngine engine;
  const std::unique_ptr<InputPattern> pattern = engine.Compile("x");
  {
    std::string typed = "x";
    EXPECT_TRUE(pattern->Search(typed));
  }
  // A later search must not read the freed text (AddressSanitizer build).
  EXPECT_FALSE(pattern->Search("y"));
}

}  // namespace
}  // namespace vantiro_platform
