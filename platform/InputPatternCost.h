// Whether ICU's compile of an input pattern stays within the search's budget,
// estimated from the pattern's text before ICU sees it.
#ifndef PLATFORM_INPUT_PATTERN_COST_H_
#define PLATFORM_INPUT_PATTERN_COST_H_

#include <string_view>

namespace vantiro_platform {

// False when compiling `pattern` (with UREGEX_CASE_INSENSITIVE) could pass
// the bounds of IcuInputPatternEngine: kMaxSetExpressions,
// kMaxClosedCodePoints, kMaxClassEscapesInSets, or a property of strings.
// Reads the text once; builds at most kMaxSetExpressions property sets.
[[nodiscard]] bool InputPatternCompileWithinBudget(std::string_view pattern);

}  // namespace vantiro_platform

#endif  // PLATFORM_INPUT_PATTERN_COST_H_
