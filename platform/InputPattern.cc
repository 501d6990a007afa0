#include "platform/InputPattern.h"

#include <openssl/crypto.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <vector>

#include "crypto/sm/common/thread_cpu_clock.h"
#include "platform/InputPatternCost.h"

namespace vantiro_platform {
namespace {

// The search's budget is CPU time of this thread: see ThreadCpuClock.
using Clock = smx::ThreadCpuClock;

// The text as UTF-16 in a buffer of its own, wiped when the search ends (it
// holds what the user typed). ICU searches a UTF-16 text held whole in one
// piece directly, about twice as fast as through a UTF-8 text, which halves
// the work one step of the engine can hide (see kTimeLimitSteps). Invalid
// UTF-8 becomes U+FFFD.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view text) : units_(text.size() + 1) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t num_units = 0;
    u_strFromUTF8WithSub(units_.data(), static_cast<int32_t>(units_.size()), &num_units, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return;
    opened_ = utext_openUChars(&text_, units_.data(), num_units, &status);
    if (U_FAILURE(status)) opened_ = nullptr;
  }
  ~Utf16Text() {
    if (opened_ != nullptr) utext_close(opened_);
    OPENSSL_cleanse(units_.data(), units_.size() * sizeof(UChar));
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  UText* get() { return opened_; }

 private:
  std::vector<UChar> units_;  // UTF-16 never takes more units than UTF-8 bytes
  UText text_ = UTEXT_INITIALIZER;
  UText* opened_ = nullptr;
};

// ICU's callbacks: go on while the search's deadline is ahead.
UBool U_CALLCONV BeforeDeadline(const void* context, int32_t /*steps*/) {
  return Clock::now() < *static_cast<const Clock::time_point*>(context);
}
UBool U_CALLCONV BeforeDeadlineAt(const void* context, int64_t /*start*/) {
  return Clock::now() < *static_cast<const Clock::time_point*>(context);
}

// Whether `pattern` may hold a back-reference (\1 to \9, \k<name>); an
// escaped backslash is skipped, anything else that looks like one counts.
bool MayHoldBackReference(std::string_view pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    const char next = pattern[i + 1];
    if ((next >= '1' && next <= '9') || next == 'k') return true;
    ++i;
  }
  return false;
}

class IcuInputPattern final : public InputPattern {
 public:
  // A refused pattern: every search fails.
  IcuInputPattern() = default;

  explicit IcuInputPattern(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, UREGEX_CASE_INSENSITIVE, status));
    if (U_SUCCESS(status) && compiled != nullptr) {
      pattern_ = std::move(compiled);
      max_text_bytes_ = MayHoldBackReference(pattern) ? IcuInputPatternEngine::kMaxBackReferenceTextBytes
                                                      : IcuInputPatternEngine::kMaxTextBytes;
    }
  }

  bool Search(std::string_view text) const override {
    // The text's size is checked before any pattern work.
    if (pattern_ == nullptr || text.size() > max_text_bytes_) {
      return false;
    }
    // Read by the callbacks through the pointer given to ICU.
    const Clock::time_point deadline = Clock::now() + IcuInputPatternEngine::kSearchBudget;
    Utf16Text input(text);
    if (input.get() == nullptr) {
      return false;
    }
    // A matcher of this search's own, so that searches share nothing; its
    // backtracking memory goes with it. Declared after the text, so that it
    // lets the text go first.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(status));
    if (U_FAILURE(status) || matcher == nullptr) {
      return false;
    }
    matcher->setTimeLimit(IcuInputPatternEngine::kTimeLimitSteps, status);
    matcher->setStackLimit(IcuInputPatternEngine::kStackLimitBytes, status);
    matcher->setMatchCallback(BeforeDeadline, &deadline, status);
    matcher->setFindProgressCallback(BeforeDeadlineAt, &deadline, status);
    matcher->reset(input.get());
    if (U_FAILURE(status)) {
      return false;
    }
    const bool found = matcher->find(status);
    // U_REGEX_TIME_OUT, U_REGEX_STOPPED_BY_CALLER and U_REGEX_STACK_OVERFLOW
    // land here: no match.
    return U_SUCCESS(status) && found;
  }

  bool compiled() const override { return pattern_ != nullptr; }

 private:
  // Immutable once compiled; ICU lets any threads make matchers from it.
  std::unique_ptr<icu::RegexPattern> pattern_;
  size_t max_text_bytes_ = 0;
};

// The one object every refused pattern shares: it keeps no text.
std::shared_ptr<const InputPattern> RefusedPattern() {
  static const auto* refused = new std::shared_ptr<const InputPattern>(std::make_shared<IcuInputPattern>());
  return *refused;
}

}  // namespace

std::shared_ptr<const InputPattern> IcuInputPatternEngine::Compile(std::string_view pattern) {
  // A zero byte would be a character of the pattern here, but the core reads
  // patterns as zero-terminated text; a pattern holding one is refused in
  // both roles alike.
  if (pattern.size() > kMaxPatternBytes || pattern.find('\0') != std::string_view::npos) {
    return RefusedPattern();
  }
  const std::string key(pattern);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = shared_.find(key);
    if (it != shared_.end()) {
      if (std::shared_ptr<const InputPattern> shared = it->second.lock()) return shared;
    }
  }
  // A text still held passed the estimate when it was compiled; only a new
  // one is estimated, outside the lock.
  if (!InputPatternCompileWithinBudget(pattern)) return RefusedPattern();
  // Compiled outside the lock: another thread's pattern need not wait. Not
  // made with make_shared, so that the compiled pattern goes with its last
  // user even while the map still holds the weak reference.
  std::shared_ptr<const InputPattern> compiled(new IcuInputPattern(pattern));
  const std::lock_guard<std::mutex> lock(mutex_);
  // The map only grows between sweeps, so the next sweep point is always
  // reached: every text is shared whatever was held before.
  if (shared_.size() >= sweep_at_) {
    std::erase_if(shared_, [](const auto& entry) { return entry.second.expired(); });
    sweep_at_ = std::max(kMinSweepAt, 2 * shared_.size());
  }
  auto [it, inserted] = shared_.try_emplace(key);
  if (!inserted) {
    // Compiled meanwhile by another thread, or an expired entry.
    if (std::shared_ptr<const InputPattern> shared = it->second.lock()) return shared;
  }
  it->second = compiled;
  return compiled;
}

size_t IcuInputPatternEngine::numSharedPatterns() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return shared_.size();
}

}  // namespace vantiro_platform
