/*
 * Stores each new text, counts it, and echoes it as a flushed line.
 */
#include "app/TextField.h"

namespace vantiro_app {

void TextField::SetStringValue(std::string_view value) {
  value_.assign(value);
  ++num_updates_;
  if (out_ != nullptr) {
    *out_ << value_ << '\n';
    out_->flush();
  }
}

}  // namespace vantiro_app
