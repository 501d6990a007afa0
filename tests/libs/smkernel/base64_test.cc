/*
 * Exercises a Base64 encoder and decoder at three levels, each checked against OpenSSL's RFC 4648
 * encoder. The lowest level is the caller-buffer C functions with their required-length query. The
 * next is the Ex variants, which allocate the result and return QUZO_RESULT codes. The top is the
 * smkernel layer, which writes into an smx::SecretBuffer. The helpers below size every output
 * buffer exactly, so AddressSanitizer reports overruns. WithLineBreaks and WithoutPadding rebuild
 * the layout the encoder should give from the reference text, so each flag is checked without a
 * hand-written expected string.
 */
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/Base64UtilityInternal.h"

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic pseudo-random bytes: the same length and seed always give the same data, so a
// failing case can be reproduced.
Bytes SeededBytes(size_t len, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(len);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Encodes into a heap buffer of exactly the required length, so that
// AddressSanitizer catches any write past it.
std::string Encode(const Bytes& data, unsigned long flags) {
  const int required = Base64EncodeGetRequiredLength(static_cast<int>(data.size()), flags);
  EXPECT_GE(required, 0);
  // A required length of 0 still gets a one-byte allocation, so the output pointer is a real
  // writable address.
  auto buf = std::make_unique<char[]>(required > 0 ? required : 1);
  int len = required;
  // An empty vector's data() may be null, and the encoder refuses null data even for length 0, so
  // an empty input points at this byte instead.
  const uint8_t dummy = 0;
  EXPECT_TRUE(Base64Encode(data.empty() ? &dummy : data.data(), static_cast<int>(data.size()), buf.get(), &len,
                           flags));
  // len goes in as the buffer's capacity and comes back as the number of characters written, which
  // must not exceed what the size query promised.
  EXPECT_LE(len, required);
  return std::string(buf.get(), static_cast<size_t>(len));
}

Bytes Decode(const std::string& text) {
  int len = static_cast<int>(text.size());
  // Decoded output is never longer than its text, so text.size() bytes are enough; the extra byte
  // keeps the allocation non-empty when the text is empty.
  auto buf = std::make_unique<uint8_t[]>(text.size() + 1);
  EXPECT_TRUE(Base64Decode(text.data(), static_cast<int>(text.size()), buf.get(), &len));
  return Bytes(buf.get(), buf.get() + len);
}

// RFC 4648 text from the crypto library, as an independent reference.
std::string ReferenceText(const Bytes& data) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, hence the
  // +1; for 32 bytes that is 44 characters and 45 bytes.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  // The returned count excludes the NUL, so the resize drops it.
  out.resize(static_cast<size_t>(n));
  return out;
}

// The layout the encoder promises: 76-character lines joined by CR LF, and a
// final CR LF when the input is a positive multiple of 57 bytes.
std::string WithLineBreaks(const std::string& text, size_t input_len) {
  std::string out;
  // Splits the one-line text into 76-character lines; 58 bytes give 80 characters, laid out as 76
  // + CR LF + 4 = 82.
  for (size_t i = 0; i < text.size(); i += 76) {
    if (i > 0) out += "\r\n";
    out += text.substr(i, 76);
  }
  // For 114 bytes the 152 characters become 76 + CR LF + 76 = 154, and since 114 is a multiple of
  // 57 a final CR LF makes 156.
  if (input_len > 0 && input_len % 57 == 0) out += "\r\n";
  return out;
}

