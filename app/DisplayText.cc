/*
 * Quotes untrusted text for messages by truncating it at a character boundary and letting the JSON
 * library escape it.
 */
#include "app/DisplayText.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace vantiro_app {

std::string Quoted(std::string_view text) {
  bool cut = false;
  if (text.size() > kMaxQuotedLen) {
    size_t len = kMaxQuotedLen;
    // Back up over continuation bytes so no character is split.
    while (len > 0 && (static_cast<uint8_t>(text[len]) & 0xC0) == 0x80) --len;
    text = text.substr(0, len);
    cut = true;
  }
  std::string out =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Puts "..." before the closing quote.
  if (cut) out.insert(out.size() - 1, "...");
  return out;
}

std::string Quoted(const std::filesystem::path& path) { return Quoted(std::string_view(path.native())); }

}  // namespace vantiro_app
