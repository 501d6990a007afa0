// Reads an ICU regular expression character by character as ICU's pattern
// compiler reads it, so that a scan of the pattern sees the sets, properties
// and groups that ICU will see.
#ifndef PLATFORM_INPUT_PATTERN_READER_H_
#define PLATFORM_INPUT_PATTERN_READER_H_

#include <unicode/umachine.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace vantiro_platform {

// One character of the pattern as the compiler's grammar sees it.
struct PatternChar {
  UChar32 c = -1;  // -1 at the end of the pattern
  // Taken literally whatever it is: inside \Q...\E, or produced by an escape
  // that stands for one character (\x{..}, \u...., \t, \0.., ...).
  bool quoted = false;
};

// The compiler's character reader:
// - \Q starts quoting until \E (or the end);
// - \a \c \e \f \n \r \t \u \U \x escapes and \0 octal escapes become one
//   quoted character;
// - any other backslash is handed over as an unquoted '\', and the character
//   after it as it is (not quoted, so that the grammar sees \p, \[, ...);
// - in free-spacing mode (?x), white space and '#' comments to the end of the
//   line are skipped, everywhere outside quoting (sets included).
// Copyable: a copy is a saved position.
class PatternReader {
 public:
  explicit PatternReader(const icu::UnicodeString& pattern) : pattern_(&pattern) {}

  PatternChar Next();

  // The pattern's length in UTF-16 units.
  int32_t length() const { return pattern_->length(); }

  void set_free_spacing(bool on) { free_spacing_ = on; }
  bool free_spacing() const { return free_spacing_; }
  // A '#' read next is no comment: the grammar reads "(?#" as a comment
  // group of its own.
  void SuppressCommentOnce() { eol_comments_ = false; }
  // An escape that stands for no character (\x{110000}, \0 without digits,
  // ...): the compiler rejects the pattern.
  bool malformed() const { return malformed_; }

 private:
  UChar32 NextRaw();
  UChar32 PeekRaw() const;

  const icu::UnicodeString* pattern_;
  int32_t index_ = 0;
  bool quote_mode_ = false;
  bool in_backslash_quote_ = false;
  bool eol_comments_ = true;
  bool free_spacing_ = false;
  bool malformed_ = false;
};

}  // namespace vantiro_platform

#endif  // PLATFORM_INPUT_PATTERN_READER_H_
