#include "ZODKit/Src/WeakPasswordCheck.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// Builds a row from a literal; the length field is the literal's length.
template <size_t N>
consteval _COMMONLINEDATA Line(const char (&s)[N]) {
  static_assert(N - 1 < kCommonLineTextSize, "row text does not fit with its zero padding");
  _COMMONLINEDATA line{};
  for (size_t i = 0; i + 1 < N; ++i) line.text[i] = s[i];
  line.text_len = N - 1;
  return line;
}

}  // namespace

// clang-format off
constexpr _COMMONLINEDATA Dictionary[kDictionaryRows] = {
    // Digits only: all ten digits, pi, two keypad walks, repeated groups.
    Line("1234567890"), Line("31415926"), Line("147258369"), Line("159357"),
    Line("123123"), Line("12341234"), Line("121212"), Line("112233"), Line("111222"),
    // Letters only: accounts and roles (some in capitals only), common
    // nouns, a declaration of love, pinyin phrases.
    Line("password"), Line("PASSWORD"), Line("passwd"), Line("admin"), Line("ADMIN"),
    Line("root"), Line("guest"), Line("login"), Line("user"), Line("test"),
    Line("master"), Line("manager"), Line("monkey"), Line("dragon"), Line("sunshine"),
    Line("football"), Line("iloveyou"), Line("woaini"), Line("wodemima"), Line("zhongguo"),
    // Mixed: letters around an ascending digit run, pi with its point, a
    // pinyin phrase in capitals with a number, an account with a number,
    // short product-like codes.
    Line("a123456"), Line("aa123456"), Line("123456a"), Line("123456aa"),
    Line("3.1415926"), Line("WOAINI1314"), Line("admin123"),
    Line("a1b2c3"), Line("1q2w3e4r"), Line("win2008"), Line("xp2003"), Line("mp3mp4"), Line("ipad2"),
};

constexpr _KEYBOARDDATA KeyBoard = {{
    {Line("`1234567890-= "), Line(" qwertyuiop[]\\"), Line(" asdfghjkl;'  "), Line(" zxcvbnm,./   ")},
    {Line("~!@#$%^&*()_+ "), Line(" QWERTYUIOP{}|"), Line(" ASDFGHJKL:\"  "), Line(" ZXCVBNM<>?   ")},
}};

