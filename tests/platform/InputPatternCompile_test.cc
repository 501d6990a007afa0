// Which input patterns the engine compiles: the patterns pages write are
// compiled and search as ICU itself does; properties of strings, in every
// spelling ICU accepts, are refused.
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/InputPattern.h"

namespace vantiro_platform {
namespace {

// ICU called directly: whether `pattern`, compiled ignoring case, matches
// somewhere in `text`.
bool IcuFinds(const std::string& pattern, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // The reference answer uses the same case-insensitive flag as the engine; a compile failure is
  // carried in `status` into find.
  icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), icu::UnicodeString::fromUTF8(text),
                            UREGEX_CASE_INSENSITIVE, status);
  // find looks for a match anywhere in the text, the same way Search does.
  const bool found = matcher.find(status);
  // A failing status would make the reference answer a silent false, so it is reported.
  EXPECT_TRUE(U_SUCCESS(status)) << "ICU: " << u_errorName(status);
  return found;
}

// `keys` are the texts each pattern is tried on, and each must get the same answer as ICU.
struct RealisticCase {
  const char* name;
  std::string pattern;
  std::vector<std::string> keys;
};

class RealisticPatternTest : public testing::TestWithParam<RealisticCase> {};

TEST_P(RealisticPatternTest, CompiledAndSearchedAsIcuDoes) {
  // A fresh engine per case, so no compiled pattern is shared with an earlier case.
  IcuInputPatternEngine engine;
  const std::shared_ptr<const InputPattern> pattern = engine.Compile(GetParam().pattern);
  // Every realistic pattern must be admitted; a refused one would refuse every key and hide the
  // comparison.
  ASSERT_TRUE(pattern->compiled());
  for (const std::string& key : GetParam().keys) {
    EXPECT_EQ(pattern->Search(key), IcuFinds(GetParam().pattern, key)) << "key \"" << key << "\"";
  }
}

// The last two literals have no comma between them, so they join into one key: non-ASCII bytes
// followed by Ab1!xyz.
const std::vector<std::string> kPasswords = {"abcdefgh",
                                             "ABCDEFGH",
                                             "Abcdefg1",
                                             "abc12345",
                                             "Ab1!",
                                             "Passw0rd!",
                                             "        ",
                                             "12345678",
                                             "aB3$aB3$aB3$aB3$aB3$x",
                                             "\xe5\xaf\x86\xe7\xa0\x81"
                                             "Ab1!xyz"};
// Well-formed addresses next to ones with a space, no local part, no dot after the @, or two @
// signs, plus a non-ASCII address.
const std::vector<std::string> kMails = {"a@b.c",
                                         "user.name+tag@example.co.uk",
                                         "a b@c.d",
                                         "@b.c",
                                         "a@b",
                                         "a@@b.c",
                                         "\xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90.cn"};
// Includes the empty text, decimals, a grouped amount, and an 18-character ID ending in X and then
// x, so [\dXx] is tried in both cases.
const std::vector<std::string> kNumbers = {
    "1",   "123456", "12345678901",        "13812345678",       "+86 138-1234-5678", "0.5", "1,234.56",
    "12a", "",       "11010519491231002X", "11010519491231002x"};
// Includes a single letter, a leading underscore, an apostrophe and hyphen, markup characters, and
// multi-byte UTF-8 names.
const std::vector<std::string> kNames = {"alice",
                                         "Alice_99",
                                         "a",
                                         "_x",
                                         "\xe5\xbc\xa0\xe4\xb8\x89",
                                         "\xe6\xac\xa7\xe9\x98\xb3\xc2\xb7\xe5\xb0\x8f\xe6\x98\x8e",
                                         "Zo\xc3\xab",
                                         "O'Brien-Smith",
                                         "x<y",
                                         "\xf0\x9f\x98\x80"};

// Builds an anchored alternation of one-character sets. Traced for "ab": "^(?:[a]|[b])$". `out`
// starts 4 bytes long, so a '|' goes before every set but the first. The characters are pasted in
// unescaped.
std::string OneCharacterSets(const std::string& characters) {
  std::string out = "^(?:";
  for (const char c : characters) {
    if (out.size() > 4) out += '|';
    out += '[';
    out += c;
    out += ']';
  }
  return out + ")$";
}

