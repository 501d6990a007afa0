#include "platform/InputPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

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
  const std::shared_ptr<const InputPattern> pattern = engine.Compile(GetParam().pattern);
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
    // Rules pages write, within the compile's bounds.
    {"HanRange", "[\\u4e00-\\u9fa5]", "\xe4\xb8\xad", true},  // 中
    {"HanRangeRefusesLatin", "[\\u4e00-\\u9fa5]", "z", false},
    {"LettersAndDigitsProperties", "^[\\p{L}\\p{N}]+$",
     "\xc3\xa9"
     "9",
     true},  // é9
    {"LettersAndDigitsPropertiesRefusePunctuation", "^[\\p{L}\\p{N}]+$", "!", false},
    {"WordClassInSet", "^[\\w.-]+$", "a.b-c", true},
    {"PosixClass", "[[:digit:]]", "4", true},
    {"LeadingBracketIsMember", "[]a]", "]", true},
    {"FreeSpacingSets", "(?x) [a-c] [0-9] # a letter, then a digit", "b7", true},
};

INSTANTIATE_TEST_SUITE_P(Table, InputPatternSearchTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

class InvalidPatternTest : public testing::TestWithParam<std::string> {};

TEST_P(InvalidPatternTest, RefusesEveryText) {
  IcuInputPatternEngine engine;
  const std::shared_ptr<const InputPattern> pattern = engine.Compile(GetParam());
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

// Compiling is bounded as searching is. With UREGEX_CASE_INSENSITIVE ICU
// closes each set over case one code point at a time (about 2.7 ms for a set
// spanning Unicode, again for each nesting level and each property in a
// set); a pattern whose closures would pass half the budget is refused
// before ICU compiles it. The costliest admitted ones stay within it.
struct CompileCase {
  const char* name;
  std::string pattern;
  bool compiled;
};

class CompileBudgetTest : public testing::TestWithParam<CompileCase> {};

TEST_P(CompileBudgetTest, CompilesWithinBudgetOrIsRefused) {
  IcuInputPatternEngine engine;
  const auto start = smx::ThreadCpuClock::now();
  const auto pattern = engine.Compile(GetParam().pattern);
  // The budget is 20 ms of the thread's CPU time; the bound is loose for a
  // sanitizer build.
  EXPECT_LT(smx::ThreadCpuClock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(pattern->compiled(), GetParam().compiled);
  if (!GetParam().compiled) {
    EXPECT_FALSE(pattern->Search("a"));
  }
}

const CompileCase kCompileCases[] = {
    // 252, 504 and 1,017 bytes: 0.3, 0.65 and 1.3 s to compile.
    {"PropertySets252", Repeat("[\\p{Any}]", 28), false},
    {"PropertySets504", Repeat("[\\p{Any}]", 56), false},
    {"PropertySets1017", Repeat("[\\p{Any}]", 113), false},
    {"FourFullProperties", Repeat("\\p{Any}", 4), false},
    {"FourFullRanges", Repeat("[\\x{0}-\\x{10ffff}]", 4), false},
    {"NestedSets", "[[[\\p{Any}]]]", false},
    {"NestedNegatedSets", Repeat("[[^a]]", 4), false},
    {"PosixPropertyInSets", Repeat("[[:Any:]]", 2), false},
    {"PropertyOfStrings", "\\p{RGI_Emoji}", false},
    {"PropertyOfStringsLooseName", "[\\p{rgi emoji zwj sequence}]", false},
    {"PropertyOfStringsPosix", "[[:Basic_Emoji:]]", false},
    {"PropertyOfStringsJavaStyle", "\\p{IsRGI_Emoji}\\p{IsRGI_Emoji}", false},
    // Each \D in a set builds the digits' property again.
    {"ClassEscapesInSet", "[a" + Repeat("\\D", 200) + "]", false},
    // Sets ICU keeps, past the bound on their heap.
    {"TwoHundredSets", Repeat("[a]", 200), false},
    // A ']' first in a set is a member, so the set goes on past it.
    {"LeadingBracketHidesRange", Repeat("[]\\x{0}-\\x{10ffff}]", 4), false},
    // In free-spacing mode '#' in a set starts a comment to the end of the
    // line.
    {"CommentHidesSetEnd", "(?x)" + Repeat("[a#]\n\\x{0}-\\x{10ffff}]", 4), false},
    // Inside \Q...\E a ']' is a member.
    {"QuoteHidesSetEnd", Repeat("[a\\Q]\\E\\x{0}-\\x{10ffff}]", 4), false},
    // The costliest admitted: three closures spanning Unicode (about 8 ms),
    // class escapes, sets and character names beside them.
    {"FullPropertySet", "[\\p{Any}]", true},
    {"ThreeFullProperties", "\\p{Any}\\p{Any}\\p{Any}", true},
    {"SixteenLetterProperties", Repeat("\\p{L}", 16), true},
    {"FullRangeWithEscapesAndNames",
     "[\\x{0}-\\x{10ffff}" + Repeat("\\D\\W\\S\\H", 8) + "]\\p{Any}" + Repeat("\\N{SPACE}", 100), true},
    {"SixteenSets", Repeat("[a-z]", 16), true},
    {"SeventeenSets", Repeat("[a]", 17), true},
    {"SixteenSmallProperties", Repeat("\\p{Lu}", 16), true},
    {"PlainSetsOfKibibyte", Repeat("[!-~]", 16) + Repeat("x", 944), true},
    // An escaped backslash before p is no property.
    {"EscapedBackslashP", Repeat("\\\\pL", 200), true},
};

INSTANTIATE_TEST_SUITE_P(Table, CompileBudgetTest, testing::ValuesIn(kCompileCases),
                         [](const testing::TestParamInfo<CompileCase>& info) { return info.param.name; });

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
  const std::shared_ptr<const InputPattern> pattern = engine.Compile(GetParam().pattern);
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
  const std::shared_ptr<const InputPattern> pattern = engine.Compile(GetParam().pattern);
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
  const std::shared_ptr<const InputPattern> pattern = engine.Compile("[0-9a-f]");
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
  const std::shared_ptr<const InputPattern> pattern = engine.Compile("x");
  {
    std::string typed = "x";
    EXPECT_TRUE(pattern->Search(typed));
  }
  // A later search must not read the freed text (AddressSanitizer build).
  EXPECT_FALSE(pattern->Search("y"));
}

// Fields setting the same text share one compiled pattern, which goes with
// its last user; the engine then forgets it.
TEST(SharedPatternTest, SameTextSharesOneCompiledPattern) {
  IcuInputPatternEngine engine;
  std::shared_ptr<const InputPattern> first = engine.Compile("[0-9]");
  std::shared_ptr<const InputPattern> second = engine.Compile("[0-9]");
  const std::shared_ptr<const InputPattern> other = engine.Compile("[0-8]");
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_TRUE(first->Search("9"));
  EXPECT_FALSE(other->Search("9"));
  const std::weak_ptr<const InputPattern> weak = first;
  first.reset();
  EXPECT_FALSE(weak.expired());
  second.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(engine.Compile("[0-9]")->Search("9"));
}

TEST(SharedPatternTest, ForgottenPatternsDoNotAccumulate) {
  IcuInputPatternEngine engine;
  const std::shared_ptr<const InputPattern> kept = engine.Compile("kept");
  for (int i = 0; i < 10000; ++i) {
    std::string text = "p";
    text += std::to_string(i);
    EXPECT_TRUE(engine.Compile(text)->compiled());
  }
  EXPECT_LE(engine.numSharedPatterns(), 128u);
  EXPECT_EQ(engine.Compile("kept"), kept);
}

// However many patterns are alive at once, and however many were before, a
// text compiled twice while the first is held gives the one object.
TEST(SharedPatternTest, SharingHoldsWhateverWasHeldBefore) {
  IcuInputPatternEngine engine;
  // More than the host's scopes ever hold at once (257 x 16).
  constexpr int kNumHeld = 5000;
  std::vector<std::shared_ptr<const InputPattern>> held;
  for (int i = 0; i < kNumHeld; ++i) {
    std::string text = "h";
    text += std::to_string(i);
    held.push_back(engine.Compile(text));
  }
  EXPECT_EQ(engine.Compile("[0-9]"), engine.Compile("[0-9]"));
  EXPECT_EQ(engine.Compile("h4999"), held.back());
  // Let all but the first 2,100 go: still more held than half the map.
  held.resize(2100);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::shared_ptr<const InputPattern>> page;
    for (int i = 0; i < 20; ++i) page.push_back(engine.Compile("[0-9]"));
    for (const auto& p : page) EXPECT_EQ(p, page.front()) << "round " << round;
    for (int i = 0; i < 3000; ++i) {
      std::string text = "r";
      text += std::to_string(round * 3000 + i);
      (void)engine.Compile(text);
    }
  }
  EXPECT_EQ(engine.Compile("h0"), held.front());
  // Swept as it grows: the map stays within twice what was alive at a sweep.
  EXPECT_LE(engine.numSharedPatterns(), 2 * (held.size() + 20));
}

// Refused patterns keep no text: every one is the same object, and the
// engine remembers none of them.
TEST(SharedPatternTest, RefusedPatternsKeepNoText) {
  IcuInputPatternEngine engine;
  const std::shared_ptr<const InputPattern> frame_sized = engine.Compile(std::string(60000, 'a'));
  const std::shared_ptr<const InputPattern> past_limit =
      engine.Compile(std::string(IcuInputPatternEngine::kMaxPatternBytes + 1, 'b'));
  const std::shared_ptr<const InputPattern> costly = engine.Compile(Repeat("[\\p{Any}]", 113));
  const std::shared_ptr<const InputPattern> zero_byte = engine.Compile(std::string("a\0b", 3));
  EXPECT_FALSE(frame_sized->compiled());
  EXPECT_EQ(past_limit, frame_sized);
  EXPECT_EQ(costly, frame_sized);
  EXPECT_EQ(zero_byte, frame_sized);
  EXPECT_EQ(engine.numSharedPatterns(), 0u);
}

}  // namespace
}  // namespace vantiro_platform
