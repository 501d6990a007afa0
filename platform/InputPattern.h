// The search of a field's input pattern: a typed character is accepted only
// when the pattern, as the page wrote it, matches somewhere in it, ignoring
// case.
#ifndef PLATFORM_INPUT_PATTERN_H_
#define PLATFORM_INPUT_PATTERN_H_

#include <cstdint>
#include <memory>
#include <string_view>

namespace vantiro_platform {

// One compiled pattern, kept by its field so that it is compiled once.
// Not safe for concurrent use: a search changes the object's match state.
class InputPattern {
 public:
  virtual ~InputPattern() = default;

  // True when the pattern matches anywhere in `text` (UTF-8), ignoring case.
  // A pattern that did not compile, a search that runs out of its time or
  // backtracking budget, and any other failure of the engine all give false,
  // so the character is refused.
  [[nodiscard]] virtual bool Search(std::string_view text) = 0;

  // False when the pattern could not be compiled (every search then fails).
  virtual bool compiled() const = 0;
};

class InputPatternEngine {
 public:
  virtual ~InputPatternEngine() = default;

  // Compiles `pattern` (UTF-8). Never fails outward: a pattern the engine
  // rejects gives an object whose searches all fail.
  virtual std::unique_ptr<InputPattern> Compile(std::string_view pattern) = 0;
};

// ICU regular expressions (the syntax of ICU's RegexPattern), compiled with
// UREGEX_CASE_INSENSITIVE. Every search is bounded: kTimeLimitSteps of the
// match engine's time steps (ICU counts one step per several thousand
// backtracking operations, on the order of a millisecond) and kStackLimitBytes
// of backtracking memory, so a pattern with catastrophic backtracking such as
// (a+)+$ refuses the character promptly instead of stalling the keystroke.
class IcuInputPatternEngine final : public InputPatternEngine {
 public:
  static constexpr int32_t kTimeLimitSteps = 100;
  static constexpr int32_t kStackLimitBytes = 1 << 20;

  std::unique_ptr<InputPattern> Compile(std::string_view pattern) override;
};

}  // namespace vantiro_platform

#endif  // PLATFORM_INPUT_PATTERN_H_
