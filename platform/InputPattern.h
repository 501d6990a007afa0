// The search of a field's input pattern: a typed character is accepted only
// when the pattern, as the page wrote it, matches somewhere in it, ignoring
// case.
#ifndef PLATFORM_INPUT_PATTERN_H_
#define PLATFORM_INPUT_PATTERN_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantiro_platform {

// One compiled pattern, shared by every field that set the same text. Its
// searches leave it unchanged, so any threads may search it at once.
class InputPattern {
 public:
  virtual ~InputPattern() = default;

  // True when the pattern matches anywhere in `text` (UTF-8), ignoring case.
  // A pattern that did not compile, a text over the engine's size bound, a
  // search that runs out of its time or backtracking budget, and any other
  // failure of the engine all give false, so the character is refused.
  [[nodiscard]] virtual bool Search(std::string_view text) const = 0;

  // False when the pattern was refused or could not be compiled (every
  // search then fails).
  virtual bool compiled() const = 0;
};

class InputPatternEngine {
 public:
  virtual ~InputPatternEngine() = default;

  // Compiles `pattern` (UTF-8), or hands out the pattern already compiled
  // from the same text. Never fails outward: a pattern the engine refuses
  // gives an object whose searches all fail.
  virtual std::shared_ptr<const InputPattern> Compile(std::string_view pattern) = 0;
};

// ICU regular expressions (the syntax of ICU's RegexPattern), compiled with
// UREGEX_CASE_INSENSITIVE. Every compile and search is bounded, so that no
// pattern a page sets holds the process:
// - a pattern longer than kMaxPatternBytes, or holding U+0000, is not
//   compiled (every search then fails), nor is one ICU rejects;
// - nor is one whose compile could pass half the search's budget, or whose
//   sets would hold more than a bounded heap, estimated before ICU sees it
//   (InputPatternCost.h), nor one naming a property of strings;
// - a text longer than kMaxTextBytes, or than kMaxBackReferenceTextBytes
//   for a pattern that may hold a back-reference, is refused before any
//   search;
// - a search stops, as no match, when its CPU-time budget kSearchBudget
//   has passed (checked by ICU's match callback and by its find-progress
//   callback before each start position), after kTimeLimitSteps steps of the
//   match engine whatever the clock says, or when its backtracking memory
//   passes kStackLimitBytes; that memory is the search's own and is freed
//   when it ends.
// ICU looks at the time only once per step, which it counts as 10,000 saved
// backtracking states or loop rounds, and between two saved states the
// engine may run through the whole pattern and, comparing back-references
// case-insensitively, through the whole text. So one step is what bounds a
// search such as (.*)\1\1b, and the two size bounds are what bound a step:
// about 40 ms for 1,024 bytes of pattern, and as much again for 256 bytes of
// text compared by back-references (1,024 would take four times that).
//
// Compiled patterns are shared by text: a second field setting the same
// pattern, on any page, gets the same object for as long as any field holds
// it, however many patterns are held or were held before; the engine forgets
// it when the last field lets it go. The engine may be used from any thread.
class IcuInputPatternEngine final : public InputPatternEngine {
 public:
  static constexpr size_t kMaxPatternBytes = 1024;
  // The most a field's value holds (the secure input core's limit).
  static constexpr size_t kMaxTextBytes = 1024;
  static constexpr size_t kMaxBackReferenceTextBytes = 256;
  static constexpr std::chrono::milliseconds kSearchBudget{20};
  static constexpr int32_t kTimeLimitSteps = 1;
  static constexpr int32_t kStackLimitBytes = 1 << 20;

  std::shared_ptr<const InputPattern> Compile(std::string_view pattern) override;

  // The distinct patterns remembered now, some perhaps no longer used
  // (tests).
  size_t numSharedPatterns() const;

 private:
  mutable std::mutex mutex_;
  // Keyed by the pattern's text, with no bound of its own: an entry whose
  // pattern no field uses any more is dropped by the next sweep, which comes
  // when the map has doubled since the last one. So the map holds at most
  // twice the patterns alive at the last sweep (and at least kMinSweepAt
  // entries), each far smaller than the compiled pattern it stood for, and a
  // sweep costs amortised constant time per new text.
  static constexpr size_t kMinSweepAt = 64;
  std::unordered_map<std::string, std::weak_ptr<const InputPattern>> shared_;
  size_t sweep_at_ = kMinSweepAt;
};

}  // namespace vantiro_platform

#endif  // PLATFORM_INPUT_PATTERN_H_
