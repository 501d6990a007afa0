#include "platform/InputPatternCost.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/InputPattern.h"

namespace vantiro_platform {
namespace {

// The compile's cost, estimated before ICU sees the pattern.
//
// Compiling with UREGEX_CASE_INSENSITIVE, ICU closes every set expression
// over case (UnicodeSet::closeOver) one code point at a time: [\p{Any}] or
// [\x{0}-\x{10ffff}] costs about 5 ms of CPU, each nested set and each
// property inside a set pays it again ([[[\p{Any}]]] about 20 ms), and a
// property of strings such as \p{RGI_Emoji} about 30 ms. Everything else a
// pattern of kMaxPatternBytes can hold compiles in well under a millisecond.
// So the estimate counts what the closures cover:
// - a set written with literal characters, escaped punctuation and \uhhhh,
//   \xhh, \x{h...}, \Uhhhhhhhh (alone or in ranges) covers the code points it
//   lists, so [a-z] and [\u4e00-\u9fa5] are cheap;
// - any other set ([\w.], [^\d], nested sets, set operations) is charged as
//   all of Unicode, and so is each set nested in it;
// - a property (\p{..}, \P{..}) covers the code points ICU's own UnicodeSet
//   gives it without closure, or all of Unicode for a name only the
//   regular-expression syntax knows; [:..:] is closed twice, as a property
//   and as the set holding it; a property of strings is refused;
// - the class escapes inside the sets of the second kind (\D, \W, \S, ...
//   each a union with a large set, about 50 us) are counted.
// Past kMaxSetExpressions sets and properties, kMaxClosedCodePoints or
// kMaxClassEscapesInSets the pattern is refused and the scan stops.
// Set boundaries are found as ICU finds them (a ']' straight after '[' or
// '[^' is a literal). Free-spacing mode (where '#' in a set starts a
// comment) or \Q...\E quoting can hide a set's end, so a pattern that may
// use either has every set charged in full, to the end of the pattern.

constexpr int64_t kAllOfUnicode = 0x110000;

struct CompileCost {
  size_t num_sets = 0;  // set expressions and properties: ICU keeps a set for each
  size_t num_class_escapes = 0;
  int64_t closed_code_points = 0;
  // Past a bound, or a property of strings: the scan stops there.
  bool refused = false;
};

bool IsAsciiAlnum(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

std::optional<uint32_t> HexValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : digits) {
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + d;
  }
  if (value > 0x10FFFF) return std::nullopt;
  return value;
}

class CostScanner {
 public:
  explicit CostScanner(std::string_view pattern) : p_(pattern), set_ends_hidden_(MayHideSetEnds(pattern)) {}

  CompileCost Scan() {
    size_t i = 0;
    while (i < p_.size() && !cost_.refused) {
      const char c = p_[i];
      if (c == '\\') {
        if (i + 1 < p_.size() && (p_[i + 1] == 'p' || p_[i + 1] == 'P')) {
          i = Property(i);
        } else {
          i += 2;
        }
      } else if (c == '[') {
        i = Set(i);
      } else {
        ++i;
      }
    }
    return cost_;
  }

 private:
  // Whether free-spacing mode may be switched on ("(?x)", "(?ix:", ...), or
  // \Q...\E used.
  static bool MayHideSetEnds(std::string_view p) {
    if (p.find("\\Q") != std::string_view::npos) return true;
    for (size_t i = p.find("(?"); i != std::string_view::npos; i = p.find("(?", i + 1)) {
      for (size_t j = i + 2; j < p.size() && (IsAsciiAlnum(static_cast<uint8_t>(p[j])) || p[j] == '-'); ++j) {
        if (p[j] == 'x') return true;
      }
    }
    return false;
  }

  void Charge(int64_t code_points) {
    cost_.closed_code_points += code_points;
    ++cost_.num_sets;
    if (cost_.num_sets > IcuInputPatternEngine::kMaxSetExpressions ||
        cost_.closed_code_points > IcuInputPatternEngine::kMaxClosedCodePoints) {
      cost_.refused = true;
    }
  }

