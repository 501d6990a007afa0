#include "platform/InputPattern.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

struct PathologicalCase {
  const char* name;
  std::string pattern;
  std::string text;
  std::string matching_text;
};

class PathologicalPatternTest : public testing::TestWithParam<PathologicalCase> {};

// Without a limit these take exponential time; the time limit ends them as
// no match, and the same compiled pattern keeps working afterwards.
TEST_P(PathologicalPatternTest, TimesOutAsNoMatchAndStaysUsable) {
  IcuInputPatternEngine engine;
  const std::unique_ptr<InputPattern> pattern = engine.Compile(GetParam().pattern);
  ASSERT_TRUE(pattern->compiled());
  EXPECT_FALSE(pattern->Search(GetParam().text));
  EXPECT_TRUE(pattern->Search(GetParam().matching_text));
  EXPECT_FALSE(pattern->Search(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Backtracking, PathologicalPatternTest,
    testing::Values(PathologicalCase{"NestedPlus", "(a+)+$", std::string(30, 'a') + "b", "xaa"},
                    PathologicalCase{"Alternation", "(a|aa)*b", std::string(40, 'a'), "aab"},
                    PathologicalCase{"NestedPlusBigger", "(a+)+$", std::string(200, 'a') + "b", "A"}),
    [](const testing::TestParamInfo<PathologicalCase>& info) { return info.param.name; });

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
