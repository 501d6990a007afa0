// The core's whole-text regular-expression matching, bounded so that no
// pattern a page writes can hold the process: ECMAScript grammar (ECMA-262
// §22.2) with default options, run by libstdc++'s polynomial mode
// (std::regex_constants::__polynomial).
//
// Three bounds, each checked before the work it limits:
// - the pattern's bytes (kMaxRegexPatternSize) and the text's bytes
//   (kMaxRegexTextSize), before anything else;
// - the compiled size, estimated from the pattern before compiling it:
//   counted repetition is expanded (libstdc++ copies the repeated
//   automaton once per count), and every automaton state that is reached
//   carries a copy of all capture groups, so both the number of states and
//   the product of states and groups are capped;
// - a deadline for the match itself: the text is read through an iterator
//   that checks the clock every few reads and stops the match when the
//   deadline has passed (lookahead runs a nested match per position, which
//   no size bound keeps small).
#ifndef ZODKIT_SRC_CORE_REGEX_H_
#define ZODKIT_SRC_CORE_REGEX_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string_view>

#include "crypto/sm/common/thread_cpu_clock.h"

namespace zodkit {

// A field's value is at most ZODHandle::kMaxValueSize (1,024) bytes long.
inline constexpr size_t kMaxRegexPatternSize = 1024;
inline constexpr size_t kMaxRegexTextSize = 1024;

// Compiled-size caps. A password rule such as ^(?=.*[0-9])(?=.*[a-zA-Z]).{8,}$
// has about 25 states and no group; ^.{0,1024}$ about 2,000 states. The
// matcher keeps one copy of the groups per live state, so the second cap
// holds its memory to a few megabytes.
inline constexpr uint64_t kMaxRegexStates = uint64_t{1} << 14;
inline constexpr uint64_t kMaxRegexStateGroups = uint64_t{1} << 18;

// The CPU time one whole-text match may take, compiling excluded (bounded by
// kMaxRegexStates: about 10 ms for (?:\w){16000}, the slowest kind).
// Unoptimised and sanitizer builds run the matcher (a header template,
// compiled with them) ten to twenty times slower; the budget grows with
// them, so that a pattern matches or is stopped alike in every build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
inline constexpr int kRegexBuildSlowdown = 20;
#else
inline constexpr int kRegexBuildSlowdown = 1;
#endif
inline constexpr std::chrono::milliseconds kRegexMatchBudget{50 * kRegexBuildSlowdown};

// The size of the automaton libstdc++ builds for a pattern: states after
// expanding counted repetition, and capture groups. Saturates instead of
// overflowing. The estimate follows libstdc++'s construction (one state per
// character, class, assertion or repetition, two per group and per
// alternative, the repeated part copied once per count); it is only read
// for patterns std::regex goes on to accept, so syntax errors need no care.
struct RegexSize {
  uint64_t num_states = 0;
  uint64_t num_groups = 0;
};
RegexSize EstimateRegexSize(std::string_view pattern) noexcept;

// Compiles `pattern` as the core matches. libstdc++'s polynomial mode
// matches breadth-first over the automaton, so time grows with pattern size
// times text size and the stack stays flat (the default depth-first mode
// backtracks exponentially on patterns such as (a|aa)*b and recurses once
// per character); it refuses back-references. Empty when the pattern is
// NULL, longer than kMaxRegexPatternSize, over either compiled-size cap,
// does not compile, or memory runs out.
std::optional<std::regex> CompileCoreRegex(const char* pattern) noexcept;

// Whether the whole of `text` matches `regex`. Empty when `text` is longer
// than kMaxRegexTextSize, the match is still running at `deadline`
// (kRegexMatchBudget from now when not given), or matching fails. The text
// is read in place, never copied.
std::optional<bool> MatchWholeText(const std::regex& regex, std::string_view text) noexcept;
std::optional<bool> MatchWholeText(const std::regex& regex, std::string_view text,
                                   smx::ThreadCpuClock::time_point deadline) noexcept;

}  // namespace zodkit

#endif  // ZODKIT_SRC_CORE_REGEX_H_