  // A property starting at `i` (\p, \P, or [:), closed `num_closures`
  // times; returns the index after it.
  size_t Property(size_t i, int num_closures = 1) {
    std::string_view text;
    size_t end;
    if (p_[i] == '[') {
      const size_t close = p_.find(":]", i + 2);
      end = close == std::string_view::npos ? p_.size() : close + 2;
      text = p_.substr(i, end - i);
    } else if (i + 2 < p_.size() && p_[i + 2] == '{') {
      const size_t close = p_.find('}', i + 3);
      end = close == std::string_view::npos ? p_.size() : close + 1;
      text = p_.substr(i, end - i);
    } else {
      // \pL: the one-letter form, which UnicodeSet does not read.
      Charge(num_closures * kAllOfUnicode);
      return i + 3;
    }
    if (IsPropertyOfStrings(text)) {
      cost_.refused = true;
      return end;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string set_text = "[";
    set_text.append(text);
    set_text.push_back(']');
    const icu::UnicodeSet set(icu::UnicodeString::fromUTF8(set_text), status);
    Charge(num_closures * (U_SUCCESS(status) ? set.size() : kAllOfUnicode));
    return end;
  }

  // Properties whose members are strings (the emoji sequences): ICU builds
  // and closes their string lists, tens of milliseconds even before the
  // closure, so they are refused by name before any set is built.
  static bool IsPropertyOfStrings(std::string_view text) {
    // \p{name}, \p{name=value}, [:name:], [:^name:]
    const size_t open = text[0] == '[' ? 2 : 3;
    if (text.size() <= open) return false;
    std::string_view name = text.substr(open);
    if (!name.empty() && name[0] == '^') name.remove_prefix(1);
    const size_t stop = name.find_first_of("=:}");
    name = name.substr(0, stop);
    const std::string name_text(name);
    const UProperty property = u_getPropertyEnum(name_text.c_str());
    return property >= UCHAR_BASIC_EMOJI && property <= UCHAR_RGI_EMOJI;
  }

  // One code point of a plain set at `i`, or none for anything else; `next`
  // is set to the index after it.
  std::optional<uint32_t> PlainAtom(size_t i, size_t& next) const {
    const auto b = static_cast<uint8_t>(p_[i]);
    if (b == '\\') {
      if (i + 1 >= p_.size()) return std::nullopt;
      const auto e = static_cast<uint8_t>(p_[i + 1]);
      std::optional<uint32_t> cp;
      if (e == 'u') {
        cp = HexValue(p_.substr(i + 2, 4).size() == 4 ? p_.substr(i + 2, 4) : std::string_view{});
        next = i + 6;
      } else if (e == 'U') {
        cp = HexValue(p_.substr(i + 2, 8).size() == 8 ? p_.substr(i + 2, 8) : std::string_view{});
        next = i + 10;
      } else if (e == 'x' && i + 2 < p_.size() && p_[i + 2] == '{') {
        const size_t close = p_.find('}', i + 3);
        if (close == std::string_view::npos) return std::nullopt;
        cp = HexValue(p_.substr(i + 3, close - i - 3));
        next = close + 1;
      } else if (e == 'x') {
        cp = HexValue(p_.substr(i + 2, 2).size() == 2 ? p_.substr(i + 2, 2) : std::string_view{});
        next = i + 4;
      } else if (e >= 0x20 && e < 0x7f && !IsAsciiAlnum(e)) {
        cp = e;
        next = i + 2;
      }
      return cp;
    }
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7f || b == '[') return std::nullopt;
      next = i + 1;
      return b;
    }
    // One UTF-8 character, decoded strictly.
    UChar32 cp = 0;
    int32_t offset = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(p_.data()), offset, static_cast<int32_t>(p_.size()), cp);
    if (cp < 0) return std::nullopt;
    next = static_cast<size_t>(offset);
    return static_cast<uint32_t>(cp);
  }

  // The code points a plain set at `i` lists, and the index after its ']';
  // none when the set is of another kind.
  std::optional<int64_t> PlainSet(size_t i, size_t& end) const {
    if (set_ends_hidden_) return std::nullopt;
    size_t j = i + 1;
    if (j < p_.size() && p_[j] == ':') return std::nullopt;  // [:name:]
    if (j < p_.size() && p_[j] == '^') ++j;
    // A ']' here is a literal member, not the end.
    if (j >= p_.size() || p_[j] == ']') return std::nullopt;
    int64_t code_points = 0;
    bool first = true;
    while (j < p_.size()) {
      if (p_[j] == ']') {
        end = j + 1;
        return std::min(code_points, kAllOfUnicode);
      }
      if (p_[j] == '-') {
        // A literal '-' only first or last; "--" is set difference.
        if (!first && (j + 1 >= p_.size() || p_[j + 1] != ']')) return std::nullopt;
        ++code_points;
        ++j;
        first = false;
        continue;
      }
      if (p_[j] == '&' && j + 1 < p_.size() && p_[j + 1] == '&') return std::nullopt;
      size_t next = 0;
      const std::optional<uint32_t> low = PlainAtom(j, next);
      if (!low.has_value()) return std::nullopt;
      j = next;
      uint32_t high = *low;
      if (j + 1 < p_.size() && p_[j] == '-' && p_[j + 1] != ']') {
        const std::optional<uint32_t> range_end = PlainAtom(j + 1, next);
        if (!range_end.has_value() || *range_end < *low) return std::nullopt;
        high = *range_end;
        j = next;
      }
      code_points += static_cast<int64_t>(high - *low) + 1;
      first = false;
    }
    return std::nullopt;  // no end: ICU refuses it, but charge it anyway
  }

  // A set starting at `i`; returns the index after it (or after its '[' when
  // it is scanned as costly).
  size_t Set(size_t i) {
    size_t end = 0;
    if (const std::optional<int64_t> code_points = PlainSet(i, end)) {
      Charge(*code_points);
      return end;
    }
    return CostlySet(i);
  }

  // A set of any other kind from its '[' at `i`, with everything nested.
  size_t CostlySet(size_t i) {
    int depth = 0;
    while (i < p_.size() && !cost_.refused) {
      const char c = p_[i];
      if (c == '\\') {
        const char e = i + 1 < p_.size() ? p_[i + 1] : '\0';
        if (e == 'p' || e == 'P') {
          i = Property(i);
          continue;
        }
        if (e != '\0' && std::string_view("dDwWsShHvVN").find(e) != std::string_view::npos &&
            ++cost_.num_class_escapes > IcuInputPatternEngine::kMaxClassEscapesInSets) {
          cost_.refused = true;
        }
        i += 2;
      } else if (c == '[') {
        if (i + 1 < p_.size() && p_[i + 1] == ':') {
          // [:name:] is a property, in a set or alone, that ICU closes twice
          // (as a property and as the set holding it).
          i = Property(i, 2);
          if (depth == 0) return i;
          continue;
        }
        Charge(kAllOfUnicode);
        ++depth;
        ++i;
        // A ']' straight after '[' or '[^' is a member.
        if (i < p_.size() && p_[i] == '^') ++i;
        if (i < p_.size() && p_[i] == ']') ++i;
      } else if (c == ']') {
        ++i;
        if (!set_ends_hidden_ && --depth == 0) return i;
      } else {
        ++i;
      }
    }
    return i;
  }

  std::string_view p_;
  bool set_ends_hidden_;
  CompileCost cost_;
};

}  // namespace

bool InputPatternCompileWithinBudget(std::string_view pattern) {
  return !CostScanner(pattern).Scan().refused;
}

}  // namespace vantiro_platform
