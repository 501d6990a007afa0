#include "platform/InputPatternCost.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/InputPatternProperty.h"
#include "platform/InputPatternReader.h"

namespace vantiro_platform {
namespace {

// What ICU's compile costs, with UREGEX_CASE_INSENSITIVE.
//
// ICU closes every set expression ([...], at each level of nesting, after
// its operations and before its '^' negation) and every property (before its
// \P or [:^..:] negation) over case, with UnicodeSet::closeOver, one code
// point at a time: about 2.5 ns a code point, and about 25 ns more for each
// one that has other cases (their partners are inserted one by one). So
// [\x{0}-\x{10ffff}] or [\W] costs 2.4 to 2.8 ms, [\p{Any}] (the property
// and the set around it) twice that, [^\s@] (the closure walks \s and @,
// then the set is complemented) a few microseconds, [[^a]] (the inner set's
// complement closed again) a full closure. Building a property costs up to
// about 35 us; a property of strings (\p{RGI_Emoji}) about 10 ms to build
// and 20 ms to close. The rest of the compile (literals, groups, class
// escapes outside sets, counters) takes up to about 0.12 us a character
// (0.12 ms for 1,024 bytes of groups or alternatives). Figures: thread CPU time of RegexPattern::compile and
// of UnicodeSet::closeOver with ICU 72 on the machine the host is built on, the least of 15 runs.
//
// The scan below goes through the pattern as the compiler does (its reader,
// its grammar of sets, their operator stack) and builds each set's code
// points with UnicodeSet, only the closures are not run on the whole set:
// each is charged by the figures above (doubled for the cased code points)
// and stands for the set with the case partners of its cased code points
// added, which is what the closure gives: found with closeOver for a few
// cased code points, else bounded by adding every cased code point (all
// partners are cased).
constexpr int64_t kPicosPerClosedCodePoint = 2700;
constexpr int64_t kNanosPerClosedCasedCodePoint = 50;
constexpr int64_t kNanosPerClosure = 1000;
constexpr int64_t kNanosPerProperty = 50'000;
// A class escape in a set: \d and \D build the digits' property each time
// (about 45 us; [\D...] with 500 of them takes 22 ms), the others are a
// union with a set of hundreds of ranges (up to about 15 us).
constexpr int64_t kNanosPerDigitEscapeInSet = 50'000;
constexpr int64_t kNanosPerClassEscapeInSet = 15'000;
// Sets with more cased code points than this are not closed by the scan.
constexpr int32_t kMaxCasedCodePointsClosed = 256;
constexpr int64_t kNanosPerPatternUnit = 250;  // UTF-16 unit

// The compile's bounds: half the search's budget of 20 ms (the other half is
// the margin for a slower or busier machine), the heap of the compiled
// pattern's sets (about 1.1 KB each for the set and its tables, 8 bytes and
// slack for each range), and the properties a pattern may name, which bound
// the work of this scan.
constexpr int64_t kMaxCompileNanos = 10'000'000;
constexpr size_t kMaxKeptSetBytes = 160 * 1024;
constexpr size_t kBytesPerKeptSet = 1200;
constexpr size_t kBytesPerKeptRange = 12;
constexpr size_t kMaxProperties = 32;

// ICU's set operators, by precedence (the high half) as its compiler
// evaluates them.
constexpr int32_t kSetStart = 0 << 16 | 1;
constexpr int32_t kSetEnd = 1 << 16 | 2;
constexpr int32_t kSetNegation = 2 << 16 | 3;
constexpr int32_t kSetCaseClose = 2 << 16 | 9;
constexpr int32_t kSetDifference2 = 3 << 16 | 4;    // --
constexpr int32_t kSetIntersection2 = 3 << 16 | 5;  // &&
constexpr int32_t kSetUnion = 4 << 16 | 6;
constexpr int32_t kSetDifference1 = 5 << 16 | 7;    // [..]-[..]
constexpr int32_t kSetIntersection1 = 5 << 16 | 8;  // [..]&[..]

using Verdict = InputPatternCompileVerdict;

const icu::UnicodeSet& Frozen(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto* set = new icu::UnicodeSet(icu::UnicodeString(pattern), status);
  set->freeze();
  return *set;
}

// The code points whose closure adds others.
const icu::UnicodeSet& CaseSensitive() {
  static const icu::UnicodeSet& set = Frozen(u"[:Case_Sensitive:]");
  return set;
}

// The class escapes' sets inside a set (upper case: the complement).
const icu::UnicodeSet* ClassEscapeSet(UChar32 letter) {
  static const icu::UnicodeSet& space = Frozen(u"[\\t\\n\\f\\r\\p{Z}]");
  static const icu::UnicodeSet& digit = Frozen(u"[\\p{Nd}]");
  static const icu::UnicodeSet& word = Frozen(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]");
  static const icu::UnicodeSet& horizontal = Frozen(u"[\\p{Zs}\\t]");
  static const icu::UnicodeSet& vertical = Frozen(u"[\\n\\u000b\\f\\r\\u0085\\u2028\\u2029]");
  switch (u_tolower(letter)) {
    case 's':
      return &space;
    case 'd':
      return &digit;
    case 'w':
      return &word;
    case 'h':
      return &horizontal;
    case 'v':
      return &vertical;
    default:
      return nullptr;
  }
}

bool IsAsciiLetter(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(UChar32 c) { return c >= '0' && c <= '9'; }
bool IsModeFlag(UChar32 c) {
  return c == 'i' || c == 'd' || c == 'm' || c == 's' || c == 'u' || c == 'w' || c == 'x' || c == '-';
}

class CostScanner {
 public:
  explicit CostScanner(const icu::UnicodeString& pattern) : reader_(pattern) {}

  InputPatternCompileEstimate Scan() {
    estimate_.compile_nanos = kNanosPerPatternUnit * reader_.length();
    Advance();
    while (!Stopped() && c_.c != -1) {
      if (c_.quoted) {
        Advance();
      } else if (c_.c == '(') {
        Group();
      } else if (c_.c == ')') {
        if (groups_.empty()) return Stop(Verdict::kMalformed);
        reader_.set_free_spacing(groups_.back());
        groups_.pop_back();
        Advance();
      } else if (c_.c == '[') {
        Set();
      } else if (c_.c == '\\') {
        Advance();
        Escape();
      } else {
        Advance();
      }
    }
    if (!Stopped() && !groups_.empty()) Stop(Verdict::kMalformed);
    return estimate_;
  }

 private:
  bool Stopped() const { return estimate_.verdict != Verdict::kWithinBudget; }
  InputPatternCompileEstimate Stop(Verdict verdict) {
    if (!Stopped()) estimate_.verdict = verdict;
    return estimate_;
  }
  void Advance() {
    c_ = reader_.Next();
    if (reader_.malformed()) Stop(Verdict::kMalformed);
  }
  // The current character, unquoted, is `c`.
  bool Is(UChar32 c) const { return !c_.quoted && c_.c == c; }

  void Charge(int64_t nanos) {
    estimate_.compile_nanos += nanos;
    if (estimate_.compile_nanos > kMaxCompileNanos) Stop(Verdict::kOverBudget);
  }

  // The closure of `set` over case: charged, and its cased code points'
  // partners added.
  void Close(icu::UnicodeSet& set) {
    icu::UnicodeSet cased(set);
    cased.retainAll(CaseSensitive());
    Charge(kNanosPerClosure + set.size() * kPicosPerClosedCodePoint / 1000 +
           cased.size() * kNanosPerClosedCasedCodePoint);
    if (Stopped() || cased.isEmpty()) return;
    if (cased.size() > kMaxCasedCodePointsClosed) {
      set.addAll(CaseSensitive());
      return;
    }
    cased.closeOver(USET_CASE_INSENSITIVE);
    cased.removeAllStrings();
    set.addAll(cased);
  }

  // A finished set in the compiled pattern: one code point is compiled as a
  // literal, more are kept.
  void Keep(const icu::UnicodeSet& set) {
    if (set.size() < 2) return;
    estimate_.kept_set_bytes +=
        kBytesPerKeptSet + kBytesPerKeptRange * static_cast<size_t>(set.getRangeCount());
    if (estimate_.kept_set_bytes > kMaxKeptSetBytes) Stop(Verdict::kOverBudget);
  }

  // At '(': a group, a comment group or a change of mode.
  void Group() {
    Advance();
    if (!Is('?')) {
      groups_.push_back(reader_.free_spacing());  // a capturing group
      return;
    }
    reader_.SuppressCommentOnce();
    Advance();
    if (c_.quoted) {
      Stop(Verdict::kMalformed);
      return;
    }
    switch (c_.c) {
      case ':':
      case '>':
      case '=':
      case '!':
        groups_.push_back(reader_.free_spacing());
        Advance();
        return;
      case '<':
        Advance();
        if (Is('=') || Is('!')) {
          groups_.push_back(reader_.free_spacing());
          Advance();
          return;
        }
        if (c_.quoted || !IsAsciiLetter(c_.c)) break;
        while (!c_.quoted && (IsAsciiLetter(c_.c) || IsAsciiDigit(c_.c))) Advance();
        if (!Is('>')) break;
        groups_.push_back(reader_.free_spacing());
        Advance();
        return;
      case '#':
        // A comment to the first unquoted ')'.
        while (!Stopped()) {
          Advance();
          if (Is(')')) {
            Advance();
            return;
          }
          if (c_.c == -1) break;
        }
        break;
      default:
        if (IsModeFlag(c_.c)) {
          ModeFlags();
          return;
        }
        break;
    }
    Stop(Verdict::kMalformed);
  }

  // At the first of "(?idmsuwx-...)" or "(?idmsuwx-...:"; only x (free
  // spacing) changes how the rest is read.
  void ModeFlags() {
    bool free_spacing = reader_.free_spacing();
    bool on = true;
    while (!c_.quoted && IsModeFlag(c_.c)) {
      if (c_.c == '-') on = false;
      if (c_.c == 'x') free_spacing = on;
      Advance();
    }
    if (Is(')')) {
      reader_.set_free_spacing(free_spacing);
      Advance();
    } else if (Is(':')) {
      groups_.push_back(reader_.free_spacing());
      reader_.set_free_spacing(free_spacing);
      Advance();
    } else {
      Stop(Verdict::kMalformed);
    }
  }

  // After a '\' outside sets.
  void Escape() {
    if (c_.c == -1) {
      Stop(Verdict::kMalformed);
    } else if (c_.c == 'p' || c_.c == 'P') {
      if (std::optional<icu::UnicodeSet> set = Property()) Keep(*set);
    } else if (c_.c == 'N') {
      (void)NamedChar();
    } else {
      Advance();
    }
  }

  // At the 'p' or 'P' of \p{..}: the property's set, closed and negated as
  // the compiler does; the reader is left after its '}'.
  std::optional<icu::UnicodeSet> Property() {
    const bool negated = c_.c == 'P';
    Advance();
    if (c_.c != '{') {
      Stop(Verdict::kMalformed);
      return std::nullopt;
    }
    icu::UnicodeString name;
    for (;;) {
      Advance();
      if (Stopped()) return std::nullopt;
      if (c_.c == '}') break;
      if (c_.c == -1) {
        Stop(Verdict::kMalformed);
        return std::nullopt;
      }
      name.append(c_.c);
    }
    std::optional<icu::UnicodeSet> set = ResolveProperty(name, negated);
    Advance();
    return set;
  }

  std::optional<icu::UnicodeSet> ResolveProperty(const icu::UnicodeString& name, bool negated) {
    if (++num_properties_ > kMaxProperties) {
      Stop(Verdict::kOverBudget);
      return std::nullopt;
    }
    ResolvedProperty property = Resolve(name, negated);
    switch (property.kind) {
      case ResolvedProperty::Kind::kPropertyOfStrings:
        Stop(Verdict::kPropertyOfStrings);
        return std::nullopt;
      case ResolvedProperty::Kind::kUnknown:
        Stop(Verdict::kMalformed);
        return std::nullopt;
      case ResolvedProperty::Kind::kUnsupported:
        Stop(Verdict::kUnsupported);
        return std::nullopt;
      case ResolvedProperty::Kind::kSet:
        break;
    }
    Charge(kNanosPerProperty);
    if (property.closed) Close(property.set);
    if (property.negated) property.set.complement();
    if (Stopped()) return std::nullopt;
    return std::move(property.set);
  }

  // ResolveInputPatternProperty, once for each text.
  ResolvedProperty Resolve(const icu::UnicodeString& name, bool negated) {
    for (const auto& [text, was_negated, property] : resolved_) {
      if (text == name && was_negated == negated) return property;
    }
    resolved_.emplace_back(name, negated, ResolveInputPatternProperty(name, negated));
    return std::get<2>(resolved_.back());
  }

  // At the 'N' of \N{name}: the named character; the reader is left after
  // its '}'.
  std::optional<UChar32> NamedChar() {
    Advance();
    if (c_.c != '{') {
      Stop(Verdict::kMalformed);
      return std::nullopt;
    }
    icu::UnicodeString name;
    for (;;) {
      Advance();
      if (Stopped()) return std::nullopt;
      if (c_.c == '}') break;
      if (c_.c == -1 || name.length() >= 100) {
        Stop(Verdict::kMalformed);
        return std::nullopt;
      }
      name.append(c_.c);
    }
    std::string text;
    name.toUTF8String(text);
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, text.c_str(), &status);
    if (U_FAILURE(status)) {
      Stop(Verdict::kMalformed);
      return std::nullopt;
    }
    Advance();
    return c;
  }

  // At ':' straight after a set's '[': a [:name:] property when the text up
  // to ":]" names one, the reader then at its ']'; otherwise the reader is
  // put back at the ':'.
  std::optional<icu::UnicodeSet> PosixProperty() {
    const PatternReader saved_reader = reader_;
    const PatternChar saved = c_;
    bool negated = false;
    Advance();
    if (c_.c == '^') {
      negated = true;
      Advance();
    }
    icu::UnicodeString name;
    bool terminated = false;
    while (!Stopped()) {
      if (c_.c != -1) name.append(c_.c);
      Advance();
      if (c_.quoted || c_.c == -1) break;
      if (c_.c == ':') {
        Advance();
        terminated = c_.c == ']';
        break;
      }
    }
    if (Stopped()) return std::nullopt;
    if (terminated) return ResolveProperty(name, negated);
    reader_ = saved_reader;
    c_ = saved;
    return std::nullopt;
  }

  // The compiler's operator stack of sets.
  void SetEval(int32_t next) {
    while (!ops_.empty()) {
      const int32_t op = ops_.back();
      if ((op >> 16) < (next >> 16)) break;
      ops_.pop_back();
      icu::UnicodeSet& right = sets_.back();
      switch (op) {
        case kSetNegation:
          right.complement();
          break;
        case kSetCaseClose:
          Close(right);
          break;
        case kSetDifference1:
        case kSetDifference2:
          sets_[sets_.size() - 2].removeAll(right);
          sets_.pop_back();
          break;
        case kSetIntersection1:
        case kSetIntersection2:
          sets_[sets_.size() - 2].retainAll(right);
          sets_.pop_back();
          break;
        case kSetUnion:
          sets_[sets_.size() - 2].addAll(right);
          sets_.pop_back();
          break;
        default:
          break;
      }
    }
  }
  void SetPushOp(int32_t op) {
    SetEval(op);
    ops_.push_back(op);
    sets_.emplace_back();
  }
  // A '[' opening a set inside a set, with the operator joining it.
  void BeginNested(int32_t op) {
    SetPushOp(op);
    ops_.push_back(kSetStart);
    ops_.push_back(kSetCaseClose);
  }
  void AddToSet(UChar32 c) {
    SetEval(kSetUnion);
    sets_.back().add(c);
    last_literal_ = c;
  }

  // At a '[' outside sets: the whole set expression.
  void Set() {
    sets_.emplace_back();
    ops_.push_back(kSetStart);
    ops_.push_back(kSetCaseClose);
    Advance();
    SetBody();
    if (Stopped()) return;
    icu::UnicodeSet set = std::move(sets_.back());
    sets_.clear();
    ops_.clear();
    Keep(set);
  }

  enum class SetState {
    kOpen,
    kOpen2,
    kPosix,
    kStart,
    kStartDash,
    kStartAmp,
    kAfterLiteral,
    kAfterSet,
    kAfterRange,
    kAfterOperator,
    kSetAmp,
    kLiteralAmp,
    kSetDash,
    kRangeDash,
    kRangeAmp,
    kLiteralDash,
    kLiteralDashEscape,
    kEscape,
  };

  // After a set's '[' to after its ']', state by state as the compiler's
  // grammar goes.
  void SetBody() {
    SetState state = SetState::kOpen;
    while (!Stopped()) {
      const bool end = c_.c == -1;
      switch (state) {
        case SetState::kOpen:
          if (Is('^')) {
            // The closure goes first, then the negation.
            if (!ops_.empty() && ops_.back() == kSetCaseClose) {
              ops_.back() = kSetNegation;
              ops_.push_back(kSetCaseClose);
            } else {
              ops_.push_back(kSetNegation);
            }
            Advance();
            state = SetState::kOpen2;
          } else if (Is(':')) {
            if (std::optional<icu::UnicodeSet> set = PosixProperty()) sets_.back().addAll(*set);
            state = SetState::kPosix;
          } else {
            state = SetState::kOpen2;
          }
          break;
        case SetState::kOpen2:
          if (Is(']')) {
            AddToSet(']');
            Advance();
            state = SetState::kAfterLiteral;
          } else {
            state = SetState::kStart;
          }
          break;
        case SetState::kPosix:
          if (Is(']')) return End();
          if (!Is(':')) return (void)Stop(Verdict::kMalformed);
          state = SetState::kStart;
          break;
        case SetState::kStart:
          if (Is(']')) return End();
          if (Is('[')) {
            Nested(kSetUnion);
            state = SetState::kAfterSet;
          } else if (Is('\\')) {
            Advance();
            state = SetState::kEscape;
          } else if (Is('-')) {
            Advance();
            state = SetState::kStartDash;
          } else if (Is('&')) {
            Advance();
            state = SetState::kStartAmp;
          } else {
            if (end) return (void)Stop(Verdict::kMalformed);
            AddToSet(c_.c);
            Advance();
            state = SetState::kAfterLiteral;
          }
          break;
        case SetState::kStartDash:
        case SetState::kStartAmp: {
          const UChar32 op = state == SetState::kStartDash ? '-' : '&';
          if (Is(op)) return (void)Stop(Verdict::kMalformed);
          AddToSet(op);
          state = SetState::kAfterLiteral;
          break;
        }
        case SetState::kAfterLiteral:
        case SetState::kAfterSet:
        case SetState::kAfterRange:
          if (Is(']')) return End();
          if (end) return (void)Stop(Verdict::kMalformed);
          if (Is('[')) {
            Nested(kSetUnion);
            state = SetState::kAfterSet;
          } else if (Is('-')) {
            Advance();
            state = state == SetState::kAfterLiteral ? SetState::kLiteralDash
                    : state == SetState::kAfterSet   ? SetState::kSetDash
                                                     : SetState::kRangeDash;
          } else if (Is('&')) {
            Advance();
            state = state == SetState::kAfterLiteral ? SetState::kLiteralAmp
                    : state == SetState::kAfterSet   ? SetState::kSetAmp
                                                     : SetState::kRangeAmp;
          } else if (Is('\\')) {
            Advance();
            state = SetState::kEscape;
          } else {
            AddToSet(c_.c);
            Advance();
            state = SetState::kAfterLiteral;
          }
          break;
        case SetState::kAfterOperator:
          if (end || Is(']')) return (void)Stop(Verdict::kMalformed);
          if (Is('[')) {
            Nested(kSetUnion);
            state = SetState::kAfterSet;
          } else if (Is('\\')) {
            Advance();
            state = SetState::kEscape;
          } else {
            AddToSet(c_.c);
            Advance();
            state = SetState::kAfterLiteral;
          }
          break;
        case SetState::kSetAmp:
          if (Is('[')) {
            Nested(kSetIntersection1);
            state = SetState::kAfterSet;
          } else if (Is('&')) {
            Advance();
            SetPushOp(kSetIntersection2);
            state = SetState::kAfterOperator;
          } else {
            AddToSet('&');
            state = SetState::kAfterLiteral;
          }
          break;
        case SetState::kSetDash:
          if (Is('[')) {
            Nested(kSetDifference1);
            state = SetState::kAfterSet;
          } else if (Is('-')) {
            Advance();
            SetPushOp(kSetDifference2);
            state = SetState::kAfterOperator;
          } else {
            AddToSet('-');
            state = SetState::kAfterLiteral;
          }
          break;
        case SetState::kLiteralAmp:
        case SetState::kRangeAmp:
          if (Is('&')) {
            Advance();
            SetPushOp(kSetIntersection2);
            state = SetState::kAfterOperator;
          } else {
            AddToSet('&');
            state = SetState::kAfterLiteral;
          }
          break;
        case SetState::kRangeDash:
          if (Is('-')) {
            Advance();
            SetPushOp(kSetDifference2);
            state = SetState::kAfterOperator;
          } else {
            AddToSet('-');
            state = SetState::kAfterLiteral;
          }
          break;
        case SetState::kLiteralDash:
          if (Is('-')) {
            Advance();
            SetPushOp(kSetDifference2);
            state = SetState::kAfterOperator;
          } else if (Is('[') || Is(']')) {
            AddToSet('-');
            state = SetState::kAfterLiteral;
          } else if (Is('\\')) {
            Advance();
            state = SetState::kLiteralDashEscape;
          } else {
            if (end) return (void)Stop(Verdict::kMalformed);
            Range(c_.c);
            Advance();
            state = SetState::kAfterRange;
          }
          break;
        case SetState::kLiteralDashEscape:
          if (end || Is('s') || Is('S') || Is('w') || Is('W') || Is('d') || Is('D')) {
            return (void)Stop(Verdict::kMalformed);
          }
          if (Is('N')) {
            if (std::optional<UChar32> c = NamedChar()) Range(*c);
          } else {
            Range(c_.c);
            Advance();
          }
          state = SetState::kAfterRange;
          break;
        case SetState::kEscape:
          if (end) return (void)Stop(Verdict::kMalformed);
          if (Is('p') || Is('P')) {
            if (std::optional<icu::UnicodeSet> set = Property()) sets_.back().addAll(*set);
            state = SetState::kAfterSet;
          } else if (Is('N')) {
            if (std::optional<UChar32> c = NamedChar()) AddToSet(*c);
            state = SetState::kAfterLiteral;
          } else if (const icu::UnicodeSet* escape = c_.quoted ? nullptr : ClassEscapeSet(c_.c)) {
            SetEval(kSetUnion);
            Charge(u_tolower(c_.c) == 'd' ? kNanosPerDigitEscapeInSet : kNanosPerClassEscapeInSet);
            if (u_isupper(c_.c)) {
              icu::UnicodeSet complement;  // thawed, unlike a copy of the frozen set
              complement.addAll(*escape).complement();
              sets_.back().addAll(complement);
            } else {
              sets_.back().addAll(*escape);
            }
            Advance();
            state = SetState::kAfterRange;
          } else {
            AddToSet(c_.c);
            Advance();
            state = SetState::kAfterLiteral;
          }
          break;
      }
    }
  }

  // At a '[' inside a set.
  void Nested(int32_t op) {
    BeginNested(op);
    Advance();
    if (!Stopped()) SetBody();
  }

  // At a set's closing ']'.
  void End() {
    SetEval(kSetEnd);
    if (!ops_.empty() && ops_.back() == kSetStart) ops_.pop_back();
    Advance();
  }

  void Range(UChar32 high) {
    if (last_literal_ < 0 || last_literal_ > high) {
      Stop(Verdict::kMalformed);
      return;
    }
    sets_.back().add(last_literal_, high);
  }

  PatternReader reader_;
  PatternChar c_;
  InputPatternCompileEstimate estimate_;
  // Each open group's free-spacing mode from before it.
  std::vector<bool> groups_;
  std::vector<icu::UnicodeSet> sets_;
  std::vector<int32_t> ops_;
  UChar32 last_literal_ = -1;
  size_t num_properties_ = 0;
  std::vector<std::tuple<icu::UnicodeString, bool, ResolvedProperty>> resolved_;
};

}  // namespace

InputPatternCompileEstimate EstimateInputPatternCompile(std::string_view pattern) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  return CostScanner(text).Scan();
}

bool InputPatternCompileWithinBudget(std::string_view pattern) {
  return EstimateInputPatternCompile(pattern).verdict == InputPatternCompileVerdict::kWithinBudget;
}

}  // namespace vantiro_platform
