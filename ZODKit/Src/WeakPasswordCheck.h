// Weak-password check of the secure input core.
//
// A password is weak when a fixed dictionary lists it, or when it is made of
// walks along the alphabet and digit rows, or of walks over a US keyboard.
// The check keeps no state and makes no copy of the password: it reads the
// caller's bytes in place.
//
// Verdicts are signed 32-bit: 1 weak, 0 not weak, -1 not decidable (a byte
// that no table holds stands where a walk needs an anchor, or bad input).
// Bytes are judged one by one as unsigned values; nothing here depends on the
// locale, and bytes 0x80 and above are found in no table.
#ifndef ZODKIT_SRC_WEAK_PASSWORD_CHECK_H_
#define ZODKIT_SRC_WEAK_PASSWORD_CHECK_H_

#include <cstddef>
#include <cstdint>

// Size of the text field of a table row.
inline constexpr size_t kCommonLineTextSize = 32;

// One table row: text zero-padded to 32 characters, then its length.
// In every table below text_len equals the text's length.
struct _COMMONLINEDATA {
  char text[kCommonLineTextSize];
  uint32_t text_len;
};

inline constexpr unsigned kKeyboardLayers = 2;  // 0 plain, 1 shifted
inline constexpr unsigned kKeyboardRows = 4;
inline constexpr unsigned kAlphabetRows = 3;
inline constexpr unsigned kDictionaryRows = 42;

// A US keyboard: rows[layer][row], every row 14 characters, its keys padded
// with spaces; rows 1 to 3 begin with a space. Columns count from 0 at the
// row's first character.
struct _KEYBOARDDATA {
  _COMMONLINEDATA rows[kKeyboardLayers][kKeyboardRows];
};

// Common weak passwords, matched whole and case-sensitively: 9 digits only,
// 20 letters only, 13 mixed; 4 to 10 characters each.
extern const _COMMONLINEDATA Dictionary[kDictionaryRows];
// The plain and shifted layers of the US keyboard.
extern const _KEYBOARDDATA KeyBoard;
// a to z, A to Z, 0 to 9, each in order.
extern const _COMMONLINEDATA Alphabet[kAlphabetRows];

// Verdict on the `len` bytes at `password`: 1 when the dictionary lists them,
// else 1 when the alphabet walk says 1, else the keyboard walk's verdict.
// NULL gives -1. A len above INT32_MAX (a negative length converted) gives -1
// without reading the password. An empty password (len 0) is weak.
int PassStrengthCheck(const char* password, unsigned len);

// 1 when one of the first `num_rows` rows equals the `len` bytes at
// `password` (same length, same bytes, case-sensitive), else 0. NULL
// password gives -1; NULL rows or num_rows 0 give 0.
int CheckPasswithDictionary(const char* password, unsigned len, const _COMMONLINEDATA* rows,
                            unsigned num_rows);

// Walk verdict over the three rows at `alphabet` (repeat or run along a row).
// NULL password or table, or a len above INT32_MAX, gives -1.
int CheckPasswithAlphabet(const char* password, unsigned len, const _COMMONLINEDATA* alphabet);

// Walk verdict over `keyboard` (repeat, horizontal or vertical walk within one
// layer). NULL password or table, or a len above INT32_MAX, gives -1.
int CheckPasswithKeyBoard(const char* password, unsigned len, const _KEYBOARDDATA* keyboard);

// Position of `c` on the keyboard: rows are searched as row 0 plain, row 0
// shifted, row 1 plain, ..., row 3 shifted, and the first occurrence in the
// first row holding c counts. 0 and the position when found; -1 when no row
// holds c, its column is not below the row's length, or an argument is NULL
// (outputs are then left alone).
int GetPositionInKeyBoard(char c, const _KEYBOARDDATA* keyboard, unsigned* layer, unsigned* row,
                          unsigned* column);

// Position of `c` in the three rows at `alphabet`, searched in order; results
// as for GetPositionInKeyBoard.
int GetPositionInAlphabet(char c, const _COMMONLINEDATA* alphabet, unsigned* row, unsigned* column);

#endif  // ZODKIT_SRC_WEAK_PASSWORD_CHECK_H_
