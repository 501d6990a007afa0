/*
 * Checks how IntegerValue turns a JSON value of any kind into an int32, using a table of cases,
 * and that IntegerValueOf gives the same answer when the value sits under a dictionary key. As the
 * table shows, text is read as optional leading white space, at most one sign, then digits up to
 * the first non-digit, clamped to the int32 range. Numbers are truncated toward zero and clamped,
 * booleans give 1 or 0, and null, arrays and objects give 0. A last test covers a key that is
 * absent or a value that is not a dictionary.
 */
#include "extension/IntegerValue.h"

#include <gtest/gtest.h>

#include <string>

namespace vantiro_extension {
namespace {

// One table row: the name becomes the test-name suffix, value is the JSON fed in, and expected is
// the int32 that both functions must return.
struct ValueCase {
  const char* name;
  nlohmann::json value;
  int32_t expected;
};

class IntegerValueTest : public testing::TestWithParam<ValueCase> {};

// Each row is checked through both functions, so they can't drift apart for any kind of JSON
// value.
TEST_P(IntegerValueTest, ConvertsAsTheTableSays) {
  EXPECT_EQ(IntegerValue(GetParam().value), GetParam().expected);
  // The same value as a dictionary entry.
  EXPECT_EQ(IntegerValueOf(nlohmann::json{{"inputLength", GetParam().value}}, "inputLength"),
            GetParam().expected);
}

// On the saturation edges, "2147483648" is one past INT32_MAX and clamps to it. Four hundred nines
// clamp too, so clamping doesn't depend on the digits fitting in any wider integer. 1<<40 and
// 1e300 show that numbers clamp the same way text does.
const ValueCase kValueCases[] = {
    {"LeadingSpaceTrailingLetters", " 42abc", 42},
    {"Negative", "-7", -7},
    {"ExplicitPlus", "+3", 3},
    {"Letters", "abc", 0},
    {"Empty", "", 0},
    {"SignOnly", "-", 0},
    {"TwoSigns", "+-5", 0},
    {"SpaceAfterSign", "- 5", 0},
    {"AllWhiteSpaceKinds", " \t\n\v\f\r12", 12},
    {"StopsAtPoint", "3.9", 3},
    {"LeadingZeros", "00000000000000000000042", 42},
    {"Max", "2147483647", 2147483647},
    {"Min", "-2147483648", INT32_MIN},
    {"OverflowSaturates", "2147483648", INT32_MAX},
    {"UnderflowSaturates", "-2147483649", INT32_MIN},
    {"HugeSaturates", std::string(400, '9'), INT32_MAX},
    {"HugeNegativeSaturates", std::string("-").append(400, '9'), INT32_MIN},
    {"Number", 42, 42},
    {"NegativeNumber", -7, -7},
    {"FloatTruncated", 3.99, 3},
    {"NegativeFloatTruncated", -3.99, -3},
    {"BigNumberSaturates", int64_t{1} << 40, INT32_MAX},
    {"BigNegativeNumberSaturates", -(int64_t{1} << 40), INT32_MIN},
    {"UnsignedSaturates", uint64_t{18446744073709551615u}, INT32_MAX},
    {"BigFloatSaturates", 1e300, INT32_MAX},
    {"True", true, 1},
    {"False", false, 0},
    {"Null", nullptr, 0},
    {"Array", nlohmann::json::array({5}), 0},
    {"Object", nlohmann::json{{"n", 5}}, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, IntegerValueTest, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// Each way of not finding the key gives 0: absent, an empty object, a string or null where the
// dictionary should be. "abc" gives the same 0, so the result alone can't tell these cases apart.
TEST(IntegerValueOfTest, MissingEntryOrNotADictionaryIsZero) {
  EXPECT_EQ(IntegerValueOf(nlohmann::json{{"other", 5}}, "inputLength"), 0);
  EXPECT_EQ(IntegerValueOf(nlohmann::json::object(), "inputLength"), 0);
  EXPECT_EQ(IntegerValueOf(nlohmann::json("5"), "inputLength"), 0);
  EXPECT_EQ(IntegerValueOf(nlohmann::json(), "inputLength"), 0);
}

}  // namespace
}  // namespace vantiro_extension
