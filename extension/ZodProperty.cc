#include "extension/ZodProperty.h"

#include <string>

#include "ZODKit/Src/CoreRegex.h"
#include "ZODKit/Src/ZODKit.h"

namespace vantiro_extension {

static_assert(ZodProperty::kMaxVerifyRegexBytes == zodkit::kMaxRegexPatternSize);

ZodProperty::~ZodProperty() {
  if (handle_ != nullptr) {
    (void)UninitializeZODHadle(handle_);
  }
}

void ZodProperty::setInputRegex(std::string_view pattern,
                                std::shared_ptr<const vantiro_platform::InputPattern> compiled) {
  input_rule_ = pattern.empty() ? InputRule::kEmpty : InputRule::kPattern;
  input_pattern_ = pattern.empty() ? nullptr : std::move(compiled);
}

bool ZodProperty::isMatchedWithRegex(std::string_view character) const {
  if (input_rule_ != InputRule::kPattern) {
    return true;
  }
  // A pattern the engine could not give us refuses every character.
  return input_pattern_ != nullptr && input_pattern_->Search(character);
}

void ZodProperty::setVerifyRegex(std::string_view pattern) {
  // A page may send a pattern as long as a message; the core never reads
  // one over kMaxVerifyRegexBytes, so only the kind of refusal is kept.
  if (pattern.size() > kMaxVerifyRegexBytes) {
    verify_rule_ = pattern.find('\0') != std::string_view::npos ? VerifyRule::kTooLongWithZeroByte
                                                                : VerifyRule::kTooLong;
    std::string().swap(verify_regex_);
    return;
  }
  verify_rule_ = VerifyRule::kText;
  verify_regex_.assign(pattern);
  verify_regex_.shrink_to_fit();
}

std::string_view ZodProperty::verifyRegex() const {
  // One text each, for every field: too long for the core, so it answers as
  // for the page's own.
  static const auto* too_long = new std::string(kMaxVerifyRegexBytes + 1, 'a');
  static const auto* too_long_with_zero_byte = [] {
    auto* text = new std::string(kMaxVerifyRegexBytes + 1, 'a');
    (*text)[0] = '\0';
    return text;
  }();
  switch (verify_rule_) {
    case VerifyRule::kNone:
      return {};
    case VerifyRule::kText:
      return verify_regex_;
    case VerifyRule::kTooLong:
      return *too_long;
    case VerifyRule::kTooLongWithZeroByte:
      return *too_long_with_zero_byte;
  }
  return {};
}

}  // namespace vantiro_extension