// Strips every trailing '=', so one encoded byte, four characters with two pads, becomes two
// characters.
std::string WithoutPadding(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

struct RequiredLengthCase {
  int src_len;
  unsigned long flags;
  int expected;
};

class RequiredLengthTest : public ::testing::TestWithParam<RequiredLengthCase> {};

TEST_P(RequiredLengthTest, MatchesTheDocumentedSizes) {
  const auto& c = GetParam();
  EXPECT_EQ(Base64EncodeGetRequiredLength(c.src_len, c.flags), c.expected);
}

// The required length reserves two characters more than the text under flags 0 and 1, and none
// under flag 2. Under flags 0 and 1, 1 byte needs 4 + 2 = 6, 32 bytes need 44 + 2 = 46, and 57
// bytes need 76 + 2 + 2 = 80. Under flag 2 those sizes are 4, 44 and 76. Negative lengths and
// lengths whose text would not fit in an int give -1.
INSTANTIATE_TEST_SUITE_P(Examples, RequiredLengthTest,
                         ::testing::Values(RequiredLengthCase{0, 0, 2}, RequiredLengthCase{0, 1, 2},
                                           RequiredLengthCase{0, 2, 0}, RequiredLengthCase{1, 0, 6},
                                           RequiredLengthCase{1, 1, 6}, RequiredLengthCase{1, 2, 4},
                                           RequiredLengthCase{32, 0, 46}, RequiredLengthCase{32, 1, 46},
                                           RequiredLengthCase{32, 2, 44}, RequiredLengthCase{57, 0, 80},
                                           RequiredLengthCase{57, 1, 80}, RequiredLengthCase{57, 2, 76},
                                           // Refused instead of wrapping round in 32 bits.
                                           RequiredLengthCase{-1, 0, -1}, RequiredLengthCase{INT_MIN, 2, -1},
                                           RequiredLengthCase{INT_MAX, 0, -1},
                                           RequiredLengthCase{INT_MAX, 2, -1}));

struct LayoutCase {
  int src_len;
  int text_len;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The expected text length is checked on its own as well as by comparison, so a layout rule wrong
// in both encoder and helper still fails on the count.
TEST_P(LayoutTest, LinesOf76WithCrLf) {
  const auto& c = GetParam();
  const Bytes data = SeededBytes(static_cast<size_t>(c.src_len), 7);
  const std::string text = Encode(data, ATL_BASE64_FLAG_NONE);
  EXPECT_EQ(static_cast<int>(text.size()), c.text_len);
  EXPECT_EQ(text, WithLineBreaks(ReferenceText(data), data.size()));
  // Without line breaks the encoder output must equal the reference exactly, padding included.
  EXPECT_EQ(Encode(data, ATL_BASE64_FLAG_NOCRLF), ReferenceText(data));
}

INSTANTIATE_TEST_SUITE_P(Examples, LayoutTest,
                         ::testing::Values(LayoutCase{0, 0}, LayoutCase{3, 4}, LayoutCase{32, 44},
                                           LayoutCase{57, 78}, LayoutCase{58, 82}, LayoutCase{60, 82},
                                           LayoutCase{114, 156}));

// Lengths 0 to 300 cover every remainder mod 3 and mod 57 and up to six lines, under each single
// flag and both flags together.
TEST(Base64EncodeTest, EveryLengthAndFlagMatchesTheReference) {
  for (size_t len = 0; len <= 300; ++len) {
    SCOPED_TRACE(len);
    const Bytes data = SeededBytes(len, static_cast<uint32_t>(len));
    const std::string ref = ReferenceText(data);
    EXPECT_EQ(Encode(data, ATL_BASE64_FLAG_NOCRLF), ref);
    EXPECT_EQ(Encode(data, ATL_BASE64_FLAG_NONE), WithLineBreaks(ref, len));
    EXPECT_EQ(Encode(data, ATL_BASE64_FLAG_NOPAD), WithLineBreaks(WithoutPadding(ref), len));
    EXPECT_EQ(Encode(data, ATL_BASE64_FLAG_NOPAD | ATL_BASE64_FLAG_NOCRLF), WithoutPadding(ref));
  }
}

// 0x41 is 'A'; without padding only the two meaningful characters remain.
TEST(Base64EncodeTest, OneByteWithoutPaddingIsTwoCharacters) {
  EXPECT_EQ(Encode(Bytes{0x41}, ATL_BASE64_FLAG_NOPAD), "QQ");
}

// Five refusals in a row: null data, null output, null length, negative length, and a capacity one
// short. After all of them the buffer must still hold only '#', so no refusal writes partial
// output.
TEST(Base64EncodeTest, RefusesBadArgumentsWithoutWriting) {
  const uint8_t data[3] = {1, 2, 3};
  char buf[8];
  std::memset(buf, '#', sizeof(buf));
  int len = sizeof(buf);
  EXPECT_FALSE(Base64Encode(nullptr, 3, buf, &len, 0));
  EXPECT_FALSE(Base64Encode(data, 3, nullptr, &len, 0));
  EXPECT_FALSE(Base64Encode(data, 3, buf, nullptr, 0));
  EXPECT_FALSE(Base64Encode(data, -3, buf, &len, 0));
  // For 3 bytes the query gives 6, so a capacity of 5 is one too few.
  len = Base64EncodeGetRequiredLength(3, 0) - 1;
  EXPECT_FALSE(Base64Encode(data, 3, buf, &len, 0));
  EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(sizeof(buf), '#'));
}

// Two hundred random sizes from 0 to 1999 under flag values 0 to 3; the raw encoder accepts 3,
// unlike Base64EncodeEx, and decoding must undo every layout.
TEST(Base64RoundTripTest, RandomDataUnderEveryFlag) {
  std::mt19937 rng(42);
  for (int i = 0; i < 200; ++i) {
    const Bytes data = SeededBytes(rng() % 2000, rng());
    for (unsigned long flags : {0ul, 1ul, 2ul, 3ul}) {
      EXPECT_EQ(Decode(Encode(data, flags)), data) << "flags " << flags << " size " << data.size();
    }
  }
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::string expected;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// The decoder ignores characters outside the alphabet, padding included. A group of one character
// gives no byte, and three characters give two bytes.
TEST_P(DecodeTest, SkipsNonAlphabetBytes) {
  const auto& c = GetParam();
  const Bytes out = Decode(c.text);
  EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
}

// In the zero-byte cases a zero between characters of a group is skipped, as in "QU\0JD" giving
// "ABC". A zero where a new group would begin ends decoding, so "\0QUJD" gives nothing and the
// second "QUJD" after a zero is never read.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(DecodeCase{"TwoChars", "QQ", "A"}, DecodeCase{"OnePad", "QQ=", "A"},
                      DecodeCase{"TwoPads", "QQ==", "A"}, DecodeCase{"LoneChar", "Q", ""},
                      DecodeCase{"CrLfInside", "QU\r\nJD", "ABC"}, DecodeCase{"Spaces", "Q U J D", "ABC"},
                      DecodeCase{"ZeroStartsGroup", std::string("QUJD\0QUJD", 9), "ABC"},
                      DecodeCase{"ZeroInsideGroup", std::string("QU\0JD", 5), "ABC"},
                      DecodeCase{"ZeroFirst", std::string("\0QUJD", 5), ""},
                      DecodeCase{"HighBytes", "Q\x80U\xffJD", "ABC"}, DecodeCase{"OnlyPadding", "====", ""},
                      DecodeCase{"ThreeChars", "QUI", "AB"}),
    [](const auto& info) { return info.param.name; });

