// The input-pattern engine on arbitrary input, given as pattern, a zero
// byte, then text:
// - the compile's estimate decides before ICU sees the pattern; a pattern it
//   lets through must compile within ten times the search budget of the
//   thread's CPU time (a pattern the estimate undercounts stops here), and
//   one it calls malformed must be one ICU rejects (compiled without the
//   closure over case, which costs little);
// - the same text compiled again is the same object (shared), refused or
//   not, and every search of a refused pattern fails;
// - a search returns, whatever the text.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "crypto/sm/common/thread_cpu_clock.h"
#include "fuzz/two_part_input.h"
#include "platform/InputPattern.h"
#include "platform/InputPatternCost.h"

namespace {

using vantiro_platform::IcuInputPatternEngine;
using vantiro_platform::InputPattern;

// A little over the engine's own limits, so that both sides are reached.
constexpr size_t kMaxInput = 2 * 1024 + 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const auto [pattern, text] = smx::fuzz::SplitAtFirstNul(data, size);

  if (vantiro_platform::EstimateInputPatternCompile(pattern).verdict ==
      vantiro_platform::InputPatternCompileVerdict::kMalformed) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexPattern> plain(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        0, status));
    Check(U_FAILURE(status));
  }

  IcuInputPatternEngine engine;
  const auto start = smx::ThreadCpuClock::now();
  const std::shared_ptr<const InputPattern> compiled = engine.Compile(pattern);
  Check(compiled != nullptr);
  Check(!compiled->compiled() ||
        smx::ThreadCpuClock::now() - start < 10 * IcuInputPatternEngine::kSearchBudget);
  Check(engine.Compile(pattern) == compiled);
  const bool found = compiled->Search(text);
  Check(compiled->compiled() || !found);
  return 0;
}