constexpr _COMMONLINEDATA Alphabet[kAlphabetRows] = {
    Line("abcdefghijklmnopqrstuvwxyz"),
    Line("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
    Line("0123456789"),
};
// clang-format on

namespace {

constexpr bool KeyboardRowsAre14Wide() {
  for (const auto& layer : KeyBoard.rows) {
    for (const auto& row : layer) {
      if (row.text_len != 14) return false;
    }
  }
  return true;
}
static_assert(KeyboardRowsAre14Wide(), "every keyboard row is 14 characters, keys padded with spaces");
static_assert(Alphabet[0].text_len == 26 && Alphabet[1].text_len == 26 && Alphabet[2].text_len == 10);

// Lengths cross the core as signed 32-bit numbers; a larger unsigned length is
// a negative one converted, and no buffer of the core is that long.
constexpr unsigned kMaxCheckedLen = INT32_MAX;

// The keyboard walk moves right only from columns below 13 and down only
// from rows below 3.
constexpr unsigned kKeyboardLastColumn = 13;
constexpr unsigned kKeyboardLastRow = kKeyboardRows - 1;

// A row's usable length: its length field, but never past the text field.
unsigned UsableLen(const _COMMONLINEDATA& line) {
  return static_cast<unsigned>(std::min<size_t>(line.text_len, kCommonLineTextSize));
}

// Column of the first occurrence of `c` in the row's text field (zero
// padding included), if any.
std::optional<unsigned> FindInLine(const _COMMONLINEDATA& line, uint8_t c) {
  for (unsigned col = 0; col < kCommonLineTextSize; ++col) {
    if (static_cast<uint8_t>(line.text[col]) == c) return col;
  }
  return std::nullopt;
}

uint8_t KeyIn(const _COMMONLINEDATA& line, unsigned column) {
  return static_cast<uint8_t>(line.text[column]);
}

struct Position {
  unsigned layer = 0;
  unsigned row = 0;
  unsigned column = 0;
};

// The relation fixed by a password's second byte.
enum class Relation { kRepeat, kHorizontal, kVertical };

class AlphabetGrid {
 public:
  static constexpr bool kHasVertical = false;

  explicit AlphabetGrid(const _COMMONLINEDATA* rows) : rows_(rows) {}

  std::optional<Position> Find(uint8_t c) const {
    Position p;
    if (GetPositionInAlphabet(static_cast<char>(c), rows_, &p.row, &p.column) != 0) return std::nullopt;
    return p;
  }
  uint8_t KeyAt(const Position& p) const { return KeyIn(rows_[p.row], p.column); }
  // A run stays inside its row: no wrap from z to a or from 9 to 0.
  bool HasRight(const Position& p) const { return p.column + 2 <= UsableLen(rows_[p.row]); }
  bool HasDown(const Position&) const { return false; }
  bool HasUp(const Position&) const { return false; }

 private:
  const _COMMONLINEDATA* rows_;
};

class KeyboardGrid {
 public:
  static constexpr bool kHasVertical = true;

  explicit KeyboardGrid(const _KEYBOARDDATA* keyboard) : keyboard_(keyboard) {}

  std::optional<Position> Find(uint8_t c) const {
    Position p;
    if (GetPositionInKeyBoard(static_cast<char>(c), keyboard_, &p.layer, &p.row, &p.column) != 0) {
      return std::nullopt;
    }
    return p;
  }
  uint8_t KeyAt(const Position& p) const { return KeyIn(keyboard_->rows[p.layer][p.row], p.column); }
  bool HasRight(const Position& p) const { return p.column < kKeyboardLastColumn; }
  bool HasDown(const Position& p) const { return p.row < kKeyboardLastRow; }
  bool HasUp(const Position& p) const { return p.row != 0; }

 private:
  const _KEYBOARDDATA* keyboard_;
};

// The position next to `from` that holds `b` by `relation`, if any. A
// horizontal step tries right before left and a vertical one down before up,
// so a walk may turn at any byte.
template <typename Grid>
std::optional<Position> Step(const Grid& grid, Relation relation, const Position& from, uint8_t b) {
  Position to = from;
  switch (relation) {
    case Relation::kRepeat:
      if (grid.KeyAt(from) == b) return to;
      break;
    case Relation::kHorizontal:
      if (grid.HasRight(from)) {
        to.column = from.column + 1;
        if (grid.KeyAt(to) == b) return to;
      }
      if (from.column != 0) {
        to.column = from.column - 1;
        if (grid.KeyAt(to) == b) return to;
      }
      break;
    case Relation::kVertical:
      if (grid.HasDown(from)) {
        to.row = from.row + 1;
        if (grid.KeyAt(to) == b) return to;
      }
      if (grid.HasUp(from)) {
        to.row = from.row - 1;
        if (grid.KeyAt(to) == b) return to;
      }
      break;
  }
  return std::nullopt;
}

// The walk shared by the alphabet and the keyboard check. The second byte
// fixes one relation for the whole password; the password is cut into
// segments, each an anchor followed by bytes that continue it by that
// relation. Weak when every segment but the last has at least two bytes.
template <typename Grid>
int Walk(const Grid& grid, const uint8_t* bytes, size_t len) {
  if (len == 0) return 1;
  std::optional<Position> pos = grid.Find(bytes[0]);
  if (!pos) return -1;
  if (len == 1) return 1;

  Relation relation = Relation::kRepeat;
  std::optional<Position> next;
  for (Relation candidate : {Relation::kRepeat, Relation::kHorizontal, Relation::kVertical}) {
    if (candidate == Relation::kVertical && !Grid::kHasVertical) break;
    next = Step(grid, candidate, *pos, bytes[1]);
    if (next) {
      relation = candidate;
      break;
    }
  }
  if (!next) return 0;
  pos = next;
  size_t segment_len = 2;

  for (size_t i = 2; i < len; ++i) {
    next = Step(grid, relation, *pos, bytes[i]);
    if (next) {
      pos = next;
      ++segment_len;
      continue;
    }
    if (segment_len < 2) return 0;
    pos = grid.Find(bytes[i]);
    if (!pos) return -1;
    segment_len = 1;
  }
  // A trailing lone anchor does not make the password strong.
  return 1;
}

const uint8_t* AsBytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

}  // namespace

int GetPositionInKeyBoard(char c, const _KEYBOARDDATA* keyboard, unsigned* layer, unsigned* row,
                          unsigned* column) {
  if (keyboard == nullptr || layer == nullptr || row == nullptr || column == nullptr) return -1;
  const uint8_t b = static_cast<uint8_t>(c);
  for (unsigned r = 0; r < kKeyboardRows; ++r) {
    for (unsigned l = 0; l < kKeyboardLayers; ++l) {
      const _COMMONLINEDATA& line = keyboard->rows[l][r];
      const std::optional<unsigned> col = FindInLine(line, b);
      if (!col) continue;
      // The first row holding c decides, even when c sits in its padding.
      if (*col >= UsableLen(line)) return -1;
      *layer = l;
      *row = r;
      *column = *col;
      return 0;
    }
  }
  return -1;
}

int GetPositionInAlphabet(char c, const _COMMONLINEDATA* alphabet, unsigned* row, unsigned* column) {
  if (alphabet == nullptr || row == nullptr || column == nullptr) return -1;
  const uint8_t b = static_cast<uint8_t>(c);
  for (unsigned r = 0; r < kAlphabetRows; ++r) {
    const std::optional<unsigned> col = FindInLine(alphabet[r], b);
    if (!col) continue;
    if (*col >= UsableLen(alphabet[r])) return -1;
    *row = r;
    *column = *col;
    return 0;
  }
  return -1;
}

int CheckPasswithDictionary(const char* password, unsigned len, const _COMMONLINEDATA* rows,
                            unsigned num_rows) {
  if (password == nullptr) return -1;
  if (rows == nullptr) return 0;
  for (unsigned i = 0; i < num_rows; ++i) {
    // The length test comes first, so no more than len bytes of the password
    // and no byte past the row's text field are ever read.
    if (rows[i].text_len != len || len > kCommonLineTextSize) continue;
    if (CRYPTO_memcmp(rows[i].text, password, len) == 0) return 1;
  }
  return 0;
}

int CheckPasswithAlphabet(const char* password, unsigned len, const _COMMONLINEDATA* alphabet) {
  if (password == nullptr || alphabet == nullptr || len > kMaxCheckedLen) return -1;
  return Walk(AlphabetGrid(alphabet), AsBytes(password), len);
}

int CheckPasswithKeyBoard(const char* password, unsigned len, const _KEYBOARDDATA* keyboard) {
  if (password == nullptr || keyboard == nullptr || len > kMaxCheckedLen) return -1;
  return Walk(KeyboardGrid(keyboard), AsBytes(password), len);
}

int PassStrengthCheck(const char* password, unsigned len) {
  if (password == nullptr || len > kMaxCheckedLen) return -1;
  if (CheckPasswithDictionary(password, len, Dictionary, kDictionaryRows) == 1) return 1;
  if (CheckPasswithAlphabet(password, len, Alphabet) == 1) return 1;
  return CheckPasswithKeyBoard(password, len, &KeyBoard);
}