// With a null destination the call fails but reports the needed size, 6 bytes for eight
// characters.
TEST(Base64DecodeTest, SizeQueryAndShortBuffer) {
  const std::string text = "QUJDREVG";  // "ABCDEF"
  int len = 0;
  EXPECT_FALSE(Base64Decode(text.data(), static_cast<int>(text.size()), nullptr, &len));
  EXPECT_EQ(len, 6);

  uint8_t buf[6];
  std::memset(buf, '#', sizeof(buf));
  len = 5;
  // A capacity of 5 also fails and reports 6. The first three-byte group was already written, so a
  // short buffer can hold partial output after a false return.
  EXPECT_FALSE(Base64Decode(text.data(), static_cast<int>(text.size()), buf, &len));
  EXPECT_EQ(len, 6);
  // The first group fits and is written; the second one does not.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "ABC###");
}

// Empty text with a buffer succeeds with length 0. Empty text with a null buffer fails like any
// size query, still reporting 0.
TEST(Base64DecodeTest, EmptyAndNullInputs) {
  uint8_t buf[4];
  int len = 4;
  EXPECT_TRUE(Base64Decode("", 0, buf, &len));
  EXPECT_EQ(len, 0);
  len = 4;
  EXPECT_FALSE(Base64Decode("", 0, nullptr, &len));
  EXPECT_EQ(len, 0);
  len = 4;
  EXPECT_FALSE(Base64Decode(nullptr, 4, buf, &len));
  EXPECT_FALSE(Base64Decode("QUJD", 4, buf, nullptr));
}

