#include "platform/InputPattern.h"

#include <openssl/crypto.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "crypto/sm/common/thread_cpu_clock.h"

namespace vantiro_platform {
namespace {

// The search's budget is CPU time of this thread: see ThreadCpuClock.
using Clock = smx::ThreadCpuClock;

// The text as UTF-16 in a buffer of its own, wiped when the search ends (it
// holds what the user typed). ICU searches a UTF-16 text held whole in one
// piece directly, about twice as fast as through a UTF-8 text, which halves
// the work one step of the engine can hide (see kTimeLimitSteps). Invalid
// UTF-8 becomes U+FFFD.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view text) : units_(text.size() + 1) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t num_units = 0;
    u_strFromUTF8WithSub(units_.data(), static_cast<int32_t>(units_.size()), &num_units, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return;
    opened_ = utext_openUChars(&text_, units_.data(), num_units, &status);
    if (U_FAILURE(status)) opened_ = nullptr;
  }
  ~Utf16Text() {
    if (opened_ != nullptr) utext_close(opened_);
    OPENSSL_cleanse(units_.data(), units_.size() * sizeof(UChar));
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  UText* get() { return opened_; }

 private:
  std::vector<UChar> units_;  // UTF-16 never takes more units than UTF-8 bytes
  UText text_ = UTEXT_INITIALIZER;
  UText* opened_ = nullptr;
};

// ICU's callbacks: go on while the search's deadline is ahead.
UBool U_CALLCONV BeforeDeadline(const void* context, int32_t /*steps*/) {
  return Clock::now() < *static_cast<const Clock::time_point*>(context);
}
UBool U_CALLCONV BeforeDeadlineAt(const void* context, int64_t /*start*/) {
  return Clock::now() < *static_cast<const Clock::time_point*>(context);
}

// Whether `pattern` may hold a back-reference (\1 to \9, \k<name>); an
// escaped backslash is skipped, anything else that looks like one counts.
bool MayHoldBackReference(std::string_view pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    const char next = pattern[i + 1];
    if ((next >= '1' && next <= '9') || next == 'k') return true;
    ++i;
  }
  return false;
}

// ---------------------------------------------------------------------------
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

// Whether compiling `pattern` stays within the search's budget; see above.
bool CompileCostWithinBudget(std::string_view pattern) { return !CostScanner(pattern).Scan().refused; }

class IcuInputPattern final : public InputPattern {
 public:
  // A refused pattern: every search fails.
  IcuInputPattern() = default;

  explicit IcuInputPattern(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, UREGEX_CASE_INSENSITIVE, status));
    if (U_SUCCESS(status) && compiled != nullptr) {
      pattern_ = std::move(compiled);
      max_text_bytes_ = MayHoldBackReference(pattern) ? IcuInputPatternEngine::kMaxBackReferenceTextBytes
                                                      : IcuInputPatternEngine::kMaxTextBytes;
    }
  }

  bool Search(std::string_view text) const override {
    // The text's size is checked before any pattern work.
    if (pattern_ == nullptr || text.size() > max_text_bytes_) {
      return false;
    }
    // Read by the callbacks through the pointer given to ICU.
    const Clock::time_point deadline = Clock::now() + IcuInputPatternEngine::kSearchBudget;
    Utf16Text input(text);
    if (input.get() == nullptr) {
      return false;
    }
    // A matcher of this search's own, so that searches share nothing; its
    // backtracking memory goes with it. Declared after the text, so that it
    // lets the text go first.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(status));
    if (U_FAILURE(status) || matcher == nullptr) {
      return false;
    }
    matcher->setTimeLimit(IcuInputPatternEngine::kTimeLimitSteps, status);
    matcher->setStackLimit(IcuInputPatternEngine::kStackLimitBytes, status);
    matcher->setMatchCallback(BeforeDeadline, &deadline, status);
    matcher->setFindProgressCallback(BeforeDeadlineAt, &deadline, status);
    matcher->reset(input.get());
    if (U_FAILURE(status)) {
      return false;
    }
    const bool found = matcher->find(status);
    // U_REGEX_TIME_OUT, U_REGEX_STOPPED_BY_CALLER and U_REGEX_STACK_OVERFLOW
    // land here: no match.
    return U_SUCCESS(status) && found;
  }

  bool compiled() const override { return pattern_ != nullptr; }

 private:
  // Immutable once compiled; ICU lets any threads make matchers from it.
  std::unique_ptr<icu::RegexPattern> pattern_;
  size_t max_text_bytes_ = 0;
};

// The one object every refused pattern shares: it keeps no text.
std::shared_ptr<const InputPattern> RefusedPattern() {
  static const auto* refused = new std::shared_ptr<const InputPattern>(std::make_shared<IcuInputPattern>());
  return *refused;
}

}  // namespace

std::shared_ptr<const InputPattern> IcuInputPatternEngine::Compile(std::string_view pattern) {
  // A zero byte would be a character of the pattern here, but the core reads
  // patterns as zero-terminated text; a pattern holding one is refused in
  // both roles alike.
  if (pattern.size() > kMaxPatternBytes || pattern.find('\0') != std::string_view::npos ||
      !CompileCostWithinBudget(pattern)) {
    return RefusedPattern();
  }
  const std::string key(pattern);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = shared_.find(key);
    if (it != shared_.end()) {
      if (std::shared_ptr<const InputPattern> shared = it->second.lock()) return shared;
    }
  }
  // Compiled outside the lock: another thread's pattern need not wait. Not
  // made with make_shared, so that the compiled pattern goes with its last
  // user even while the map still holds the weak reference.
  std::shared_ptr<const InputPattern> compiled(new IcuInputPattern(pattern));
  const std::lock_guard<std::mutex> lock(mutex_);
  if (shared_.size() >= sweep_at_) {
    std::erase_if(shared_, [](const auto& entry) { return entry.second.expired(); });
    sweep_at_ = std::max<size_t>(64, 2 * shared_.size());
  }
  auto [it, inserted] = shared_.try_emplace(key);
  if (!inserted) {
    // Compiled meanwhile by another thread, or an expired entry.
    if (std::shared_ptr<const InputPattern> shared = it->second.lock()) return shared;
  } else if (shared_.size() > kMaxSharedPatterns) {
    shared_.erase(it);
    return compiled;
  }
  it->second = compiled;
  return compiled;
}

size_t IcuInputPatternEngine::numSharedPatterns() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return shared_.size();
}

}  // namespace vantiro_platform
