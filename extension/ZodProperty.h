// One protected field of a page: the rules the page set for it and the
// secure input core's handle that holds its value.
#ifndef EXTENSION_ZOD_PROPERTY_H_
#define EXTENSION_ZOD_PROPERTY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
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

  // The most bytes of a verify pattern the secure input core reads; a longer
  // one is refused there, whatever it holds.
  static constexpr size_t kMaxVerifyRegexBytes = 1024;

  // Sets the input pattern. None of its text is kept, only `compiled`: the
  // pattern as the engine compiled it (shared with every field that set the
  // same text; one that refuses every key for a pattern the engine refused),
  // or null to refuse every key. An empty pattern needs none: it accepts
  // everything.
  void setInputRegex(std::string_view pattern,
                     std::shared_ptr<const vantiro_platform::InputPattern> compiled);
  // Whether an input pattern is set (an empty one counts).
  bool hasInputRegex() const { return input_rule_ != InputRule::kNone; }
  // The compiled input pattern; null when none or an empty one is set.
  const std::shared_ptr<const vantiro_platform::InputPattern>& inputPattern() const { return input_pattern_; }

  // Sets the verify pattern. One the core reads is kept as text (the core
  // compiles it for each verdict); of a longer one only the mark is kept.
  void setVerifyRegex(std::string_view pattern);
  // Whether a verify pattern is set (an empty one counts).
  bool hasVerifyRegex() const { return verify_rule_ != VerifyRule::kNone; }
  // The verify pattern to hand the core: the page's text, or for one too
  // long to keep, a stand-in the core refuses alike (too long too, holding a
  // zero byte when the page's did). Empty when none is set.
  std::string_view verifyRegex() const;

  // isMatchedWithRegex: true when no input pattern or an empty one is set,
  // otherwise when the compiled pattern matches somewhere in `character`.
  bool isMatchedWithRegex(std::string_view character) const;

  // The byte count of every character in the value, oldest first, so that
  // deleting removes a whole character. Counts only, never the bytes.
  std::vector<uint32_t>& characterSizes() { return character_sizes_; }

 private:
  void* handle_;
  int64_t max_length_ = kDefaultMaxLength;
  int64_t min_length_ = 0;
  enum class InputRule : uint8_t { kNone, kEmpty, kPattern };
  enum class VerifyRule : uint8_t { kNone, kText, kTooLong, kTooLongWithZeroByte };
  InputRule input_rule_ = InputRule::kNone;
  VerifyRule verify_rule_ = VerifyRule::kNone;
  std::shared_ptr<const vantiro_platform::InputPattern> input_pattern_;
  std::string verify_regex_;
  std::vector<uint32_t> character_sizes_;
};

}  // namespace vantiro_extension

#endif  // EXTENSION_ZOD_PROPERTY_H_
