// Quoting of untrusted text (paths, values read from a manifest) inside the
// messages shown to the user.
#ifndef APP_DISPLAY_TEXT_H_
#define APP_DISPLAY_TEXT_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace vantiro_app {

// Longest run of bytes quoted before it is cut short with "...".
inline constexpr size_t kMaxQuotedLen = 256;

// `text` in double quotes with JSON escapes (RFC 8259 §7): control characters
// become \uXXXX, so no quoted text can move the terminal's cursor or change
// its colours, and invalid UTF-8 becomes U+FFFD. Text longer than
// kMaxQuotedLen bytes is cut at a character boundary.
std::string Quoted(std::string_view text);
std::string Quoted(const std::filesystem::path& path);
inline std::string Quoted(const std::string& text) { return Quoted(std::string_view(text)); }
inline std::string Quoted(const char* text) { return Quoted(std::string_view(text)); }

}  // namespace vantiro_app

#endif  // APP_DISPLAY_TEXT_H_
