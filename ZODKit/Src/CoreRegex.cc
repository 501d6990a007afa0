#include "ZODKit/Src/CoreRegex.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ZODKit/Src/Misc.h"

namespace zodkit {
namespace {

// Sizes saturate here; far above both caps, and small enough that the sum
// of two never overflows.
constexpr uint64_t kSaturated = uint64_t{1} << 40;

uint64_t Add(uint64_t a, uint64_t b) { return std::min(a + b, kSaturated); }

uint64_t Mul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

// One pass over an ECMAScript pattern adding up the states libstdc++'s
// compiler (bits/regex_compiler.tcc) makes for it. Grammar, ECMA-262 §22.2.1:
// Disjunction = Alternative ('|' Alternative)*, Alternative = Term*,
// Term = Assertion | Atom Quantifier*.
class SizeScanner {
 public:
  explicit SizeScanner(std::string_view pattern) : p_(pattern) {}

  RegexSize Run() {
    // Start, the whole match's group begin and end, accept.
    uint64_t states = Add(Disjunction(0), 4);
    // A stray ')' ends the top-level disjunction early; std::regex refuses
    // such a pattern, so the rest needs no count.
    return {states, groups_};
  }

 private:
  // Deeper nesting than a pattern of kMaxRegexPatternSize bytes can hold is
  // counted as saturated rather than followed.
  static constexpr int kMaxDepth = static_cast<int>(kMaxRegexPatternSize);

  bool AtEnd() const { return pos_ >= p_.size(); }
  char Peek() const { return p_[pos_]; }
  bool Eat(char c) {
    if (AtEnd() || Peek() != c) return false;
    ++pos_;
    return true;
  }

  uint64_t Disjunction(int depth) {
    uint64_t total = Alternative(depth);
    // Each '|' adds an alternative state and the branches' common end.
    while (Eat('|')) total = Add(Add(total, Alternative(depth)), 2);
    return total;
  }

  uint64_t Alternative(int depth) {
    uint64_t total = 0;
    bool empty = true;
    while (!AtEnd() && Peek() != '|' && Peek() != ')') {
      total = Add(total, Term(depth));
      empty = false;
    }
    return empty ? 1 : total;  // an empty alternative is one placeholder
  }

  uint64_t Term(int depth) {
    const char c = p_[pos_++];
    uint64_t size = 1;
    switch (c) {
      case '^':
      case '$':
        return 1;
      case '\\':
        if (!AtEnd() && (Peek() == 'b' || Peek() == 'B')) {
          ++pos_;
          return 1;  // word-boundary assertion, takes no quantifier
        }
        SkipEscape();
        break;
      case '[':
        SkipBracket();
        break;
      case '(':
        if (depth >= kMaxDepth) {
          pos_ = p_.size();
          return kSaturated;
        }
        if (p_.substr(pos_, 2) == "?=" || p_.substr(pos_, 2) == "?!") {
          pos_ += 2;
          // The nested automaton, its accept and the lookahead state; an
          // assertion takes no quantifier.
          size = Add(Disjunction(depth + 1), 2);
          Eat(')');
          return size;
        }
        if (p_.substr(pos_, 2) == "?:") {
          pos_ += 2;
          size = Disjunction(depth + 1);
        } else {
          groups_ = Add(groups_, 1);
          size = Add(Disjunction(depth + 1), 2);  // group begin and end
        }
        Eat(')');
        break;
      default:
        break;
    }
    return Quantified(size);
  }

  // After '\': \xHH, \uHHHH, \cX, decimal digits (a back-reference, which
  // polynomial mode refuses), or one escaped character.
  void SkipEscape() {
    if (AtEnd()) return;
    const char c = p_[pos_++];
    if (c == 'x') {
      pos_ = std::min(p_.size(), pos_ + 2);
    } else if (c == 'u') {
      pos_ = std::min(p_.size(), pos_ + 4);
    } else if (c == 'c') {
      pos_ = std::min(p_.size(), pos_ + 1);
    } else if (c >= '0' && c <= '9') {
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
    }
  }

