/*
 * Checks VectorFile against the sample file in the tests' support folder, and checks that the hex
 * helpers round-trip and reject bad input.
 */
#include "tests/support/vector_file.h"

#include <gtest/gtest.h>

namespace smx::test {
namespace {

TEST(VectorFileTest, ReadsHexQuotedAndSections) {
  VectorFile file("support/vectors/sample.txt");
  // All three blocks are loaded, but ForEach below sees only the two in the Hex section.
  ASSERT_EQ(file.blocks().size(), 3u);
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> values;
  file.ForEach(
      {"Name", "Value"}, {"Extra"},
      [&](const Vector& v) {
        names.push_back(v.Text("Name"));
        values.push_back(v.Bytes("Value"));
        if (v.Has("Extra")) {
          EXPECT_EQ(v.Number("Extra"), 7);
        }
      },
      "Hex");
  EXPECT_EQ(names, (std::vector<std::string>{"first", "quoted \"x\" A"}));
  EXPECT_EQ(values, (std::vector<std::vector<uint8_t>>{{0x00, 0x01, 0xfe, 0xff}, {'a', 'b'}}));
  EXPECT_EQ(file.blocks()[2].section(), "Other");
  // The Other block is read straight from blocks(), outside ForEach, so no key checks apply to it.
  EXPECT_TRUE(file.blocks()[2].Bytes("Value").empty());
}

TEST(VectorFileTest, HexHelpersRoundTrip) {
  EXPECT_EQ(FromHex("0aFF 10"), (std::vector<uint8_t>{0x0a, 0xff, 0x10}));
  EXPECT_EQ(ToHex(FromHex("00abcdef")), "00abcdef");
  // Three digits leave half a byte and throw, as a non-hex character does.
  EXPECT_THROW(FromHex("abc"), std::invalid_argument);
  EXPECT_THROW(FromHex("zz"), std::invalid_argument);
}

}  // namespace
}  // namespace smx::test