// Only the standard alphabet maps to 0 to 63. '=' gives -1, as do the URL-safe '-' and '_', space,
// zero, high bytes and values above 0xFF.
TEST(Base64DecodeTest, CharacterValues) {
  EXPECT_EQ(DecodeBase64Char('A'), 0);
  EXPECT_EQ(DecodeBase64Char('z'), 51);
  EXPECT_EQ(DecodeBase64Char('0'), 52);
  EXPECT_EQ(DecodeBase64Char('+'), 62);
  EXPECT_EQ(DecodeBase64Char('/'), 63);
  for (unsigned int ch : {unsigned{'='}, unsigned{'-'}, unsigned{'_'}, unsigned{' '}, 0u, 0x80u, 0xC1u, 0x141u}) {
    EXPECT_EQ(DecodeBase64Char(ch), -1) << ch;
  }
}

struct EncodeExCase {
  const char* name;
  Bytes data;
  bool null_data;
  int len;  // -1: the data's own length
  unsigned long flags;
  QUZO_RESULT code;
  std::string text;
};

class Base64EncodeExTest : public ::testing::TestWithParam<EncodeExCase> {};

TEST_P(Base64EncodeExTest, CodesAndText) {
  const auto& c = GetParam();
  // A non-null marker that is never dereferenced; seeing it, and the -7 length, unchanged proves a
  // failing call wrote neither output.
  char* const kUntouched = reinterpret_cast<char*>(0x1);
  char* text = kUntouched;
  int len = -7;
  // A len of -1 means the data's own size; -2 and the other negatives pass through as given so
  // that negative lengths can be tested.
  const int src_len = c.len >= 0 || c.len < -1 ? c.len : static_cast<int>(c.data.size());
  // An empty vector's data() may be NULL; the empty cases mean a valid pointer.
  const uint8_t empty = 0;
  // The null_data cases pass a null pointer even though the vector is empty.
  const uint8_t* data = c.null_data ? nullptr : (c.data.empty() ? &empty : c.data.data());
  const QUZO_RESULT code = Base64EncodeEx(data, src_len, &text, &len, c.flags);
  ASSERT_EQ(code, c.code);
  if (code != QUZO_OK) {
    EXPECT_EQ(text, kUntouched);
    EXPECT_EQ(len, -7);
    return;
  }
  // A successful call hands over a heap buffer that the test releases with delete[].
  std::unique_ptr<char[]> owned(text);
  EXPECT_EQ(len, static_cast<int>(c.text.size()));
  EXPECT_EQ(std::string(text), c.text);  // zero-terminated right after the text
}

// Under flags 0 and 1 an empty input gives an empty text, but under flag 2 it fails with the
// encode error. Flag values 3 and 4 are rejected as invalid arguments, not as encode failures. A
// length of INT_MAX fails because its text size cannot be represented.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64EncodeExTest,
    ::testing::Values(EncodeExCase{"EmptyWithLineBreaks", {}, false, -1, 0, QUZO_OK, ""},
                      EncodeExCase{"EmptyWithoutPadding", {}, false, -1, 1, QUZO_OK, ""},
                      EncodeExCase{"EmptyOneLine", {}, false, -1, 2, QUZO_E_BASE64_ENCODE_FAILED, ""},
                      EncodeExCase{"ThreeBytes", {'A', 'B', 'C'}, false, -1, 0, QUZO_OK, "QUJD"},
                      EncodeExCase{"OneByteNoPad", {'A'}, false, -1, 1, QUZO_OK, "QQ"},
                      EncodeExCase{"CombinedFlagsRefused", {'A'}, false, -1, 3, QUZO_E_INVALIDARG, ""},
                      EncodeExCase{"UnknownFlagRefused", {'A'}, false, -1, 4, QUZO_E_INVALIDARG, ""},
                      EncodeExCase{"NullData", {}, true, 3, 0, QUZO_E_BASE64_ENCODE_FAILED, ""},
                      EncodeExCase{"NegativeLength", {'A'}, false, -2, 2, QUZO_E_BASE64_ENCODE_FAILED, ""},
                      EncodeExCase{"TooLongForAnInt", {'A'}, false, INT_MAX, 2, QUZO_E_BASE64_ENCODE_FAILED,
                                   ""}),
    [](const auto& info) { return info.param.name; });

