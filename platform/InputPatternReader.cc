/*
 * Implements PatternReader::Next, which turns the raw UTF-16 pattern into PatternChar values in
 * the compiler's order. That order is \Q...\E quoting first, then the character held back after a
 * plain backslash, then free-spacing skips, then escape decoding. Quote mode, the pending
 * backslash, comment suppression and the malformed flag persist in the reader between calls, so
 * characters must be read strictly in pattern order.
 */
#include "platform/InputPatternReader.h"

#include <unicode/uchar.h>

namespace vantiro_platform {
namespace {

// The escapes ICU's own unescaping turns into one character.
bool IsUnescapeLetter(UChar32 c) {
  switch (c) {
    case 'a':
    case 'c':
    case 'e':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'u':
    case 'U':
    case 'x':
      return true;
    default:
      return false;
  }
}

// What ends a '#' comment in free-spacing mode.
bool EndsComment(UChar32 c) { return c == -1 || c == '\r' || c == '\n' || c == 0x85 || c == 0x2028; }

}  // namespace

// Steps over a whole code point, so a surrogate pair advances index_ by two; past the end it keeps
// returning -1.
UChar32 PatternReader::NextRaw() {
  if (index_ >= pattern_->length()) return -1;
  const UChar32 c = pattern_->char32At(index_);
  index_ = pattern_->moveIndex32(index_, 1);
  return c;
}

UChar32 PatternReader::PeekRaw() const {
  if (index_ >= pattern_->length()) return -1;
  return pattern_->char32At(index_);
}

PatternChar PatternReader::Next() {
  PatternChar out;
  for (;;) {
    out.c = NextRaw();
    out.quoted = false;
    if (quote_mode_) {
      out.quoted = true;
      // An unclosed \Q runs to the end: -1 clears quote mode, the extra NextRaw returns -1 again,
      // and the loop then hands back -1 unquoted.
      if (out.c == -1 || (out.c == '\\' && PeekRaw() == 'E')) {
        quote_mode_ = false;
        NextRaw();  // the 'E'
        continue;
      }
      break;
    }
    if (in_backslash_quote_) {
      // The character after a '\' the grammar handles, as it is.
      in_backslash_quote_ = false;
      break;
    }
    if (free_spacing_) {
      for (;;) {
        if (out.c == -1) break;
        // The comment is skipped up to its line end, and that line end is then skipped as white
        // space, so "a # x\nb" reads as 'a' then 'b'.
        if (out.c == '#' && eol_comments_) {
          do {
            out.c = NextRaw();
          } while (!EndsComment(out.c));
        }
        if (out.c == -1 || !u_hasBinaryProperty(out.c, UCHAR_PATTERN_WHITE_SPACE)) break;
        out.c = NextRaw();
      }
    }
    if (out.c == '\\') {
      const UChar32 peek = PeekRaw();
      if (IsUnescapeLetter(peek)) {
        // unescapeAt moves `end` past the escape. An unmoved `end` or a negative value means no
        // character was read, as for "\x{110000}"; then only the letter is consumed.
        int32_t end = index_;
        const UChar32 unescaped = pattern_->unescapeAt(end);
        if (end == index_ || unescaped < 0) {
          malformed_ = true;
          NextRaw();
        } else {
          index_ = end;
        }
        out.c = unescaped;
        out.quoted = true;
      } else if (peek == '0') {
        // \0 and one to three octal digits, while the value stays below 256.
        NextRaw();
        // Digits accrue while the value stays at most 255: "\0101" gives 65, and "\0400" stops at
        // 32, leaving the last '0' for the next call.
        UChar32 value = 0;
        for (int digits = 0; digits < 3; ++digits) {
          const UChar32 d = PeekRaw();
          if (d < '0' || d > '7') {
            if (digits == 0) malformed_ = true;
            break;
          }
          if (value * 8 + (d - '0') > 255) break;
          value = value * 8 + (d - '0');
          NextRaw();
        }
        out.c = value;
        out.quoted = true;
      } else if (peek == 'Q') {
        quote_mode_ = true;
        NextRaw();  // the 'Q'
        continue;
      } else {
        in_backslash_quote_ = true;
      }
    }
    break;
  }
  // SuppressCommentOnce lasts one call: after any character, '#' starts a comment again.
  eol_comments_ = true;
  return out;
}

}  // namespace vantiro_platform