  // After '[': up to the closing ']' (in ECMAScript the first unescaped one,
  // even right after '[' or "[^"), over escapes and [:name:], [.x.], [=x=].
  void SkipBracket() {
    Eat('^');
    while (!AtEnd()) {
      const char c = p_[pos_++];
      if (c == ']') return;
      if (c == '\\') {
        if (!AtEnd()) ++pos_;
      } else if (c == '[' && !AtEnd() && (Peek() == ':' || Peek() == '.' || Peek() == '=')) {
        const char kind = p_[pos_++];
        const char close[] = {kind, ']', '\0'};
        const size_t end = p_.find(close, pos_);
        pos_ = end == std::string_view::npos ? p_.size() : end + 2;
      }
    }
  }

  // A decimal count, saturating; false when there is no digit.
  bool Count(uint64_t* out) {
    const size_t start = pos_;
    uint64_t value = 0;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      value = Add(Mul(value, 10), static_cast<uint64_t>(Peek() - '0'));
      ++pos_;
    }
    *out = value;
    return pos_ > start;
  }

  // The states of `size` followed by any number of quantifiers, each with an
  // optional '?' for the lazy form.
  uint64_t Quantified(uint64_t size) {
    while (!AtEnd()) {
      const char c = Peek();
      if (c == '*' || c == '+') {
        ++pos_;
        size = Add(size, 1);  // the repeat state
      } else if (c == '?') {
        ++pos_;
        size = Add(size, 2);  // the repeat state and a common end
      } else if (c == '{') {
        const size_t brace = pos_++;
        uint64_t min = 0;
        uint64_t max = 0;
        bool unbounded = false;
        bool ok = Count(&min);
        if (ok && Eat(',')) {
          unbounded = !Count(&max);
        } else {
          max = min;
        }
        ok = ok && Eat('}');
        if (!ok) {
          pos_ = brace;  // not a quantifier; std::regex decides what it is
          return size;
        }
        // One copy per mandatory count; then either a starred copy or one
        // optional copy (with its repeat state) per further count.
        uint64_t expanded = Add(1, Mul(min, size));
        if (unbounded) {
          expanded = Add(expanded, Add(size, 1));
        } else if (max > min) {
          expanded = Add(expanded, Add(Mul(max - min, Add(size, 1)), 1));
        }
        size = expanded;
      } else {
        return size;
      }
      Eat('?');
    }
    return size;
  }

  std::string_view p_;
  size_t pos_ = 0;
  uint64_t groups_ = 0;
};

// The deadline of one match and a countdown to the next look at the clock.
struct Deadline {
  // Reads between two looks at the clock. Between two reads the matcher
  // visits each automaton state at most once and copies the groups for
  // each, so this many reads take at most about a millisecond within the
  // size caps; a look costs tens of nanoseconds.
  static constexpr unsigned kReadsPerCheck = 64;

  smx::ThreadCpuClock::time_point at;
  unsigned countdown = kReadsPerCheck;
};

// Thrown out of the matcher when the deadline has passed; caught in
// MatchWholeText, nowhere else.
struct DeadlinePassed {};

// A pointer into the text that counts every comparison and dereference the
// matcher makes and throws DeadlinePassed once the deadline has passed. The
// matcher compares its position with the end before every character it
// consumes and at every step, so no stretch of its work goes unchecked.
// Copies (which the matcher makes for every group boundary) are not counted.
class TimedIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TimedIterator() = default;
  TimedIterator(const char* at, Deadline* deadline) : at_(at), deadline_(deadline) {}

  reference operator*() const {
    Tick();
    return *at_;
  }
  TimedIterator& operator++() {
    ++at_;
    return *this;
  }
  TimedIterator operator++(int) {
    TimedIterator before = *this;
    ++at_;
    return before;
  }
  TimedIterator& operator--() {
    --at_;
    return *this;
  }
  TimedIterator operator--(int) {
    TimedIterator before = *this;
    --at_;
    return before;
  }
  friend bool operator==(const TimedIterator& a, const TimedIterator& b) {
    a.Tick();
    return a.at_ == b.at_;
  }

