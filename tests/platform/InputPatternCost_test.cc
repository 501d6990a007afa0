// The estimate of ICU's compile: it reads the pattern as ICU's compiler
// does, so what it calls malformed ICU rejects, and what hides a set or a
// property from a simpler reading (quoting, comments, nesting) is charged.
#include "platform/InputPatternCost.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace vantiro_platform {
namespace {

using Verdict = InputPatternCompileVerdict;

std::string Repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// ICU called directly, without the closure over case (cheap): whether it
// compiles `pattern` at all.
bool IcuCompiles(const std::string& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
  return U_SUCCESS(status);
}

struct VerdictCase {
  const char* name;
  std::string pattern;
  Verdict verdict;
};

class EstimateVerdictTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(EstimateVerdictTest, ReadsAsIcuReads) {
  const InputPatternCompileEstimate estimate = EstimateInputPatternCompile(GetParam().pattern);
  EXPECT_EQ(estimate.verdict, GetParam().verdict) << "estimated " << estimate.compile_nanos << " ns";
  EXPECT_EQ(InputPatternCompileWithinBudget(GetParam().pattern),
            GetParam().verdict == Verdict::kWithinBudget);
  // ICU agrees on what it rejects.
  if (GetParam().verdict == Verdict::kMalformed) {
    EXPECT_FALSE(IcuCompiles(GetParam().pattern));
  } else if (GetParam().verdict != Verdict::kUnsupported) {
    EXPECT_TRUE(IcuCompiles(GetParam().pattern));
  }
}

const VerdictCase kVerdictCases[] = {
    // Malformed: ICU stops with an error, after paying for what it read.
    {"UnclosedSetAfterProperty", "[[:L:]", Verdict::kMalformed},
    {"EmptySet", "[]", Verdict::kMalformed},
    {"NegatedEmptySet", "[^]", Verdict::kMalformed},
    {"ReversedRange", "[z-a]", Verdict::kMalformed},
    {"RangeToEscapedBracket", "[a-\\]]", Verdict::kMalformed},
    {"RangeToClass", "[a-\\s]", Verdict::kMalformed},
    {"LeadingDoubleDash", "[--a]", Verdict::kMalformed},
    {"OperatorBeforeEnd", "[a--]", Verdict::kMalformed},
    {"OneLetterProperty", "\\pL", Verdict::kMalformed},
    {"UnknownProperty", "\\p{NoSuchProperty}", Verdict::kMalformed},
    {"LowerCaseIs", "\\p{isHan}", Verdict::kMalformed},
    {"IsWithValue", "\\p{IsScript=Han}", Verdict::kMalformed},
    {"IsBlock", "\\p{IsBasic_Latin}", Verdict::kMalformed},
    {"UnknownBlock", "\\p{InNoSuchBlock}", Verdict::kMalformed},
    {"UnknownCharacterName", "[\\N{NO SUCH NAME}]", Verdict::kMalformed},
    {"BadHexEscape", "[\\x{110000}]", Verdict::kMalformed},
    {"CommentHidesSetEnd", "(?x)[a#]\n", Verdict::kMalformed},
    {"EscapedParenEndsComment", "(?#\\)[)", Verdict::kMalformed},
    {"UnbalancedGroup", "(a", Verdict::kMalformed},
    {"UnbalancedClose", "a)", Verdict::kMalformed},
    {"BadModeFlag", "(?q)", Verdict::kMalformed},
    {"EmptyGroupMark", "(?)", Verdict::kMalformed},
    {"TrailingBackslash", "a\\", Verdict::kMalformed},
    // Read as ICU reads them.
    {"BracketFirstIsMember", "[]a]", Verdict::kWithinBudget},
    {"RangeToEscapeLetter", "[a-\\h]", Verdict::kWithinBudget},
    {"QuotedBracketIsMember", "[\\Q]\\E]", Verdict::kWithinBudget},
    {"CommentGroupHidesSet", "(?#[)a", Verdict::kWithinBudget},
    {"FreeSpacingEndsWithGroup", "(?x:[ a ])[ ]", Verdict::kWithinBudget},
    {"FreeSpacingSpaceBeforeComment", "(?x)(? #[)a", Verdict::kWithinBudget},
    {"PosixNameWithSpaces", "[: L :]", Verdict::kWithinBudget},
    {"NotPosixSoLiterals", "[:a]", Verdict::kWithinBudget},
    {"WordAndAll", "\\p{WORD}\\P{word}\\p{all}", Verdict::kWithinBudget},
    {"JavaStyleNames", "\\p{IsAssigned}\\p{IsTitleCase}\\p{javaLowerCase}\\p{InBasicLatin}",
     Verdict::kWithinBudget},
    // Properties of strings, however spelt.
    {"StringsLoose", "\\p{rgi emoji}", Verdict::kPropertyOfStrings},
    {"StringsJavaStyle", "\\p{IsRGIEmoji}", Verdict::kPropertyOfStrings},
    {"StringsPosixNegated", "[[:^IsRGI_Emoji:]]", Verdict::kPropertyOfStrings},
    {"StringsWithValue", "\\p{RGI_Emoji=Yes}", Verdict::kPropertyOfStrings},
    {"StringsFreeSpacing", "(?x)\\p{I s R G I _ E m o j i}", Verdict::kPropertyOfStrings},
    // ICU pastes a posix name into a UnicodeSet pattern, where this is two
    // properties.
    {"SetSyntaxInPosixName", "[:L}\\p{Any:]", Verdict::kUnsupported},
    // Over the budget: closures spanning Unicode, wherever they hide.
    {"FourFullRanges", Repeat("[\\x{0}-\\x{10ffff}]", 4), Verdict::kOverBudget},
    {"FourNegatedNested", Repeat("[[^a]]", 4), Verdict::kOverBudget},
    {"NegatedPropertyInSets", Repeat("[[:^L:]]", 3), Verdict::kOverBudget},
    {"DifferenceKeepsWholeSet", Repeat("[\\x{0}-\\x{10ffff}--[a]]", 4), Verdict::kOverBudget},
    {"QuotedBracketsHideRanges", Repeat("[a\\Q]\\E\\x{0}-\\x{10ffff}]", 4), Verdict::kOverBudget},
    {"FreeSpacingHidesNothing", "(?x)" + Repeat("[ \\x{0} - \\x{10ffff} ]", 4), Verdict::kOverBudget},
    {"DigitEscapesInSet", "[" + Repeat("\\D", 200) + "]", Verdict::kOverBudget},
    {"ManyKeptSets", Repeat("[a]", 200), Verdict::kOverBudget},
    {"ManyProperties", Repeat("\\p{Lu}", 33), Verdict::kOverBudget},
    // Age values are built from every range of ICU's data: 16 of these
    // take ICU about 22 ms.
    {"AgeProperties", Repeat("\\p{age=14.0}", 16), Verdict::kOverBudget},
};

INSTANTIATE_TEST_SUITE_P(Table, EstimateVerdictTest, testing::ValuesIn(kVerdictCases),
                         [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantiro_platform
