// One protected field of a page: the rules the page set for it and the
// secure input core's handle that holds its value.
#ifndef EXTENSION_ZOD_PROPERTY_H_
#define EXTENSION_ZOD_PROPERTY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InputPattern.h"

namespace vantiro_extension {

class ZodProperty {
 public:
  static constexpr int64_t kDefaultMaxLength = 100;

  // Takes ownership of `handle` (a live core handle, or null for none).
  explicit ZodProperty(void* handle) : handle_(handle) {}
  // Releases the handle with UninitializeZODHadle.
  ~ZodProperty();

  ZodProperty(const ZodProperty&) = delete;
  ZodProperty& operator=(const ZodProperty&) = delete;

  void* handle() const { return handle_; }

  int64_t maxLength() const { return max_length_; }
  void setMaxLength(int64_t max_length) { max_length_ = max_length; }
  int64_t minLength() const { return min_length_; }
  void setMinLength(int64_t min_length) { min_length_ = min_length; }

  // The patterns as the page wrote them; nullopt when never set. An empty
  // pattern counts as set.
  const std::optional<std::string>& inputRegex() const { return input_regex_; }
  const std::optional<std::string>& verifyRegex() const { return verify_regex_; }
  // Stores the input pattern and compiles it once with `engine` (an empty
  // pattern needs no compiling: it accepts everything).
  void setInputRegex(std::string_view pattern, vantiro_platform::InputPatternEngine& engine);
  void setVerifyRegex(std::string_view pattern) { verify_regex_.emplace(pattern); }

  // isMatchedWithRegex: true when no input pattern or an empty one is set,
  // otherwise when the compiled pattern matches somewhere in `character`.
  bool isMatchedWithRegex(std::string_view character);

  // The byte count of every character in the value, oldest first, so that
  // deleting removes a whole character. Counts only, never the bytes.
  std::vector<uint32_t>& characterSizes() { return character_sizes_; }

 private:
  void* handle_;
  int64_t max_length_ = kDefaultMaxLength;
  int64_t min_length_ = 0;
  std::optional<std::string> input_regex_;
  std::optional<std::string> verify_regex_;
  std::unique_ptr<vantiro_platform::InputPattern> compiled_input_regex_;
  std::vector<uint32_t> character_sizes_;
};

}  // namespace vantiro_extension

#endif  // EXTENSION_ZOD_PROPERTY_H_