// The text pointer is required, but the length pointer may be null and the text is still produced
// and zero-terminated.
TEST(Base64EncodeExTest, NullOutputsAndOptionalLength) {
  const uint8_t data[] = {'A', 'B', 'C'};
  EXPECT_EQ(Base64EncodeEx(data, 3, nullptr, nullptr, 0), QUZO_E_INVALIDARG);
  char* text = nullptr;
  ASSERT_EQ(Base64EncodeEx(data, 3, &text, nullptr, 0), QUZO_OK);
  std::unique_ptr<char[]> owned(text);
  EXPECT_STREQ(text, "QUJD");
}

// 1000 bytes give 1336 characters, so the line breaks are checked across 18 lines in the
// allocating variant too.
TEST(Base64EncodeExTest, LongInputKeepsLineLayout) {
  const Bytes data = SeededBytes(1000, 3);
  char* text = nullptr;
  int len = 0;
  ASSERT_EQ(Base64EncodeEx(data.data(), static_cast<int>(data.size()), &text, &len, ATL_BASE64_FLAG_NONE),
            QUZO_OK);
  std::unique_ptr<char[]> owned(text);
  EXPECT_EQ(std::string(text, static_cast<size_t>(len)), WithLineBreaks(ReferenceText(data), data.size()));
}

// The allocation is sized by the text, ten bytes here, not by the decoded four, and everything
// past the decoded bytes is zero.
TEST(Base64DecodeExTest, DecodesIntoATextSizedZeroFilledBuffer) {
  const std::string text = "QUJD\r\nRA==";  // "ABCD"
  uint8_t* data = nullptr;
  int len = 0;
  ASSERT_EQ(Base64DecodeEx(text.c_str(), static_cast<int>(text.size()), &data, &len), QUZO_OK);
  std::unique_ptr<uint8_t[]> owned(data);
  ASSERT_EQ(len, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), "ABCD");
  for (size_t i = 4; i < text.size(); ++i) EXPECT_EQ(data[i], 0) << i;
}

// Text made only of padding decodes successfully to zero bytes, yet still allocates a buffer for
// the caller to free.
TEST(Base64DecodeExTest, OnlyPaddingGivesNoBytes) {
  uint8_t* data = nullptr;
  int len = -1;
  ASSERT_EQ(Base64DecodeEx("====", 4, &data, &len), QUZO_OK);
  std::unique_ptr<uint8_t[]> owned(data);
  EXPECT_EQ(len, 0);
}

// Zero and negative lengths and null text give the decode error, and null output pointers give
// invalid-argument. In every case data and len keep their sentinel values. A zero length is
// refused here although Base64Decode accepts it.
TEST(Base64DecodeExTest, RefusedInputsLeaveOutputsAlone) {
  struct Case {
    const char* text;
    int len;
    bool null_outputs;
    QUZO_RESULT code;
  };
  const Case cases[] = {
      {"QUJD", 0, false, QUZO_E_BASE64_DECODE_FAILED},
      {"QUJD", -4, false, QUZO_E_BASE64_DECODE_FAILED},
      {nullptr, 4, false, QUZO_E_BASE64_DECODE_FAILED},
      {"QUJD", 4, true, QUZO_E_INVALIDARG},
  };
  for (const Case& c : cases) {
    uint8_t* const kUntouched = reinterpret_cast<uint8_t*>(0x1);
    uint8_t* data = kUntouched;
    int len = -7;
    EXPECT_EQ(Base64DecodeEx(c.text, c.len, c.null_outputs ? nullptr : &data, c.null_outputs ? nullptr : &len),
              c.code)
        << c.len;
    EXPECT_EQ(data, kUntouched);
    EXPECT_EQ(len, -7);
  }
}

// ---------------------------------------------------------------------------
// The C++ layer: a SecretBuffer of exactly the text or the bytes.

std::string AsText(const smx::SecretBuffer& b) { return std::string(b.data(), b.data() + b.size()); }

