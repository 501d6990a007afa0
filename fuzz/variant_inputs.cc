// The texts the customer variants take from a caller, on arbitrary input
// given as a rules text, a zero byte, then a value:
// - the byte classes of the value equal a plain range-by-range
//   classification (the masks of ClassifyBytes must not drift from it), and
//   the rules text's verdict equals a reference that splits it with strtok
//   and judges each piece with isValidForRule;
// - Base64ToHex of the value (as text) succeeds with upper-case hex of even
//   length, which converts back to bytes that re-encode (Base64EncodeEx) to
//   a text giving the same hex;
// - EncodeHexString of the value converts back to the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZODKit/Src/CharacterClassRule.h"
#include "ZODKit/Src/Misc.h"
#include "ZODKit/Src/ZODKitVariants.h"
#include "fuzz/two_part_input.h"
#include "libs/smkernel/Base64Utility.h"

namespace {

// Far beyond any rules text or field value.
constexpr size_t kMaxInput = 4096;

void Check(bool ok) {
  if (!ok) std::abort();
}

zodkit::CharacterClasses ReferenceClasses(const std::string& value) {
  zodkit::CharacterClasses c;
  for (const char ch : value) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 'A' && b <= 'Z') {
      c.upper = true;
    } else if (b >= 'a' && b <= 'z') {
      c.lower = true;
    } else if (b >= '0' && b <= '9') {
      c.digit = true;
    } else if (b >= 0x20 && b <= 0x7E) {
      c.other_printable = true;
    } else if (b >= '\t' && b <= '\r') {
      c.white_space = true;
    }
  }
  return c;
}

int ReferenceVerdict(const std::string& rules, const zodkit::CharacterClasses& c) {
  std::vector<char> copy(rules.begin(), rules.end());
  copy.push_back('\0');
  int result = 0;
  bool tested = false;
  char* saved = nullptr;
  for (char* piece = strtok_r(copy.data(), "|", &saved); piece != nullptr;
       piece = strtok_r(nullptr, "|", &saved)) {
    tested = true;
    result = isValidForRule(piece, c.upper, c.lower, c.digit, c.other_printable, c.white_space);
    if (result == 1) return 1;
  }
  if (!tested) return isValidForRule("10111", c.upper, c.lower, c.digit, c.other_printable, c.white_space);
  return result;
}

bool IsUpperHex(const char* text) {
  for (; *text != '\0'; ++text) {
    if (!((*text >= '0' && *text <= '9') || (*text >= 'A' && *text <= 'F'))) return false;
  }
  return true;
}

// Hex text back to bytes with the core's strict converter.
std::vector<uint8_t> FromHex(const char* hex) {
  u8* bytes = nullptr;
  int len = -1;
  Check(ConvertStringToBinaryData(hex, &bytes, &len, false) == QUZO_OK);
  const std::unique_ptr<u8[]> owned(bytes);
  return std::vector<uint8_t>(bytes, bytes + len);
}

std::string Base64ToHexOk(const std::string& text) {
  char* hex = nullptr;
  Check(Base64ToHex(text.c_str(), &hex) == QUZO_OK && hex != nullptr);
  const std::unique_ptr<char[]> owned(hex);
  Check(std::strlen(hex) % 2 == 0 && IsUpperHex(hex));
  return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const auto [rules, value] = smx::fuzz::SplitAtFirstNul(data, size);

  const zodkit::CharacterClasses classes =
      zodkit::ClassifyBytes({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
  const zodkit::CharacterClasses reference = ReferenceClasses(value);
  Check(classes.upper == reference.upper && classes.lower == reference.lower &&
        classes.digit == reference.digit && classes.other_printable == reference.other_printable &&
        classes.white_space == reference.white_space);
  const int verdict = zodkit::EvaluateClassRules(rules, classes);
  Check(verdict == ReferenceVerdict(rules, classes));

  // The value as a zero-terminated text, as the flat function sees it.
  const std::string text = value.substr(0, value.find('\0'));
  const std::string hex = Base64ToHexOk(text);
  const std::vector<uint8_t> decoded = FromHex(hex.c_str());
  Check(decoded.size() <= text.size());
  if (!decoded.empty()) {
    char* again = nullptr;
    Check(Base64EncodeEx(decoded.data(), static_cast<int>(decoded.size()), &again, nullptr,
                         ATL_BASE64_FLAG_NONE) == QUZO_OK);
    const std::unique_ptr<char[]> owned(again);
    Check(Base64ToHexOk(again) == hex);
  }

  char* value_hex = nullptr;
  EncodeHexString(reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()),
                  &value_hex);
  Check(value_hex != nullptr);
  const std::unique_ptr<char[]> owned_value_hex(value_hex);
  Check(std::strlen(value_hex) == 2 * value.size() && IsUpperHex(value_hex));
  const std::vector<uint8_t> back = FromHex(value_hex);
  Check(std::string(back.begin(), back.end()) == value);
  return 0;
}
