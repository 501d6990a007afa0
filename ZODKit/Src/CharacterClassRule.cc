#include "ZODKit/Src/CharacterClassRule.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t kRuleLen = 5;

// 0xFF when lo <= c <= hi, else 0. Both differences are non-negative exactly
// when c is in range; the sign bit of their OR is spread by the arithmetic
// shift (defined for negative values since C++20), so no comparison on c is
// made.
constexpr uint8_t RangeMask(uint8_t c, uint8_t lo, uint8_t hi) {
  const int below = static_cast<int>(c) - static_cast<int>(lo);
  const int above = static_cast<int>(hi) - static_cast<int>(c);
  return static_cast<uint8_t>(~((below | above) >> 31));
}

// One rule of exactly `len` characters at `rule`.
int EvaluateRule(const char* rule, size_t len, const zodkit::CharacterClasses& c) {
  if (rule == nullptr || len < kRuleLen) return -1;
  // Position 4 first, down to position 0.
  const std::array<bool, kRuleLen> present = {c.other_printable, c.white_space, c.upper, c.lower, c.digit};
  for (size_t i = kRuleLen; i-- > 0;) {
    if ((rule[i] == '0' && present[i]) || (rule[i] == '2' && !present[i])) return 0;
  }
  return 1;
}

}  // namespace

int isValidForRule(const char* rule, bool upper, bool lower, bool digit, bool otherPrintable,
                   bool whiteSpace) {
  const zodkit::CharacterClasses classes{upper, lower, digit, otherPrintable, whiteSpace};
  // Only the first five characters are read, so the text need not be
  // measured further.
  return EvaluateRule(rule, rule == nullptr ? 0 : ::strnlen(rule, kRuleLen), classes);
}

namespace zodkit {

CharacterClasses ClassifyBytes(std::span<const uint8_t> bytes) {
  uint8_t upper = 0, lower = 0, digit = 0, other = 0, space = 0;
  for (const uint8_t c : bytes) {
    const uint8_t is_upper = RangeMask(c, 'A', 'Z');
    const uint8_t is_lower = RangeMask(c, 'a', 'z');
    const uint8_t is_digit = RangeMask(c, '0', '9');
    const uint8_t is_alnum = static_cast<uint8_t>(is_upper | is_lower | is_digit);
    upper = static_cast<uint8_t>(upper | is_upper);
    lower = static_cast<uint8_t>(lower | is_lower);
    digit = static_cast<uint8_t>(digit | is_digit);
    other = static_cast<uint8_t>(other | (RangeMask(c, 0x20, 0x7E) & ~is_alnum));
    space = static_cast<uint8_t>(space | RangeMask(c, '\t', '\r'));
  }
  return {upper != 0, lower != 0, digit != 0, other != 0, space != 0};
}

int EvaluateClassRules(std::string_view rules, const CharacterClasses& classes) {
  int result = 0;
  bool tested = false;
  size_t start = 0;
  while (start <= rules.size()) {
    size_t end = rules.find('|', start);
    if (end == std::string_view::npos) end = rules.size();
    if (end > start) {
      result = EvaluateRule(rules.data() + start, end - start, classes);
      tested = true;
      if (result == 1) return 1;
    }
    start = end + 1;
  }
  if (!tested) return EvaluateRule(kDefaultClassRule.data(), kDefaultClassRule.size(), classes);
  return result;
}

}  // namespace zodkit
