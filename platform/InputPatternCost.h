// Whether ICU's compile of an input pattern stays within the search's budget,
// estimated from the pattern's text before ICU sees it.
#ifndef PLATFORM_INPUT_PATTERN_COST_H_
#define PLATFORM_INPUT_PATTERN_COST_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantiro_platform {

enum class InputPatternCompileVerdict {
  kWithinBudget,
  // The estimated CPU time passes kMaxCompileNanos, the sets ICU would keep
  // pass kMaxKeptSetBytes, or the pattern names more than kMaxProperties
  // properties.
  kOverBudget,
  // A property of strings (\p{RGI_Emoji} in any spelling ICU accepts).
  kPropertyOfStrings,
  // Syntax ICU rejects (an unclosed set, a bad escape, an unknown property,
  // unbalanced parentheses, ...): refused without compiling, since ICU pays
  // for what it reads before the error.
  kMalformed,
  // A property name holding characters ICU would read as set syntax
  // ([:L}\p{Any:]).
  kUnsupported,
};

struct InputPatternCompileEstimate {
  InputPatternCompileVerdict verdict = InputPatternCompileVerdict::kWithinBudget;
  // ICU's compile (UREGEX_CASE_INSENSITIVE) in nanoseconds of CPU time on
  // the machine the figures were measured on, up to where the scan stopped.
  int64_t compile_nanos = 0;
  // The heap of the sets ICU would keep in the compiled pattern.
  size_t kept_set_bytes = 0;
};

// Reads `pattern` (UTF-8, invalid bytes as U+FFFD, as the engine hands it to
// ICU) as ICU's regular-expression compiler reads it: its sets, their
// operations and nesting, properties, quoting, free-spacing mode and groups.
// Every set and property ICU closes over case is charged for the code points
// the closure walks; InputPatternCost.cc gives the figures.
[[nodiscard]] InputPatternCompileEstimate EstimateInputPatternCompile(std::string_view pattern);

// False unless the estimate's verdict is kWithinBudget.
[[nodiscard]] bool InputPatternCompileWithinBudget(std::string_view pattern);

}  // namespace vantiro_platform

#endif  // PLATFORM_INPUT_PATTERN_COST_H_
