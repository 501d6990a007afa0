#include "platform/InputPatternSetStack.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vantiro_platform {
namespace {

// What ICU's compile costs, with UREGEX_CASE_INSENSITIVE.
//
// ICU closes every set expression ([...], at each level of nesting, after
// its operations and before its '^' negation) and every property (before its
// \P or [:^..:] negation) over case, with UnicodeSet::closeOver, one code
// point at a time: about 2.5 ns a code point, and about 25 ns more for each
// one that has other cases (their partners are inserted one by one). So
// [\x{0}-\x{10ffff}] or [\W] costs 2.4 to 2.8 ms, [\p{Any}] (the property and
// the set around it) twice that, [^\s@] (the closure walks \s and @, then the
// set is complemented) a few microseconds, [[^a]] (the inner set's complement
// closed again) a full closure. Building a property costs up to about 35 us
// (an Age or Script_Extensions value up to 150 us); a property of strings
// (\p{RGI_Emoji}) about 10 ms to build and 20 ms to close. The rest of the
// compile (literals, groups, class escapes outside sets, counters) takes up
// to about 0.12 us a character (0.12 ms for 1,024 bytes of groups or
// alternatives). Figures: thread CPU time of RegexPattern::compile and of
// UnicodeSet::closeOver with ICU 72 on the machine the host is built on, the
// least of 15 runs.
//
// The estimate charges each closure by these figures (the cased code points
// doubled), each property, each class escape in a set, and every character
// of the pattern.
constexpr int64_t kPicosPerClosedCodePoint = 2700;
constexpr int64_t kNanosPerClosedCasedCodePoint = 50;
constexpr int64_t kNanosPerClosure = 1000;
constexpr int64_t kNanosPerProperty = 50'000;
constexpr int64_t kNanosPerSlowProperty = 250'000;  // Age, Script_Extensions
// A class escape in a set: \d and \D build the digits' property each time
// (about 45 us; [\D...] with 500 of them takes 22 ms), the others are a
// union with a set of hundreds of ranges (up to about 15 us).
constexpr int64_t kNanosPerDigitEscapeInSet = 50'000;
constexpr int64_t kNanosPerClassEscapeInSet = 15'000;
constexpr int64_t kNanosPerPatternUnit = 250;  // UTF-16 unit
// Sets with more cased code points than this are not closed by the scan.
constexpr int32_t kMaxCasedCodePointsClosed = 256;

// The compile's bounds: half the search's budget of 20 ms (the other half is
// the margin for a slower or busier machine), and the heap of the compiled
// pattern's sets (about 1.1 KB each for the set and its tables, 8 bytes and
// slack for each range).
constexpr int64_t kMaxCompileNanos = 10'000'000;
constexpr size_t kMaxKeptSetBytes = 160 * 1024;
constexpr size_t kBytesPerKeptSet = 1200;
constexpr size_t kBytesPerKeptRange = 12;

const icu::UnicodeSet& Frozen(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto* set = new icu::UnicodeSet(icu::UnicodeString(pattern), status);
  set->freeze();
  return *set;
}

// The code points whose closure adds others (and all the others added).
const icu::UnicodeSet& CaseSensitive() {
  static const icu::UnicodeSet& set = Frozen(u"[:Case_Sensitive:]");
  return set;
}

}  // namespace

