/*
 * Turns values the page sent into 32-bit signed integers. IntegerValueOf finds a dictionary entry
 * and passes it to IntegerValue, which picks a rule by JSON type and sends text on to
 * IntegerValueOfText. Every path clamps to the int32_t range instead of wrapping, and anything it
 * can't read becomes 0.
 */
#include "extension/IntegerValue.h"

#include <cmath>
#include <limits>
#include <string>

namespace vantiro_extension {
namespace {

// Held as int64_t so that kMax + 1, and comparisons against 64-bit values, never overflow 32 bits.
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

// These are the six characters isspace accepts in the C locale, tested directly so that the
// current locale has no effect.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int32_t IntegerValueOfText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude, stopping its growth just past the 32-bit range
  // so that any number of further digits can't overflow.
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // The cap is kMax + 1 rather than kMax so that "-2147483648" stays exact and negates to kMin.
    // For example, "99999999999" stops at 2147483648, which is then clamped to 2147483647.
    if (magnitude > kMax + 1) {
      magnitude = kMax + 1;
    }
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > kMax) return static_cast<int32_t>(kMax);
  if (value < kMin) return static_cast<int32_t>(kMin);
  return static_cast<int32_t>(value);
}

int32_t IntegerValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return IntegerValueOfText(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer: {
      const int64_t n = value.get<int64_t>();
      // For example, 5000000000 gives 2147483647 and -5000000000 gives -2147483648.
      return static_cast<int32_t>(n > kMax ? kMax : (n < kMin ? kMin : n));
    }
    case nlohmann::json::value_t::number_unsigned: {
      const uint64_t n = value.get<uint64_t>();
      // An unsigned number can only leave the range upward, so only the top bound is checked.
      return static_cast<int32_t>(n > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(n));
    }
    case nlohmann::json::value_t::number_float: {
      // Truncating first makes 2.9 give 2 and -2.9 give -2. Infinities are caught by the clamps
      // below, and NaN passes through trunc unchanged, so it is tested separately.
      const double d = std::trunc(value.get<double>());
      if (std::isnan(d)) return 0;
      // The >= and <= tests keep the cast below in range, because casting an out-of-range double
      // to int32_t is undefined behaviour.
      if (d >= static_cast<double>(kMax)) return static_cast<int32_t>(kMax);
      if (d <= static_cast<double>(kMin)) return static_cast<int32_t>(kMin);
      return static_cast<int32_t>(d);
    }
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    default:
      return 0;
  }
}

int32_t IntegerValueOf(const nlohmann::json& dictionary, std::string_view key) {
  if (!dictionary.is_object()) {
    return 0;
  }
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? 0 : IntegerValue(*it);
}

}  // namespace vantiro_extension
