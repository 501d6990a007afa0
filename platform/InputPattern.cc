#include "platform/InputPattern.h"

#include <openssl/crypto.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <vector>

#include "crypto/sm/common/thread_cpu_clock.h"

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
  explicit IcuInputPattern(std::string_view pattern) {
    // A zero byte would be a character of the pattern here, but the core
    // reads patterns as zero-terminated text; a pattern holding one is
    // refused in both roles alike.
    if (pattern.size() > IcuInputPatternEngine::kMaxPatternBytes ||
        pattern.find('\0') != std::string_view::npos) {
      return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    auto matcher = std::make_unique<icu::RegexMatcher>(source, UREGEX_CASE_INSENSITIVE, status);
    matcher->setTimeLimit(IcuInputPatternEngine::kTimeLimitSteps, status);
    matcher->setStackLimit(IcuInputPatternEngine::kStackLimitBytes, status);
    matcher->setMatchCallback(BeforeDeadline, &deadline_, status);
    matcher->setFindProgressCallback(BeforeDeadlineAt, &deadline_, status);
    if (U_SUCCESS(status)) {
      matcher_ = std::move(matcher);
      max_text_bytes_ = MayHoldBackReference(pattern) ? IcuInputPatternEngine::kMaxBackReferenceTextBytes
                                                      : IcuInputPatternEngine::kMaxTextBytes;
    }
  }

  bool Search(std::string_view text) override {
    // The text's size is checked before any pattern work.
    if (matcher_ == nullptr || text.size() > max_text_bytes_) {
      return false;
    }
    deadline_ = Clock::now() + IcuInputPatternEngine::kSearchBudget;
    Utf16Text input(text);
    if (input.get() == nullptr) {
      return false;
    }
    // reset() also restarts the engine's step count.
    matcher_->reset(input.get());
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    // Drop the matcher's reference to the text before it goes away.
    Utf16Text empty(std::string_view{});
    if (empty.get() != nullptr) {
      matcher_->reset(empty.get());
    }
    // U_REGEX_TIME_OUT, U_REGEX_STOPPED_BY_CALLER and U_REGEX_STACK_OVERFLOW
    // land here: no match.
    return U_SUCCESS(status) && found;
  }

  bool compiled() const override { return matcher_ != nullptr; }

 private:
  // Read by the callbacks through the pointer given to ICU, so the object
  // stays where it is (InputPattern objects are held by pointer).
  Clock::time_point deadline_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
  size_t max_text_bytes_ = 0;
};

}  // namespace

std::unique_ptr<InputPattern> IcuInputPatternEngine::Compile(std::string_view pattern) {
  return std::make_unique<IcuInputPattern>(pattern);
}

}  // namespace vantiro_platform
