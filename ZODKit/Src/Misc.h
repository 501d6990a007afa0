// Free helpers of the secure input core: whole-text regular-expression
// matching, conversion between hexadecimal text and bytes, and byte-order
// reversal.
//
// Results are the core's codes (libs/smkernel/ResultCodes.h); each step
// writes one core trace line (CoreTrace.h). Buffers handed out are new[]
// allocations owned by the caller (delete[]); nothing is handed out on a
// failure. Nothing here throws.
//
// The kernel has a ConvertBinaryDataToString of its own with C linkage
// (libs/smkernel/Misc.h: data, length, out, reversed; always upper case).
// The core's form below takes five arguments (data, length, upper case,
// reversed, out) and is a C++ overload of the same name, so both are visible
// together and a call picks one by its argument count.
#ifndef ZODKIT_SRC_MISC_H_
#define ZODKIT_SRC_MISC_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZODKit/Src/CoreRegex.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

// Whether the whole of `pszString` (from its first to its last character,
// not a substring) matches `pszReg`, an ECMAScript (ECMA-262) pattern with
// default options: case-sensitive, not multiline. Both texts are borrowed.
// Matching runs in bounded time, memory and stack (CoreRegex.h); a
// back-reference is refused like an invalid pattern.
// Returns QUZO_OK with *pIsMatch set; QUZO_E_INVALIDARG for a NULL argument;
// ZOD_E_REGEX_FAILED (*pIsMatch untouched) for a pattern that does not
// compile, is longer than zodkit::kMaxRegexPatternSize or over the compiled-
// size caps, a text longer than zodkit::kMaxRegexTextSize, a match still
// running after zodkit::kRegexMatchBudget, or a failure while matching.
QUZO_RESULT CheckRegexMatch(const char* pszReg, const char* pszString, bool* pIsMatch);

// Hexadecimal text (digits 0-9, a-f, A-F only) to bytes: byte k from the
// digit pair k, first digit the high half; with bReverse byte k comes from
// pair n-1-k instead (the digits inside a pair keep their order). A last odd
// digit is ignored; the empty text gives 0 bytes. The bytes are handed out in
// a new[] buffer of *pnBinaryDataSize bytes (get1); the text is borrowed.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument or a character that
// is no hexadecimal digit; QUZO_E_FAIL when memory runs out.
QUZO_RESULT ConvertStringToBinaryData(const char* pszString, u8** ppbyBinaryData, int* pnBinaryDataSize,
                                      bool bReverse);

// The lenient twin: the text may hold any character but white space (space,
// \t, \n, \v, \f, \r). Each pair is read as hexadecimal: a pair whose first
// character is no hexadecimal digit gives 0, a pair whose second character is
// none gives the value of the first digit alone. Otherwise as above.
QUZO_RESULT ConvertAllStringToBinaryData(const char* pszString, u8** ppbyBinaryData, int* pnBinaryDataSize,
                                         bool bReverse);

// The `nDataSize` bytes at `pbyData` as hexadecimal text, two digits per
// byte, upper case ("%02X") or lower case ("%02x"), first byte first or, with
// bReverse, last byte first. *ppszString receives a new[] text of
// 2 * nDataSize characters and its terminator (get1); nDataSize 0 gives the
// empty text and `pbyData` may then be NULL.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL ppszString, a negative size
// or NULL data with a positive size; QUZO_E_FAIL when memory runs out.
QUZO_RESULT ConvertBinaryDataToString(const u8* pbyData, int nDataSize, bool bUpperCase, bool bReverse,
                                      char** ppszString);

// Reverses the `nDataSize` bytes at `pbyData` in place (first with last,
// moving inwards). Returns QUZO_OK; QUZO_E_INVALIDARG (bytes untouched) for
// a negative size or NULL data with a positive size.
QUZO_RESULT SwapByteOrder(u8* pbyData, int nDataSize);

namespace zodkit {

// Hexadecimal text to bytes in `out` through ConvertStringToBinaryData
// (without reversal), with its codes and step lines; for public items (keys,
// signatures). `out` is replaced only on success.
QUZO_RESULT HexTextToBytes(const char* text, std::vector<uint8_t>& out);

// The ASCII (POSIX locale) classes by which the core judges bytes; bytes
// 0x80 and above belong to none. Written as ranges so that no locale can
// change them.
constexpr bool IsAsciiUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(uint8_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiDigit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiPrint(uint8_t c) { return c >= 0x20 && c <= 0x7E; }
constexpr bool IsAsciiSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace zodkit

#endif  // ZODKIT_SRC_MISC_H_
