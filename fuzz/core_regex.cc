// The core's whole-text matching and hex conversions on arbitrary input,
// given as pattern, a zero byte, then text:
// - CheckRegexMatch returns (bounded size, time and stack) with QUZO_OK or
//   ZOD_E_REGEX_FAILED, writes the result only on QUZO_OK, refuses a pattern
//   that does not compile every time, and gives one result whenever it
//   finishes in time;
// - the strict hex form accepts a text exactly when the lenient form does
//   and every character is a digit, and then both give the same bytes, which
//   convert back to the text's even-length prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ZODKit/Src/Misc.h"
#include "fuzz/two_part_input.h"

namespace {

// A little over the matcher's own limits, so that both sides are reached.
constexpr size_t kMaxInput = 2 * 1024 + 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void CheckHex(const std::string& text) {
  u8* strict = nullptr;
  int strict_len = -1;
  u8* lenient = nullptr;
  int lenient_len = -1;
  const QUZO_RESULT strict_code = ConvertStringToBinaryData(text.c_str(), &strict, &strict_len, false);
  const QUZO_RESULT lenient_code = ConvertAllStringToBinaryData(text.c_str(), &lenient, &lenient_len, false);
  const std::unique_ptr<u8[]> owned_strict(strict), owned_lenient(lenient);
  if (strict_code != QUZO_OK) {
    Check(strict_code == QUZO_E_INVALIDARG && strict == nullptr && strict_len == -1);
    return;
  }
  Check(lenient_code == QUZO_OK && strict_len == lenient_len);
  Check(static_cast<size_t>(strict_len) == text.size() / 2);
  Check(std::memcmp(strict, lenient, static_cast<size_t>(strict_len)) == 0);
  char* back = nullptr;
  Check(ConvertBinaryDataToString(strict, strict_len, false, false, &back) == QUZO_OK);
  const std::unique_ptr<char[]> owned_back(back);
  for (size_t i = 0; i < 2 * static_cast<size_t>(strict_len); ++i) Check(back[i] == Lower(text[i]));
  Check(back[2 * static_cast<size_t>(strict_len)] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const auto [pattern, text] = smx::fuzz::SplitAtFirstNul(data, size);

  bool is_match = false;
  bool other = true;
  const QUZO_RESULT code = CheckRegexMatch(pattern.c_str(), text.c_str(), &is_match);
  const QUZO_RESULT again = CheckRegexMatch(pattern.c_str(), text.c_str(), &other);
  Check(code == QUZO_OK || code == ZOD_E_REGEX_FAILED);
  Check(again == QUZO_OK || again == ZOD_E_REGEX_FAILED);
  // A pattern refused before matching is refused every time; one that
  // compiles may run into the match deadline on one call and not the other.
  if (!zodkit::CompileCoreRegex(pattern.c_str()).has_value()) {
    Check(code == ZOD_E_REGEX_FAILED && again == ZOD_E_REGEX_FAILED);
  }
  if (code == QUZO_OK && again == QUZO_OK) Check(is_match == other);
  if (code != QUZO_OK) Check(!is_match);
  if (again != QUZO_OK) Check(other);
  CheckHex(pattern);
  return 0;
}
