/*
 * Estimates, before ICU sees a pattern, what compiling it would cost, by walking the pattern once
 * as ICU's compiler reads it. CostScanner takes characters from a PatternReader, which marks
 * quoted ones and follows free spacing. It keeps each open group's mode so that ')' can restore
 * it, and drives a SetStack through a state machine for each bracketed set. Properties named by
 * \p, \P or [:name:] are resolved and charged to a CompileMeter, which also keeps every finished
 * set. The first problem ends the scan with its verdict, and InputPatternCompileWithinBudget turns
 * the estimate into a yes or no.
 */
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
#include "platform/InputPatternSetStack.h"

namespace vantiro_platform {
namespace {

// A pattern may name at most this many properties, which bounds the work of
// the scan (each is built once, about 35 us).
constexpr size_t kMaxProperties = 32;

using Verdict = InputPatternCompileVerdict;

bool IsAsciiLetter(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(UChar32 c) { return c >= '0' && c <= '9'; }
// '-' counts as a flag so that "(?-x)" is taken as a change of mode and ModeFlags walks over it,
// switching off the flags that follow.
bool IsModeFlag(UChar32 c) {
  return c == 'i' || c == 'd' || c == 'm' || c == 's' || c == 'u' || c == 'w' || c == 'x' || c == '-';
}

class CostScanner {
 public:
  // set_ is built from meter_, which works only because meter_ is declared before set_ among the
  // fields.
  explicit CostScanner(const icu::UnicodeString& pattern)
      : reader_(pattern), meter_(pattern.length()), set_(meter_) {}

  InputPatternCompileEstimate Scan() {
    Advance();
    while (!Stopped() && c_.c != -1) {
      // A character the reader marks as quoted is a literal whatever it is, so it opens no group,
      // set or escape.
      if (c_.quoted) {
        Advance();
      } else if (c_.c == '(') {
        Group();
      } else if (c_.c == ')') {
        if (groups_.empty()) {
          Stop(Verdict::kMalformed);
          break;
        }
        // Closing a group brings back the free-spacing mode from before it, so "(a(?x) b)c" reads
        // "c" without free spacing again.
        reader_.set_free_spacing(groups_.back());
        groups_.pop_back();
        Advance();
      } else if (c_.c == '[') {
        Set();
      } else if (c_.c == '\\') {
        // The character after the backslash is read first, so Escape decides on it.
        Advance();
        Escape();
      } else {
        Advance();
      }
    }
    // A group still open at the end, as in "(ab", makes the pattern malformed.
    if (!Stopped() && !groups_.empty()) Stop(Verdict::kMalformed);
    return Result();
  }

 private:
  // The meter can pass its budget without Stop being called; that alone also ends the scan.
  bool Stopped() const { return verdict_ != Verdict::kWithinBudget || meter_.over_budget(); }
  void Stop(Verdict verdict) {
    // Only the first problem is kept, and a later Stop never overwrites it.
    if (!Stopped()) verdict_ = verdict;
  }
  InputPatternCompileEstimate Result() const {
    InputPatternCompileEstimate out;
    // A scan that ended only because the meter went over is reported here as kOverBudget.
    out.verdict =
        verdict_ == Verdict::kWithinBudget && meter_.over_budget() ? Verdict::kOverBudget : verdict_;
    out.compile_nanos = meter_.compile_nanos();
    out.kept_set_bytes = meter_.kept_set_bytes();
    return out;
  }
  void Advance() {
    c_ = reader_.Next();
    if (reader_.malformed()) Stop(Verdict::kMalformed);
  }
  // The current character, unquoted, is `c`.
  bool Is(UChar32 c) const { return !c_.quoted && c_.c == c; }

  // At '(': a group, a comment group or a change of mode.
  void Group() {
    Advance();
    if (!Is('?')) {
      // A '(' not followed by an unquoted '?' is a capturing group, and the mode in force before
      // it is saved for its ')'.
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
        // After "(?<", '=' or '!' gives a look-behind; otherwise a name follows. "(?<y2>" is a
        // named group, while "(?<2y>" is malformed.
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
    // Every case that breaks out of the switch, such as "(?%" or an unclosed name, is malformed.
    Stop(Verdict::kMalformed);
  }

  // At the first of "(?idmsuwx-...)" or "(?idmsuwx-...:"; only x (free
  // spacing) changes how the rest is read.
  void ModeFlags() {
    bool free_spacing = reader_.free_spacing();
    bool on = true;
    while (!c_.quoted && IsModeFlag(c_.c)) {
      if (c_.c == '-') on = false;
      // Flags after '-' are switched off: "(?x-x)" leaves free spacing off, and "(?-ix)" turns it
      // off.
      if (c_.c == 'x') free_spacing = on;
      Advance();
    }
    if (Is(')')) {
      reader_.set_free_spacing(free_spacing);
      Advance();
    } else if (Is(':')) {
      // "(?x:" scopes the mode to a group, so the old mode is saved first, to be restored at its
      // ')'. A bare "(?x)" changes the mode for the rest of the enclosing group.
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
      // A property outside a set is a set of its own, which the meter keeps like a bracketed one.
      if (std::optional<icu::UnicodeSet> set = Property()) meter_.Keep(*set);
    } else if (c_.c == 'N') {
      (void)NamedChar();
    } else {
      // Any other escape stands for one character or class here and costs nothing extra.
      Advance();
    }
  }

  // At the 'p' or 'P' of \p{..}: the property's set, closed and negated as
  // the compiler does; the reader is left after its '}'.
  std::optional<icu::UnicodeSet> Property() {
    const bool negated = c_.c == 'P';
    // INT32_MAX leaves a property name unbounded in length, so only the closing '}' or the end of
    // the text stops it.
    const std::optional<icu::UnicodeString> name = BracedName(INT32_MAX);
    if (!name) return std::nullopt;
    std::optional<icu::UnicodeSet> set = ResolveProperty(*name, negated);
    // The reader stood on the '}' and is moved past it.
    Advance();
    return set;
  }

  // At the letter before "{name}": the name, the reader left at its '}'; a
  // missing brace, an unclosed one or a name longer than `max_len` is
  // malformed.
  std::optional<icu::UnicodeString> BracedName(int32_t max_len) {
    Advance();
    if (c_.c != '{') {
      Stop(Verdict::kMalformed);
      return std::nullopt;
    }
    icu::UnicodeString name;
    for (;;) {
      Advance();
      if (Stopped()) return std::nullopt;
      if (c_.c == '}') return name;
      // The check comes before the append, so a name may hold exactly `max_len` characters. For
      // \N, 100 characters pass and the 101st is malformed.
      if (c_.c == -1 || name.length() >= max_len) {
        Stop(Verdict::kMalformed);
        return std::nullopt;
      }
      name.append(c_.c);
    }
  }

  std::optional<icu::UnicodeSet> ResolveProperty(const icu::UnicodeString& name, bool negated) {
    // Every mention counts, repeats included: the 33rd \p stops the scan even when it names a
    // property already resolved.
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
    // The set is closed before it is negated, in the compiler's order. Either step may push the
    // meter over its budget, which the check below catches.
    meter_.ChargeProperty(property.slow_to_build);
    if (property.closed) meter_.Close(property.set);
    if (property.negated) property.set.complement();
    if (Stopped()) return std::nullopt;
    return std::move(property.set);
  }

  // ResolveInputPatternProperty, once for each text.
  ResolvedProperty Resolve(const icu::UnicodeString& name, bool negated) {
    // A linear search is enough: at most kMaxProperties entries can ever be added.
    for (const auto& [text, was_negated, property] : resolved_) {
      if (text == name && was_negated == negated) return property;
    }
    // The key is both the text and the negation, since resolution is given both.
    resolved_.emplace_back(name, negated, ResolveInputPatternProperty(name, negated));
    return std::get<2>(resolved_.back());
  }

  // At the 'N' of \N{name}: the named character; the reader is left after
  // its '}'.
  std::optional<UChar32> NamedChar() {
    const std::optional<icu::UnicodeString> name = BracedName(100);
    if (!name) return std::nullopt;
    std::string text;
    name->toUTF8String(text);
    UErrorCode status = U_ZERO_ERROR;
    // The name is looked up as a Unicode character name, and one that names no character fails and
    // is malformed.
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
    // The reader and the current character are saved so that a text that turns out not to be
    // [:name:] can be read again from its ':'.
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
      // A quoted character or the end means this is no property: "[:a]" is read again as a set
      // holding ':' and 'a'.
      if (c_.quoted || c_.c == -1) break;
      if (c_.c == ':') {
        Advance();
        // Only ":]" ends the name, so "[:a:b]" is also read again from its ':'.
        terminated = c_.c == ']';
        break;
      }
    }
    if (Stopped()) return std::nullopt;
    // "[:alpha:]" gives the name "alpha", and "[:^digit:]" gives "digit" negated.
    if (terminated) return ResolveProperty(name, negated);
    reader_ = saved_reader;
    c_ = saved;
    return std::nullopt;
  }

  // At a '[' outside sets: the whole set expression.
  void Set() {
    set_.Begin();
    Advance();
    SetBody();
    // Finish gives the whole expression's set, which the meter keeps as the compiled pattern
    // would.
    if (!Stopped()) meter_.Keep(set_.Finish());
  }

  // A state names what the set body last read. For example, kLiteralDash follows a literal and
  // '-', and kAfterRange follows a range or class escape.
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
          // '^' negates the set only straight after its '['. So "[^:alpha:]" is no property, since
          // the check for ':' is skipped.
          if (Is('^')) {
            set_.Negate();
            Advance();
            state = SetState::kOpen2;
          } else if (Is(':')) {
            if (std::optional<icu::UnicodeSet> set = PosixProperty()) set_.AddSet(*set);
            state = SetState::kPosix;
          } else {
            state = SetState::kOpen2;
          }
          break;
        case SetState::kOpen2:
          // A ']' first in the set, after an optional '^', is a literal: "[]a]" holds ']' and 'a'.
          if (Is(']')) {
            set_.AddCodePoint(']');
            Advance();
            state = SetState::kAfterLiteral;
          } else {
            state = SetState::kStart;
          }
          break;
        case SetState::kPosix:
          // After a [:name:] the set must close at once. A ':' here means PosixProperty put the
          // reader back, and the ':' is read again as an operand.
          if (Is(']')) return End();
          if (!Is(':')) return (void)Stop(Verdict::kMalformed);
          state = SetState::kStart;
          break;
        case SetState::kStart:
          if (Is(']')) return End();
          if (end) return (void)Stop(Verdict::kMalformed);
          // A leading '-' or '&' is a literal: "[-a]" holds '-' and 'a', but "[--a]" is malformed.
          if (Is('-')) {
            Advance();
            state = SetState::kStartDash;
          } else if (Is('&')) {
            Advance();
            state = SetState::kStartAmp;
          } else {
            state = Operand();
          }
          break;
        case SetState::kStartDash:
        case SetState::kStartAmp: {
          const UChar32 op = state == SetState::kStartDash ? '-' : '&';
          if (Is(op)) return (void)Stop(Verdict::kMalformed);
          set_.AddCodePoint(op);
          state = SetState::kAfterLiteral;
          break;
        }
        case SetState::kAfterLiteral:
        case SetState::kAfterSet:
        case SetState::kAfterRange:
          if (Is(']')) return End();
          if (end) return (void)Stop(Verdict::kMalformed);
          if (Is('-')) {
            Advance();
            state = state == SetState::kAfterLiteral ? SetState::kLiteralDash
                    : state == SetState::kAfterSet   ? SetState::kSetDash
                                                     : SetState::kRangeDash;
          } else if (Is('&')) {
            Advance();
            state = state == SetState::kAfterLiteral ? SetState::kLiteralAmp
                    : state == SetState::kAfterSet   ? SetState::kSetAmp
                                                     : SetState::kRangeAmp;
          } else {
            state = Operand();
          }
          break;
        case SetState::kAfterOperator:
          // A doubled operator needs an operand after it, so "[a&&]" is malformed.
          if (end || Is(']')) return (void)Stop(Verdict::kMalformed);
          state = Operand();
          break;
        case SetState::kSetAmp:
          // After a set, one '&' before '[' already intersects: "[[a-z]&[aeiou]]" keeps the
          // vowels.
          if (Is('[')) {
            Nested(kSetIntersection1);
            state = SetState::kAfterSet;
          } else {
            state = DoubledOperator('&', kSetIntersection2);
          }
          break;
        case SetState::kSetDash:
          if (Is('[')) {
            Nested(kSetDifference1);
            state = SetState::kAfterSet;
          } else {
            state = DoubledOperator('-', kSetDifference2);
          }
          break;
        // After a literal or range, one '&' is a literal and only "&&" intersects.
        case SetState::kLiteralAmp:
        case SetState::kRangeAmp:
          state = DoubledOperator('&', kSetIntersection2);
          break;
        case SetState::kRangeDash:
          state = DoubledOperator('-', kSetDifference2);
          break;
        case SetState::kLiteralDash:
          // Here '-' makes no range: "[a-]" holds 'a' and '-', "[a-[b]]" holds '-' too, and
          // "[a--[b]]" is a difference.
          if (Is('-') || Is('[') || Is(']')) {
            state = DoubledOperator('-', kSetDifference2);
          } else if (Is('\\')) {
            Advance();
            state = SetState::kLiteralDashEscape;
          } else {
            if (end) return (void)Stop(Verdict::kMalformed);
            // "[a-z]" reaches here with 'z' as the high end. A range the stack refuses is
            // malformed.
            Range(c_.c);
            Advance();
            state = SetState::kAfterRange;
          }
          break;
        case SetState::kLiteralDashEscape:
          // A class escape can't end a range, so "[a-\d]" is malformed.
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
            if (std::optional<icu::UnicodeSet> set = Property()) set_.AddSet(*set);
            state = SetState::kAfterSet;
          } else if (Is('N')) {
            if (std::optional<UChar32> c = NamedChar()) set_.AddCodePoint(*c);
            state = SetState::kAfterLiteral;
          } else if (ClassEscapeSet(c_.c) != nullptr) {
            set_.AddClassEscape(c_.c);
            Advance();
            // A class escape is followed as a range is, so "[\d-z]" holds the digits, '-' and 'z'.
            state = SetState::kAfterRange;
          } else {
            set_.AddCodePoint(c_.c);
            Advance();
            state = SetState::kAfterLiteral;
          }
          break;
      }
    }
  }

  // Where an operand of a set may stand, at anything but its end, ']', or
  // an operator: a nested set, an escape, or a literal character.
  SetState Operand() {
    if (Is('[')) {
      // A nested set that follows another operand without an operator is joined to it by union.
      Nested(kSetUnion);
      return SetState::kAfterSet;
    }
    if (Is('\\')) {
      Advance();
      return SetState::kEscape;
    }
    set_.AddCodePoint(c_.c);
    Advance();
    return SetState::kAfterLiteral;
  }

  // After a set, a range or a literal and one `op`: a second `op` makes the
  // set operator `doubled`, anything else leaves the first a literal.
  SetState DoubledOperator(UChar32 op, SetOperator doubled) {
    // For example, "[a-z&b]" adds '&' as a literal, while "[a-z&&b]" pushes an intersection.
    if (!Is(op)) {
      set_.AddCodePoint(op);
      return SetState::kAfterLiteral;
    }
    Advance();
    set_.PushOperator(doubled);
    return SetState::kAfterOperator;
  }

  // At a '[' inside a set.
  void Nested(SetOperator op) {
    set_.BeginNested(op);
    Advance();
    // The nested body returns after its own ']', through End, and the outer body goes on from
    // there.
    if (!Stopped()) SetBody();
  }

  // At a set's closing ']'.
  void End() {
    set_.End();
    Advance();
  }

  void Range(UChar32 high) {
    if (!set_.AddRange(high)) Stop(Verdict::kMalformed);
  }

  PatternReader reader_;
  // The character the scanner stands on and has not yet handled.
  PatternChar c_;
  CompileMeter meter_;
  SetStack set_;
  Verdict verdict_ = Verdict::kWithinBudget;
  // Each open group's free-spacing mode from before it.
  std::vector<bool> groups_;
  size_t num_properties_ = 0;
  // Each text's resolution with its negation, so that a property named twice is built only once.
  std::vector<std::tuple<icu::UnicodeString, bool, ResolvedProperty>> resolved_;
};

}  // namespace

InputPatternCompileEstimate EstimateInputPatternCompile(std::string_view pattern) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  // The scan works on UTF-16, the form ICU's compiler reads.
  return CostScanner(text).Scan();
}

bool InputPatternCompileWithinBudget(std::string_view pattern) {
  // Any verdict other than kWithinBudget refuses the pattern, whether malformed, over budget,
  // unsupported or naming a property of strings.
  return EstimateInputPatternCompile(pattern).verdict == InputPatternCompileVerdict::kWithinBudget;
}

}  // namespace vantiro_platform