// Lookaheads, free spacing with comments, POSIX classes, quoting, set operations, Unicode
// properties, blocks and scripts all appear, each spelled the way a page may write it.
const RealisticCase kRealisticCases[] = {
    // Passwords.
    {"ThreeOfFourKinds",
     "^(?![A-Za-z]+$)(?![A-Z\\d]+$)(?![A-Z\\W]+$)(?![a-z\\d]+$)(?![a-z\\W]+$)(?![\\d\\W]+$)\\S{8,20}$",
     kPasswords},
    {"FreeSpacingLookaheads", "(?x) ^ (?=.*[0-9]) (?=.*[a-z]) (?=.*[A-Z]) .{8,20} $", kPasswords},
    {"FourKindsWithSymbol", "^(?=.*\\d)(?=.*[a-z])(?=.*[A-Z])(?=.*[^\\w\\s]).{8,}$", kPasswords},
    {"PrintableAscii", "^[\\x21-\\x7e]{8,16}$", kPasswords},
    {"NoWhiteSpace", "^[^\\s]{6,20}$", kPasswords},
    {"NoTripleRepeat", "^(?!.*(.)\\1{2})\\S{8,}$", kPasswords},
    {"SymbolsOrUnderscore", "[\\W_]", kPasswords},
    {"NotLetterOrDigit", "[^A-Za-z0-9]", kPasswords},
    {"PosixClasses", "^[[:alpha:][:digit:]]+$", kPasswords},
    {"CommentedRule", "(?x)^ (?=.*[A-Z]) # an upper-case letter\n (?=.*\\d) # a digit\n [^\\s]{8,} $",
     kPasswords},
    {"QuotedSymbols", "[\\Q!@#$%^&*()[]\\E]", kPasswords},
    {"SetOperations", "^[\\p{L}&&[^aeiou]]+$|^[[a-z]--[xyz]]+$", kPasswords},
    // PINs and keys typed one by one.
    {"SixDigitPin", "^\\d{6}$", kNumbers},
    {"FourToSixDigits", "^[0-9]{4,6}$", kNumbers},
    {"OneDigit", "[0-9]", kNumbers},
    {"SeventeenOneCharacterSets", OneCharacterSets("abcdefghijklmnopq"), {"a", "Q", "r", "ab", "1"}},
    {"SeventeenOneSymbolSets", OneCharacterSets("0123456789-_.@#$%"), {"-", "5", "a", "%%"}},
    // User names.
    {"LetterThenWord", "^[a-zA-Z][a-zA-Z0-9_]{3,15}$", kNames},
    {"WordDotDash", "^[\\w.-]{3,20}$", kNames},
    {"LettersDigitsUnderscore", "^[\\p{L}\\p{N}_]{2,20}$", kNames},
    {"PersonName", "^[\\p{L}\\p{M}\\s'-]{1,50}$", kNames},
    {"NoMarkup", "^[^<>\"'&]*$", kNames},
    // Phone and ID numbers.
    {"MobileNumber", "^(\\+86)?1[3-9]\\d{9}$", kNumbers},
    {"PhoneNumber", "^\\+?[0-9\\s\\-()]{7,20}$", kNumbers},
    {"IdNumber", "^[1-9]\\d{5}(18|19|20)\\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])\\d{3}[\\dXx]$", kNumbers},
    // E-mail.
    {"MailCheck", "^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$", kMails},
    {"MailWords", "^[\\w.+-]+@[\\w-]+(\\.[\\w-]+)+$", kMails},
    {"MailAscii", "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$", kMails},
    // Amounts.
    {"TwoDecimals", "^\\d+(\\.\\d{1,2})?$", kNumbers},
    {"NoLeadingZero", "^(0|[1-9]\\d{0,9})(\\.\\d{1,2})?$", kNumbers},
    {"Thousands", "^[\\x{a5}$\\x{20ac}]?\\d{1,3}(,\\d{3})*(\\.\\d{2})?$", kNumbers},
    // Chinese text.
    {"HanRange", "^[\\u4e00-\\u9fa5]{2,10}$", kNames},
    {"HanScriptAndDot", "^[\\p{Han}\\x{b7}]{2,20}$", kNames},
    {"HanJavaStyle", "\\p{IsHan}", kNames},
    {"HanScriptProperty", "^[\\p{Script=Han}\\p{P}]+$", kNames},
    {"BasicLatinBlock", "^\\p{InBasic_Latin}+$", kNames},
    {"NotBasicLatin", "\\P{InBasic_Latin}", kNames},
    {"JavaStyleLetters", "^[\\p{IsL}\\p{IsDigit}]+$", kNames},
    {"CjkBlock", "[\\p{InCJK_Unified_Ideographs}]", kNames},
};

// Each case's name becomes its test name, so a failure points at the pattern.
INSTANTIATE_TEST_SUITE_P(Table, RealisticPatternTest, testing::ValuesIn(kRealisticCases),
                         [](const testing::TestParamInfo<RealisticCase>& info) { return info.param.name; });

// ICU strips a leading "Is" and matches names loosely, so each of these
// names the property of strings RGI_Emoji (or another one), which costs ICU
// tens of milliseconds to build and close.
class PropertyOfStringsTest : public testing::TestWithParam<std::string> {};

// Any spelling that names a property of strings must be refused before ICU builds it.
TEST_P(PropertyOfStringsTest, Refused) {
  IcuInputPatternEngine engine;
  // Compile still returns a pattern object; being refused shows only in compiled().
  const std::shared_ptr<const InputPattern> pattern = engine.Compile(GetParam());
  EXPECT_FALSE(pattern->compiled());
  // A refused pattern answers false for every text, including a single four-byte character.
  EXPECT_FALSE(pattern->Search("\xf0\x9f\x98\x80"));  // U+1F600
}

// The spellings cover negation (\P, [^...], [:^...:]), set and POSIX-bracket wrappers, a =Yes
// value, spaces under free spacing and a \Q...\E-quoted name. The last three name other properties
// of strings, one of them inside a set with a range.
INSTANTIATE_TEST_SUITE_P(Spellings, PropertyOfStringsTest,
                         testing::Values("\\p{RGI_Emoji}", "\\p{IsRGI_Emoji}",
                                         "\\p{IsRGI_Emoji}\\p{IsRGI_Emoji}", "\\p{IsRGIEmoji}",
                                         "\\p{Is RGI_Emoji}", "\\P{IsRGI_Emoji}", "[\\p{IsRGI_Emoji}]",
                                         "[^\\p{IsRGI_Emoji}]", "[:IsRGI_Emoji:]", "[[:IsRGI_Emoji:]]",
                                         "[[:^IsRGI_Emoji:]]", "\\p{RGI_Emoji=Yes}", "\\p{rgi-emoji}",
                                         "(?x)\\p{ Is RGI Emoji }", "\\p{\\QIsRGI_Emoji\\E}",
                                         "\\p{Basic_Emoji}", "\\p{IsEmoji_Keycap_Sequence}",
                                         "[a-z\\p{RGI_Emoji_Flag_Sequence}]"));

}  // namespace
}  // namespace vantiro_platform