// Every length from 0 to 200 (three lines and more) under every flag the
// layer accepts, against the library's encoder; decoding gives the bytes
// back.
TEST(Base64LayerTest, ExactTextAndBytesAgainstTheReference) {
  // Lengths 0 to 200 reach three lines of output. The same SecretBuffer is reused, so each encode
  // must replace its contents rather than append.
  for (size_t len = 0; len <= 200; ++len) {
    SCOPED_TRACE(len);
    const Bytes data = SeededBytes(len, static_cast<uint32_t>(len) + 500);
    const std::string ref = ReferenceText(data);
    smx::SecretBuffer text;
    ASSERT_EQ(smkernel::EncodeBase64(data, ATL_BASE64_FLAG_NONE, &text), QUZO_OK);
    EXPECT_EQ(AsText(text), WithLineBreaks(ref, len));
    ASSERT_EQ(smkernel::EncodeBase64(data, ATL_BASE64_FLAG_NOPAD, &text), QUZO_OK);
    EXPECT_EQ(AsText(text), WithLineBreaks(WithoutPadding(ref), len));
    // An empty input has no one-line text and is refused, as the refusal cases below check.
    if (len == 0) continue;  // empty input has no one-line text: refused below
    ASSERT_EQ(smkernel::EncodeBase64(data, ATL_BASE64_FLAG_NOCRLF, &text), QUZO_OK);
    EXPECT_EQ(AsText(text), ref);
    smx::SecretBuffer back;
    // The decode is fed the one-line reference text, without line breaks.
    ASSERT_EQ(smkernel::DecodeBase64(ref, &back), QUZO_OK);
    EXPECT_TRUE(back.Equals(data));
  }
}

// One case serves both directions: a non-null text selects decoding, and a null one encodes
// input_len 'x' bytes with the given flags.
struct LayerRefusal {
  const char* name;
  const char* text;  // decoded when not NULL; otherwise `input_len` bytes are encoded
  unsigned long flags;
  size_t input_len;
  QUZO_RESULT expected;
};

class Base64LayerRefusalTest : public ::testing::TestWithParam<LayerRefusal> {};

// Refusals leave the output as it was.
TEST_P(Base64LayerRefusalTest, LeavesTheOutputAlone) {
  const LayerRefusal& c = GetParam();
  const uint8_t kept[] = {0xAA, 0xBB};
  // The output starts with two known bytes, so a refusal that cleared or partly wrote the buffer
  // would be caught by Equals.
  smx::SecretBuffer out{std::span<const uint8_t>(kept)};
  if (c.text != nullptr) {
    EXPECT_EQ(smkernel::DecodeBase64(c.text, &out), c.expected);
  } else {
    const Bytes input(c.input_len, 'x');
    EXPECT_EQ(smkernel::EncodeBase64(input, c.flags, &out), c.expected);
  }
  EXPECT_TRUE(out.Equals(kept));
}

// An empty text is a decode failure at this layer, and empty input on one line is an encode
// failure. Both flags together and flag 4 are invalid arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64LayerRefusalTest,
    ::testing::Values(LayerRefusal{"EmptyText", "", 0, 0, QUZO_E_BASE64_DECODE_FAILED},
                      LayerRefusal{"EmptyInputOnOneLine", nullptr, ATL_BASE64_FLAG_NOCRLF, 0,
                                   QUZO_E_BASE64_ENCODE_FAILED},
                      LayerRefusal{"BothFlags", nullptr, ATL_BASE64_FLAG_NOPAD | ATL_BASE64_FLAG_NOCRLF, 1,
                                   QUZO_E_INVALIDARG},
                      LayerRefusal{"UnknownFlag", nullptr, 4, 1, QUZO_E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

// A null SecretBuffer is refused in each direction before any work is done.
TEST(Base64LayerTest, NullOutputIsRefused) {
  const uint8_t one = 'x';
  EXPECT_EQ(smkernel::EncodeBase64({&one, 1}, ATL_BASE64_FLAG_NONE, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(smkernel::DecodeBase64("eA==", nullptr), QUZO_E_INVALIDARG);
}

}  // namespace