 private:
  void Tick() const {
    if (deadline_ == nullptr || --deadline_->countdown != 0) return;
    deadline_->countdown = Deadline::kReadsPerCheck;
    if (smx::ThreadCpuClock::now() >= deadline_->at) throw DeadlinePassed{};
  }

  const char* at_ = nullptr;
  Deadline* deadline_ = nullptr;
};

// libstdc++'s regex compiler reads the number of a back-reference ("\12")
// and the bounds of a counted repetition ("{2,5}") into a long without an
// overflow check, so a long run of digits there is undefined behaviour before
// the pattern can be refused. A number written with ten or more digits has no
// use (back-references are refused in polynomial mode, and a count of a
// billion exceeds the engine's state limit), so such a pattern is refused
// beforehand.
constexpr size_t kMaxRegexNumberDigits = 9;

bool HasOverlongRegexNumber(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '\\' && c != '{') continue;
    size_t j = i + 1;
    for (;;) {
      size_t num_digits = 0;
      while (j < pattern.size() && zodkit::IsAsciiDigit(static_cast<uint8_t>(pattern[j]))) {
        ++num_digits;
        ++j;
      }
      if (num_digits > kMaxRegexNumberDigits) return true;
      // "{n,m}": the upper bound too.
      if (c != '{' || j >= pattern.size() || pattern[j] != ',') break;
      ++j;
    }
    // An escaped character other than a digit ("\\", "\{") is skipped, so
    // it neither starts a number nor opens a count.
    if (c == '\\' && j == i + 1) ++i;
  }
  return false;
}

}  // namespace

RegexSize EstimateRegexSize(std::string_view pattern) noexcept { return SizeScanner(pattern).Run(); }

std::optional<std::regex> CompileCoreRegex(const char* pattern) noexcept {
  if (pattern == nullptr) return std::nullopt;
  const size_t pattern_len = ::strnlen(pattern, kMaxRegexPatternSize + 1);
  if (pattern_len > kMaxRegexPatternSize) return std::nullopt;
  if (HasOverlongRegexNumber({pattern, pattern_len})) return std::nullopt;
  // Refused before compiling: libstdc++ would build the whole expanded
  // automaton first (tens of milliseconds at its own limit of 100,000
  // states).
  const RegexSize size = EstimateRegexSize({pattern, pattern_len});
  if (size.num_states > kMaxRegexStates ||
      Mul(size.num_states, Add(size.num_groups, 1)) > kMaxRegexStateGroups) {
    return std::nullopt;
  }
  try {
    return std::regex(pattern, pattern_len, std::regex::ECMAScript | std::regex_constants::__polynomial);
  } catch (...) {
    // std::regex_error for an invalid pattern, a back-reference or too many
    // states; std::bad_alloc.
    return std::nullopt;
  }
}

std::optional<bool> MatchWholeText(const std::regex& regex, std::string_view text) noexcept {
  return MatchWholeText(regex, text, smx::ThreadCpuClock::now() + kRegexMatchBudget);
}

std::optional<bool> MatchWholeText(const std::regex& regex, std::string_view text,
                                   smx::ThreadCpuClock::time_point deadline) noexcept {
  if (text.size() > kMaxRegexTextSize) return std::nullopt;
  Deadline timer{deadline};
  try {
    if (smx::ThreadCpuClock::now() >= deadline) return std::nullopt;
    return std::regex_match(TimedIterator(text.data(), &timer),
                            TimedIterator(text.data() + text.size(), &timer), regex);
  } catch (...) {
    // DeadlinePassed, std::regex_error (complexity), std::bad_alloc.
    return std::nullopt;
  }
}

}  // namespace zodkit
