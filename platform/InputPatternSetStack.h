// What ICU's compile of an input pattern costs, and the stack on which its
// compiler evaluates a set expression, with the closures over case charged
// instead of run.
#ifndef PLATFORM_INPUT_PATTERN_SET_STACK_H_
#define PLATFORM_INPUT_PATTERN_SET_STACK_H_

#include <unicode/umachine.h>
#include <unicode/uniset.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantiro_platform {

// The compile's running cost (InputPatternSetStack.cc gives the figures).
class CompileMeter {
 public:
  // `num_units`: the pattern's length in UTF-16 units.
  explicit CompileMeter(int32_t num_units);

  // Adds `nanos` of ICU's CPU time.
  void Charge(int64_t nanos);
  // A property ICU builds (`slow`: an Age or Script_Extensions value).
  void ChargeProperty(bool slow);
  // A class escape inside a set (the letter: d, D, w, ...).
  void ChargeClassEscape(UChar32 letter);
  // ICU's closure of `set` over case: charged, and `set` given the case
  // partners of its cased code points (exactly for a few, else bounded by
  // adding all cased code points).
  void Close(icu::UnicodeSet& set);
  // A finished set in the compiled pattern: one code point becomes a
  // literal, more are kept on the heap.
  void Keep(const icu::UnicodeSet& set);

  // Past kMaxCompileNanos or kMaxKeptSetBytes.
  bool over_budget() const { return over_budget_; }
  int64_t compile_nanos() const { return compile_nanos_; }
  size_t kept_set_bytes() const { return kept_set_bytes_; }

 private:
  int64_t compile_nanos_;
  size_t kept_set_bytes_ = 0;
  bool over_budget_ = false;
};

// ICU's operators inside a set, in the compiler's own precedence (the high
// half) and order.
enum SetOperator : int32_t {
  kSetStart = 0 << 16 | 1,
  kSetEnd = 1 << 16 | 2,
  kSetNegation = 2 << 16 | 3,
  kSetCaseClose = 2 << 16 | 9,
  kSetDifference2 = 3 << 16 | 4,    // [a--b]
  kSetIntersection2 = 3 << 16 | 5,  // [a&&b]
  kSetUnion = 4 << 16 | 6,
  kSetDifference1 = 5 << 16 | 7,    // [[a]-[b]]
  kSetIntersection1 = 5 << 16 | 8,  // [[a]&[b]]
};

// The operand and operator stacks of one set expression, from its first
// '[' to its last ']'.
class SetStack {
 public:
  explicit SetStack(CompileMeter& meter) : meter_(&meter) {}

  // The first '['.
  void Begin();
  // A '[' inside, joined by `op` (kSetUnion, kSetDifference1,
  // kSetIntersection1).
  void BeginNested(SetOperator op);
  // A '^' straight after a '[': the closure goes first, then the negation.
  void Negate();
  // "--" or "&&".
  void PushOperator(SetOperator op);
  // A ']'.
  void End();
  // After the last ']': the whole set.
  icu::UnicodeSet Finish();

  void AddCodePoint(UChar32 c);
  // last-`high`, after a code point; false for a range ICU rejects.
  [[nodiscard]] bool AddRange(UChar32 high);
  // A property or a class escape, as ICU adds it.
  void AddSet(const icu::UnicodeSet& set) { sets_.back().addAll(set); }
  // A class escape (\d, \D, \s, ...), charged.
  void AddClassEscape(UChar32 letter);

 private:
  void Eval(int32_t next);
  void Push(SetOperator op);

  CompileMeter* meter_;
  std::vector<icu::UnicodeSet> sets_;
  std::vector<int32_t> ops_;
  UChar32 last_code_point_ = -1;
};

// The set a class escape stands for inside a set, or null for another
// letter.
const icu::UnicodeSet* ClassEscapeSet(UChar32 letter);

}  // namespace vantiro_platform

#endif  // PLATFORM_INPUT_PATTERN_SET_STACK_H_
