// The window's one text field, on a terminal.
//
// A command-line program has no window: the field keeps its text and writes
// every new value as one line to the stream it was given (standard output in
// the program, a string stream in tests), which is how the user sees it.
#ifndef APP_TEXT_FIELD_H_
#define APP_TEXT_FIELD_H_

#include <ostream>
#include <string>
#include <string_view>

namespace vantiro_app {

class TextField {
 public:
  // `out` may be null: the field then only keeps its text.
  explicit TextField(std::ostream* out) : out_(out) {}

  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  // Replaces the text and shows it, even when it equals the current text:
  // each assignment is a separate event for the user.
  void SetStringValue(std::string_view value);

  const std::string& StringValue() const { return value_; }

  // How many times the text was set.
  size_t num_updates() const { return num_updates_; }

 private:
  std::ostream* out_;
  std::string value_;
  size_t num_updates_ = 0;
};

}  // namespace vantiro_app

#endif  // APP_TEXT_FIELD_H_
