#include "extension/ZodProperty.h"

#include "ZODKit/Src/ZODKit.h"

namespace vantiro_extension {

ZodProperty::~ZodProperty() {
  if (handle_ != nullptr) {
    (void)UninitializeZODHadle(handle_);
  }
}

void ZodProperty::setInputRegex(std::string_view pattern, vantiro_platform::InputPatternEngine& engine) {
  input_regex_.emplace(pattern);
  compiled_input_regex_.reset();
  if (!pattern.empty()) {
    compiled_input_regex_ = engine.Compile(pattern);
  }
}

bool ZodProperty::isMatchedWithRegex(std::string_view character) {
  if (!input_regex_.has_value() || input_regex_->empty()) {
    return true;
  }
  // A pattern the engine could not give us refuses every character.
  return compiled_input_regex_ != nullptr && compiled_input_regex_->Search(character);
}

}  // namespace vantiro_extension
