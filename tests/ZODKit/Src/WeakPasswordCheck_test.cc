#include "ZODKit/Src/WeakPasswordCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// The bytes of `s` in a heap block of exactly their size, without a
// terminator, so AddressSanitizer reports any read past the given length.
class ExactBytes {
 public:
  explicit ExactBytes(std::string_view s) : len_(s.size()), data_(new char[s.size()]) {
    if (!s.empty()) std::memcpy(data_.get(), s.data(), s.size());
  }
  const char* data() const { return data_.get(); }
  unsigned len() const { return static_cast<unsigned>(len_); }

 private:
  size_t len_;
  std::unique_ptr<char[]> data_;
};

std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E) {
      out += c;
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// ASCII classes as explicit ranges.
bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
bool IsLetter(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool IsPrintable(unsigned char b) { return b >= 0x20 && b <= 0x7E; }

// Each case gives the verdict of every stage and of the whole check, so a
// password that is weak "by the keyboard" is shown to be so, not merely
// weak by some stage.
struct VerdictCase {
  std::string_view password;
  int dictionary;
  int alphabet;
  int keyboard;
  int verdict;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << '"' << Printable(c.password) << '"'; }

class VerdictTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, EachStageAndTheWhole) {
  const VerdictCase& c = GetParam();
  const ExactBytes pw(c.password);
  EXPECT_EQ(CheckPasswithDictionary(pw.data(), pw.len(), Dictionary, kDictionaryRows), c.dictionary);
  EXPECT_EQ(CheckPasswithAlphabet(pw.data(), pw.len(), Alphabet), c.alphabet);
  EXPECT_EQ(CheckPasswithKeyBoard(pw.data(), pw.len(), &KeyBoard), c.keyboard);
  EXPECT_EQ(PassStrengthCheck(pw.data(), pw.len()), c.verdict);
}

const VerdictCase kWeak[] = {
    // Runs and repeats along the alphabet and digit rows; the run may turn.
    {"abcdef", 0, 1, 0, 1},
    {"654321", 0, 1, 1, 1},
    {"ZYX", 0, 1, 0, 1},
    {"aaaa", 0, 1, 1, 1},
    {"abc123", 0, 1, 0, 1},  // two runs of three
    {"aba", 0, 1, 0, 1},
    {"ab1", 0, 1, 0, 1},  // a trailing lone anchor
    // Keyboard walks: horizontal, vertical down and up, shifted layer.
    {"qwerty", 0, 0, 1, 1},
    {"1qaz", 0, 0, 1, 1},
    {"zaq1", 0, 0, 1, 1},
    {"qaq", 0, 0, 1, 1},
    {"!QAZ", 0, -1, 1, 1},
    {"qwe5", 0, 0, 1, 1},  // a trailing lone anchor
    {"qwQW", 0, 0, 1, 1},  // a new segment may start in the other layer
    // The space is the key right of = in plain row 0.
    {"= ", 0, -1, 1, 1},
    {" =", 0, -1, 1, 1},
    // The alphabet rows do not wrap, but the keyboard still sees a walk.
    {"za", 0, 0, 1, 1},
    {"09", 0, 0, 1, 1},
    // Nothing to judge: every walk over no bytes succeeds.
    {"", 0, 1, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Weak, VerdictTest, testing::ValuesIn(kWeak));

const VerdictCase kNotWeak[] = {
    // Repeat is fixed by a, a; then b, c is a one-byte segment.
    {"aabc", 0, 0, 0, 0},
    {"qwe59", 0, 0, 0, 0},
    {"1Q", 0, 0, 0, 0},  // Q is in the other layer
    {"qQ", 0, 0, 0, 0},
    {"Za", 0, 0, 0, 0},
    {"abdf", 0, 0, 0, 0},  // a lone anchor in the middle
    {"a1b", 0, 0, 0, 0},
    {" 1", 0, -1, 0, 0},  // nothing right of the space in row 0
    // Walks stop at the ends of the rows: the padding past a row's last key
    // (a zero byte) is not a neighbour, nor is the row below the bottom row.
    {"z\0"sv, 0, 0, 0, 0},
    {" \0"sv, 0, -1, 0, 0},
    {"z!", 0, 0, 0, 0},
    // A byte outside the tables as the second byte only fails to fix a
    // relation; as a later anchor it makes the alphabet walk undecidable.
    {"a\x80", 0, 0, 0, 0},
    {"abc\x80", 0, -1, 0, 0},
    {"ab\0cd"sv, 0, -1, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(NotWeak, VerdictTest, testing::ValuesIn(kNotWeak));

const VerdictCase kNotDecidable[] = {
    {"\x80qwe", 0, -1, -1, -1}, {"\xc3\xa9", 0, -1, -1, -1},  // one non-ASCII character in UTF-8
    {"\xff", 0, -1, -1, -1},    {"\t", 0, -1, -1, -1},
    {"\0"sv, 0, -1, -1, -1},    {"\0ab"sv, 0, -1, -1, -1},  // the zero byte is never found in a row's padding
};
INSTANTIATE_TEST_SUITE_P(NotDecidable, VerdictTest, testing::ValuesIn(kNotDecidable));

// Dictionary hits of every kind, and misses by capitalisation, by one more
// character and by one fewer. Each miss is chosen so that no walk finds it
// weak either.
struct DictionaryCase {
  std::string_view password;
  int verdict;
};

void PrintTo(const DictionaryCase& c, std::ostream* os) { *os << '"' << Printable(c.password) << '"'; }

class DictionaryTest : public testing::TestWithParam<DictionaryCase> {};

TEST_P(DictionaryTest, WholeCaseSensitiveMatch) {
  const DictionaryCase& c = GetParam();
  const ExactBytes pw(c.password);
  EXPECT_EQ(CheckPasswithDictionary(pw.data(), pw.len(), Dictionary, kDictionaryRows), c.verdict);
  EXPECT_EQ(PassStrengthCheck(pw.data(), pw.len()), c.verdict);
}

const DictionaryCase kDictionaryCases[] = {
    // Digits only.
    {"31415926", 1},
    {"314159265", 0},
    {"3141592", 0},
    // Letters only, lower case and capitals.
    {"password", 1},
    {"Password", 0},
    {"passwordx", 0},
    {"passwor", 0},
    {"PASSWORD", 1},
    {"PASSWORd", 0},
    {"iloveyou", 1},
    {"ILoveYou", 0},
    {"woaini", 1},
    {"woaini1", 0},
    // Mixed.
    {"admin123", 1},
    {"Admin123", 0},
    {"admin1234", 0},
    {"3.1415926", 1},
    {"3.14159265", 0},
    {"WOAINI1314", 1},
    {"woaini1314", 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, DictionaryTest, testing::ValuesIn(kDictionaryCases));

TEST(DictionaryTest, JudgesOnlyTheGivenLength) {
  // The first five bytes of "admin123" are the row "admin"; all eight of
  // "passwordx" minus one are the row "password".
  EXPECT_EQ(PassStrengthCheck("admin123", 5), 1);
  EXPECT_EQ(CheckPasswithDictionary("passwordx", 8, Dictionary, kDictionaryRows), 1);
  EXPECT_EQ(CheckPasswithDictionary("passwordx", 9, Dictionary, kDictionaryRows), 0);
}

TEST(DictionaryTest, EveryRowIsWeak) {
  for (const _COMMONLINEDATA& row : Dictionary) {
    const ExactBytes pw(std::string_view(row.text, strnlen(row.text, kCommonLineTextSize)));
    EXPECT_EQ(PassStrengthCheck(pw.data(), pw.len()), 1) << row.text;
  }
}

// The dictionary's own shape: 42 rows of 4 to 10 characters, zero-padded,
// length fields equal to the text lengths, no duplicates, and 9 digit-only,
// 20 letter-only and 13 mixed rows.
TEST(DictionaryTest, TableShape) {
  ASSERT_EQ(std::size(Dictionary), 42u);
  int digits_only = 0, letters_only = 0, mixed = 0;
  std::set<std::string> seen;
  for (const _COMMONLINEDATA& row : Dictionary) {
    const size_t len = strnlen(row.text, kCommonLineTextSize);
    SCOPED_TRACE(std::string(row.text, len));
    EXPECT_EQ(row.text_len, len);
    EXPECT_GE(len, 4u);
    EXPECT_LE(len, 10u);
    for (size_t i = len; i < kCommonLineTextSize; ++i) EXPECT_EQ(row.text[i], '\0') << "padding at " << i;
    EXPECT_TRUE(seen.insert(std::string(row.text, len)).second) << "duplicate row";
    bool all_digits = true, all_letters = true;
    for (size_t i = 0; i < len; ++i) {
      const unsigned char b = static_cast<unsigned char>(row.text[i]);
      EXPECT_TRUE(IsPrintable(b) && b != ' ');
      all_digits = all_digits && IsDigit(b);
      all_letters = all_letters && IsLetter(b);
    }
    digits_only += all_digits;
    letters_only += all_letters;
    mixed += !all_digits && !all_letters;
  }
  EXPECT_EQ(digits_only, 9);
  EXPECT_EQ(letters_only, 20);
  EXPECT_EQ(mixed, 13);
}

// The keyboard rows as described for the US layout: the keys of each row and
// the column of its first key; the rest of the 14 columns are spaces.
struct KeyboardRow {
  unsigned layer;
  unsigned row;
  unsigned first_column;
  const char* keys;
};

const KeyboardRow kKeyboardRows[] = {
    {0, 0, 0, "`1234567890-="}, {0, 1, 1, "qwertyuiop[]\\"}, {0, 2, 1, "asdfghjkl;'"},
    {0, 3, 1, "zxcvbnm,./"},    {1, 0, 0, "~!@#$%^&*()_+"},  {1, 1, 1, "QWERTYUIOP{}|"},
    {1, 2, 1, "ASDFGHJKL:\""},  {1, 3, 1, "ZXCVBNM<>?"},
};

TEST(KeyboardTest, RowsAndPositions) {
  for (const KeyboardRow& r : kKeyboardRows) {
    SCOPED_TRACE(r.keys);
    const _COMMONLINEDATA& line = KeyBoard.rows[r.layer][r.row];
    EXPECT_EQ(line.text_len, 14u);
    const size_t num_keys = std::strlen(r.keys);
    for (unsigned col = 0; col < kCommonLineTextSize; ++col) {
      char expected = col < 14 ? ' ' : '\0';
      if (col >= r.first_column && col < r.first_column + num_keys) expected = r.keys[col - r.first_column];
      EXPECT_EQ(line.text[col], expected) << "column " << col;
    }
    for (size_t i = 0; i < num_keys; ++i) {
      unsigned layer = 99, row = 99, column = 99;
      ASSERT_EQ(GetPositionInKeyBoard(r.keys[i], &KeyBoard, &layer, &row, &column), 0) << r.keys[i];
      EXPECT_EQ(layer, r.layer) << r.keys[i];
      EXPECT_EQ(row, r.row) << r.keys[i];
      EXPECT_EQ(column, r.first_column + i) << r.keys[i];
    }
  }
  // The space is found first in plain row 0, column 13.
  unsigned layer = 99, row = 99, column = 99;
  ASSERT_EQ(GetPositionInKeyBoard(' ', &KeyBoard, &layer, &row, &column), 0);
  EXPECT_EQ(layer, 0u);
  EXPECT_EQ(row, 0u);
  EXPECT_EQ(column, 13u);
}

TEST(AlphabetTest, RowsAndPositions) {
  const char* const kRows[] = {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789"};
  for (unsigned r = 0; r < kAlphabetRows; ++r) {
    const size_t len = std::strlen(kRows[r]);
    EXPECT_EQ(Alphabet[r].text_len, len);
    EXPECT_EQ(std::memcmp(Alphabet[r].text, kRows[r], len + 1), 0) << kRows[r];
    for (size_t i = 0; i < len; ++i) {
      unsigned row = 99, column = 99;
      ASSERT_EQ(GetPositionInAlphabet(kRows[r][i], Alphabet, &row, &column), 0) << kRows[r][i];
      EXPECT_EQ(row, r);
      EXPECT_EQ(column, i);
    }
  }
}

// Every byte value, negative chars included: the keyboard holds exactly the
// printable ASCII bytes, the alphabet exactly the letters and digits, and a
// one-byte password is weak exactly when it is printable.
TEST(ByteClassTest, EveryByteValue) {
  for (int v = 0; v < 256; ++v) {
    const unsigned char b = static_cast<unsigned char>(v);
    const char c = static_cast<char>(b);
    SCOPED_TRACE(v);
    unsigned layer = 99, row = 99, column = 99;
    EXPECT_EQ(GetPositionInKeyBoard(c, &KeyBoard, &layer, &row, &column), IsPrintable(b) ? 0 : -1);
    EXPECT_EQ(GetPositionInAlphabet(c, Alphabet, &row, &column), IsDigit(b) || IsLetter(b) ? 0 : -1);
    const ExactBytes pw(std::string_view(&c, 1));
    EXPECT_EQ(PassStrengthCheck(pw.data(), pw.len()), IsPrintable(b) ? 1 : -1);
  }
}

TEST(BadInputTest, NullArguments) {
  EXPECT_EQ(PassStrengthCheck(nullptr, 0), -1);
  EXPECT_EQ(PassStrengthCheck(nullptr, 6), -1);
  EXPECT_EQ(CheckPasswithDictionary(nullptr, 4, Dictionary, kDictionaryRows), -1);
  EXPECT_EQ(CheckPasswithDictionary("test", 4, nullptr, kDictionaryRows), 0);
  EXPECT_EQ(CheckPasswithDictionary("test", 4, Dictionary, 0), 0);
  EXPECT_EQ(CheckPasswithAlphabet(nullptr, 3, Alphabet), -1);
  EXPECT_EQ(CheckPasswithAlphabet("abc", 3, nullptr), -1);
  EXPECT_EQ(CheckPasswithKeyBoard(nullptr, 3, &KeyBoard), -1);
  EXPECT_EQ(CheckPasswithKeyBoard("qwe", 3, nullptr), -1);

  unsigned layer = 99, row = 99, column = 99;
  EXPECT_EQ(GetPositionInKeyBoard('q', nullptr, &layer, &row, &column), -1);
  EXPECT_EQ(GetPositionInKeyBoard('q', &KeyBoard, nullptr, &row, &column), -1);
  EXPECT_EQ(GetPositionInKeyBoard('q', &KeyBoard, &layer, nullptr, &column), -1);
  EXPECT_EQ(GetPositionInKeyBoard('q', &KeyBoard, &layer, &row, nullptr), -1);
  EXPECT_EQ(GetPositionInAlphabet('q', nullptr, &row, &column), -1);
  EXPECT_EQ(GetPositionInAlphabet('q', Alphabet, nullptr, &column), -1);
  EXPECT_EQ(GetPositionInAlphabet('q', Alphabet, &row, nullptr), -1);
  // Nothing is written on failure.
  EXPECT_EQ(GetPositionInKeyBoard('\x80', &KeyBoard, &layer, &row, &column), -1);
  EXPECT_EQ(GetPositionInAlphabet('!', Alphabet, &row, &column), -1);
  EXPECT_EQ(layer, 99u);
  EXPECT_EQ(row, 99u);
  EXPECT_EQ(column, 99u);
}

// A negative signed length converted to unsigned, or any length past the
// signed 32-bit range, is refused before a byte is read: the buffer here is
// four bytes, and AddressSanitizer would report a read past it.
TEST(BadInputTest, LengthsPastTheSignedRange) {
  const ExactBytes pw("aaaa");
  for (unsigned len : {0x80000000u, 0xFFFFFFFFu, static_cast<unsigned>(-6)}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(PassStrengthCheck(pw.data(), len), -1);
    EXPECT_EQ(CheckPasswithAlphabet(pw.data(), len, Alphabet), -1);
    EXPECT_EQ(CheckPasswithKeyBoard(pw.data(), len, &KeyBoard), -1);
    EXPECT_EQ(CheckPasswithDictionary(pw.data(), len, Dictionary, kDictionaryRows), 0);
  }
}

// A caller's table with a length field past the text field is read no
// further than the field.
TEST(BadInputTest, RowLengthPastTheTextField) {
  _COMMONLINEDATA rows[1] = {};
  std::memset(rows[0].text, 'a', kCommonLineTextSize);
  rows[0].text_len = 40;
  const ExactBytes pw(std::string(40, 'a'));
  EXPECT_EQ(CheckPasswithDictionary(pw.data(), pw.len(), rows, 1), 0);
}

}  // namespace