const icu::UnicodeSet* ClassEscapeSet(UChar32 letter) {
  static const icu::UnicodeSet& space = Frozen(u"[\\t\\n\\f\\r\\p{Z}]");
  static const icu::UnicodeSet& digit = Frozen(u"[\\p{Nd}]");
  static const icu::UnicodeSet& word = Frozen(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]");
  static const icu::UnicodeSet& horizontal = Frozen(u"[\\p{Zs}\\t]");
  static const icu::UnicodeSet& vertical = Frozen(u"[\\n\\u000b\\f\\r\\u0085\\u2028\\u2029]");
  if (letter >= 0x80) return nullptr;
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

CompileMeter::CompileMeter(int32_t num_units) : compile_nanos_(kNanosPerPatternUnit * num_units) {}

void CompileMeter::Charge(int64_t nanos) {
  compile_nanos_ += nanos;
  if (compile_nanos_ > kMaxCompileNanos) over_budget_ = true;
}

void CompileMeter::ChargeProperty(bool slow) { Charge(slow ? kNanosPerSlowProperty : kNanosPerProperty); }

void CompileMeter::ChargeClassEscape(UChar32 letter) {
  Charge(u_tolower(letter) == 'd' ? kNanosPerDigitEscapeInSet : kNanosPerClassEscapeInSet);
}

void CompileMeter::Close(icu::UnicodeSet& set) {
  icu::UnicodeSet cased(set);
  cased.retainAll(CaseSensitive());
  Charge(kNanosPerClosure + set.size() * kPicosPerClosedCodePoint / 1000 +
         cased.size() * kNanosPerClosedCasedCodePoint);
  if (over_budget_ || cased.isEmpty()) return;
  if (cased.size() > kMaxCasedCodePointsClosed) {
    set.addAll(CaseSensitive());
    return;
  }
  cased.closeOver(USET_CASE_INSENSITIVE);
  cased.removeAllStrings();
  set.addAll(cased);
}

void CompileMeter::Keep(const icu::UnicodeSet& set) {
  if (set.size() < 2) return;
  kept_set_bytes_ += kBytesPerKeptSet + kBytesPerKeptRange * static_cast<size_t>(set.getRangeCount());
  if (kept_set_bytes_ > kMaxKeptSetBytes) over_budget_ = true;
}

void SetStack::Begin() {
  sets_.clear();
  ops_.clear();
  sets_.emplace_back();
  ops_.push_back(kSetStart);
  ops_.push_back(kSetCaseClose);
}

void SetStack::BeginNested(SetOperator op) {
  Push(op);
  ops_.push_back(kSetStart);
  ops_.push_back(kSetCaseClose);
}

void SetStack::Negate() {
  if (!ops_.empty() && ops_.back() == kSetCaseClose) {
    ops_.back() = kSetNegation;
    ops_.push_back(kSetCaseClose);
  } else {
    ops_.push_back(kSetNegation);
  }
}

void SetStack::PushOperator(SetOperator op) { Push(op); }

void SetStack::End() {
  Eval(kSetEnd);
  if (!ops_.empty() && ops_.back() == kSetStart) ops_.pop_back();
}

icu::UnicodeSet SetStack::Finish() {
  icu::UnicodeSet set = std::move(sets_.back());
  sets_.clear();
  ops_.clear();
  return set;
}

void SetStack::AddCodePoint(UChar32 c) {
  Eval(kSetUnion);
  sets_.back().add(c);
  last_code_point_ = c;
}

bool SetStack::AddRange(UChar32 high) {
  if (last_code_point_ < 0 || last_code_point_ > high) return false;
  sets_.back().add(last_code_point_, high);
  return true;
}

void SetStack::AddClassEscape(UChar32 letter) {
  Eval(kSetUnion);
  meter_->ChargeClassEscape(letter);
  const icu::UnicodeSet* escape = ClassEscapeSet(letter);
  if (escape == nullptr) return;
  if (u_isupper(letter)) {
    icu::UnicodeSet complement;  // thawed, unlike a copy of the frozen set
    complement.addAll(*escape).complement();
    sets_.back().addAll(complement);
  } else {
    sets_.back().addAll(*escape);
  }
}

void SetStack::Eval(int32_t next) {
  while (!ops_.empty() && !sets_.empty()) {
    const int32_t op = ops_.back();
    if ((op >> 16) < (next >> 16)) break;
    ops_.pop_back();
    icu::UnicodeSet& right = sets_.back();
    switch (op) {
      case kSetNegation:
        right.complement();
        break;
      case kSetCaseClose:
        meter_->Close(right);
        break;
      case kSetDifference1:
      case kSetDifference2:
      case kSetIntersection1:
      case kSetIntersection2:
      case kSetUnion: {
        if (sets_.size() < 2) break;
        icu::UnicodeSet& left = sets_[sets_.size() - 2];
        if (op == kSetUnion) {
          left.addAll(right);
        } else if (op == kSetDifference1 || op == kSetDifference2) {
          left.removeAll(right);
        } else {
          left.retainAll(right);
        }
        sets_.pop_back();
        break;
      }
      default:
        break;
    }
  }
}

void SetStack::Push(SetOperator op) {
  Eval(op);
  ops_.push_back(op);
  sets_.emplace_back();
}

}  // namespace vantiro_platform
