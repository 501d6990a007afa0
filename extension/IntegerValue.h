// The integer-value rule of page messages: how a length, a limit or a
// cipher-type parameter that the page sent, as a number or as decimal text,
// becomes a 32-bit signed integer.
#ifndef EXTENSION_INTEGER_VALUE_H_
#define EXTENSION_INTEGER_VALUE_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vantiro_extension {

// Decimal text: leading white space (space, tab, line feed, vertical tab,
// form feed, carriage return) is skipped, one '+' or '-' is allowed, then
// digits are read up to the first non-digit. No digits gives 0; a value
// beyond the 32-bit range gives INT32_MAX or INT32_MIN.
int32_t IntegerValueOfText(std::string_view text);

// A JSON value: a text by IntegerValueOfText; a number truncated toward zero
// and limited to the 32-bit range; true 1 and false 0; anything else 0.
int32_t IntegerValue(const nlohmann::json& value);

// The entry `key` of the message dictionary `dictionary` by IntegerValue;
// 0 when the entry is missing or `dictionary` is not an object.
int32_t IntegerValueOf(const nlohmann::json& dictionary, std::string_view key);

}  // namespace vantiro_extension

#endif  // EXTENSION_INTEGER_VALUE_H_
