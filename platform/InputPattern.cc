#include "platform/InputPattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <climits>

namespace vantiro_platform {
namespace {

// Closes a UText opened on the stack when the search ends.
class Utf8Text {
 public:
  explicit Utf8Text(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    opened_ = utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
      opened_ = nullptr;
    }
  }
  ~Utf8Text() {
    if (opened_ != nullptr) {
      utext_close(opened_);
    }
  }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;

  UText* get() { return opened_; }

 private:
  UText text_ = UTEXT_INITIALIZER;
  UText* opened_ = nullptr;
};

class IcuInputPattern final : public InputPattern {
 public:
  explicit IcuInputPattern(std::string_view pattern) {
    if (pattern.size() > static_cast<size_t>(INT32_MAX)) {
      return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    auto matcher = std::make_unique<icu::RegexMatcher>(source, UREGEX_CASE_INSENSITIVE, status);
    matcher->setTimeLimit(IcuInputPatternEngine::kTimeLimitSteps, status);
    matcher->setStackLimit(IcuInputPatternEngine::kStackLimitBytes, status);
    if (U_SUCCESS(status)) {
      matcher_ = std::move(matcher);
    }
  }

  bool Search(std::string_view text) override {
    if (matcher_ == nullptr || text.size() > static_cast<size_t>(INT32_MAX)) {
      return false;
    }
    // The text is searched in place, as UTF-8, so the typed character is not
    // copied into a string the matcher would keep.
    Utf8Text input(text);
    if (input.get() == nullptr) {
      return false;
    }
    matcher_->reset(input.get());
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    // Drop the matcher's reference to the text before it goes away.
    Utf8Text empty(std::string_view{});
    if (empty.get() != nullptr) {
      matcher_->reset(empty.get());
    }
    // U_REGEX_TIME_OUT and U_REGEX_STACK_OVERFLOW land here: no match.
    return U_SUCCESS(status) && found;
  }

  bool compiled() const override { return matcher_ != nullptr; }

 private:
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

std::unique_ptr<InputPattern> IcuInputPatternEngine::Compile(std::string_view pattern) {
  return std::make_unique<IcuInputPattern>(pattern);
}

}  // namespace vantiro_platform
