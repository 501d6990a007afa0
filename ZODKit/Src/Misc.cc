/*
 * Implements the core's free helpers: whole-text regular-expression checks through the CoreRegex
 * compile and match wrappers, hexadecimal text to bytes in a strict and a lenient form, bytes to
 * hexadecimal text, and in-place byte reversal. The two text-to-bytes forms share one template
 * that checks every character with a predicate before anything is allocated, then decodes digit
 * pairs with a pair function. Each output buffer is built in a unique_ptr inside trace.Guarded and
 * released to the caller only once filled, so a failure hands nothing out. HexTextToBytes wraps
 * the strict form and copies its result into a vector.
 */
#include "ZODKit/Src/Misc.h"

#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "ZODKit/Src/CoreTrace.h"

namespace {

// Used for both a pattern that fails to compile and a match that fails, so the two cases write the
// same trace line.
constexpr char kRegexFailedStep[] = "std::regex_match throw exception, maybe regex is invalid";

// The value of one hexadecimal digit, or -1.
constexpr int HexDigitValue(uint8_t c) {
  // For example 'b' gives 'b' - 'a' + 10 = 11; any non-hexadecimal byte, including 0x80 and above,
  // gives -1.
  if (zodkit::IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict pair: both characters are digits (checked beforehand).
uint8_t StrictPair(uint8_t high, uint8_t low) {
  // Shift binds tighter than |, so "3F" gives 3 << 4 | 15 = 0x3F.
  return static_cast<uint8_t>(HexDigitValue(high) << 4 | HexDigitValue(low));
}

// A lenient pair, read as a two-character hexadecimal field: no leading
// digit gives 0, and a digit followed by a non-digit stands alone. This is
// how the lenient form has always read text that carries stray characters.
uint8_t LenientPair(uint8_t high, uint8_t low) {
  // For example "G5" gives 0, "7Z" gives 7 alone, and "7a" gives 0x7A.
  const int h = HexDigitValue(high);
  if (h < 0) return 0;
  const int l = HexDigitValue(low);
  return static_cast<uint8_t>(l < 0 ? h : h << 4 | l);
}

// The shared body of the two hex-to-bytes forms: `format_ok` judges each
// character, `pair` turns a digit pair into a byte.
template <typename FormatOk, typename Pair>
QUZO_RESULT HexToBytes(const char* function, const char* pszString, u8** ppbyBinaryData,
                       int* pnBinaryDataSize, bool bReverse, FormatOk format_ok, Pair pair) {
  // The trace is named after the public function passed in, not after this template.
  const zodkit::CoreTrace trace(function);
  if (pszString == nullptr) return trace.Failed("Check pszString", QUZO_E_INVALIDARG);
  if (ppbyBinaryData == nullptr) return trace.Failed("Check ppbyBinaryData", QUZO_E_INVALIDARG);
  if (pnBinaryDataSize == nullptr) return trace.Failed("Check pnBinaryDataSize", QUZO_E_INVALIDARG);
  const auto* text = reinterpret_cast<const uint8_t*>(pszString);
  const size_t text_len = std::strlen(pszString);
  // Every character is judged, including a last odd one, so a bad character anywhere fails before
  // any allocation.
  for (size_t i = 0; i < text_len; ++i) {
    if (!format_ok(text[i])) return trace.Failed("Check pszString format", QUZO_E_INVALIDARG);
  }
  // A last odd digit is dropped: "ABC" gives one byte, 0xAB.
  const size_t num_bytes = text_len / 2;
  // Keeps the count within the int that *pnBinaryDataSize receives.
  if (num_bytes > static_cast<size_t>(INT_MAX))
    return trace.Failed("Check pszString format", QUZO_E_INVALIDARG);
  trace.Ok("Check pszString format");
  return trace.Guarded([&] {
    // For the empty text this is a zero-length array, still handed out with size 0.
    auto bytes = std::make_unique<u8[]>(num_bytes);
    trace.Ok("ALLOCATE_MEMORY : New buffer");
    for (size_t k = 0; k < num_bytes; ++k) {
      // With bReverse, "010203" reads pairs 2, 1, 0 and gives 03 02 01.
      const size_t p = bReverse ? num_bytes - 1 - k : k;
      bytes[k] = pair(text[2 * p], text[2 * p + 1]);
    }
    *ppbyBinaryData = bytes.release();
    *pnBinaryDataSize = static_cast<int>(num_bytes);
    return QUZO_OK;
  });
}

}  // namespace

QUZO_RESULT CheckRegexMatch(const char* pszReg, const char* pszString, bool* pIsMatch) {
  const zodkit::CoreTrace trace("CheckRegexMatch");
  if (pszReg == nullptr) return trace.Failed("Check pszReg", QUZO_E_INVALIDARG);
  if (pszString == nullptr) return trace.Failed("Check pszString", QUZO_E_INVALIDARG);
  if (pIsMatch == nullptr) return trace.Failed("Check pIsMatch", QUZO_E_INVALIDARG);
  const std::optional<std::regex> regex = zodkit::CompileCoreRegex(pszReg);
  if (!regex.has_value()) return trace.Failed(kRegexFailedStep, ZOD_E_REGEX_FAILED);
  // strnlen stops one past the cap, so an overlong text is measured no further than needed for
  // MatchWholeText to see it is too long.
  const size_t text_len = ::strnlen(pszString, zodkit::kMaxRegexTextSize + 1);
  const std::optional<bool> match = zodkit::MatchWholeText(*regex, {pszString, text_len});
  if (!match.has_value()) return trace.Failed(kRegexFailedStep, ZOD_E_REGEX_FAILED);
  trace.Ok("std::regex_match");
  *pIsMatch = *match;
  return QUZO_OK;
}

QUZO_RESULT ConvertStringToBinaryData(const char* pszString, u8** ppbyBinaryData, int* pnBinaryDataSize,
                                      bool bReverse) {
  // Strict form: any character that is not a hexadecimal digit is refused.
  return HexToBytes(
      "ConvertStringToBinaryData", pszString, ppbyBinaryData, pnBinaryDataSize, bReverse,
      [](uint8_t c) { return HexDigitValue(c) >= 0; }, StrictPair);
}

QUZO_RESULT ConvertAllStringToBinaryData(const char* pszString, u8** ppbyBinaryData, int* pnBinaryDataSize,
                                         bool bReverse) {
  // Lenient form: only ASCII white space is refused; any other byte is accepted and decoded by
  // LenientPair.
  return HexToBytes(
      "ConvertAllStringToBinaryData", pszString, ppbyBinaryData, pnBinaryDataSize, bReverse,
      [](uint8_t c) { return !zodkit::IsAsciiSpace(c); }, LenientPair);
}

QUZO_RESULT ConvertBinaryDataToString(const u8* pbyData, int nDataSize, bool bUpperCase, bool bReverse,
                                      char** ppszString) {
  const zodkit::CoreTrace trace("ConvertBinaryDataToString");
  // A size of 0 is accepted with NULL data and yields the empty text.
  if (ppszString == nullptr || nDataSize < 0 || (pbyData == nullptr && nDataSize > 0)) {
    return trace.Failed("Check pbyData, nDataSize and ppszString", QUZO_E_INVALIDARG);
  }
  return trace.Guarded([&] {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    const char* digits = bUpperCase ? kUpper : kLower;
    const size_t num_bytes = static_cast<size_t>(nDataSize);
    // Value-initialised: zeroed, so the text ends with its zero byte.
    auto text = std::make_unique<char[]>(2 * num_bytes + 1);
    trace.Ok("ALLOCATE_MEMORY : New buffer");
    // For example byte 0x3A in lower case gives '3' then 'a'.
    for (size_t i = 0; i < num_bytes; ++i) {
      const uint8_t byte = pbyData[bReverse ? num_bytes - 1 - i : i];
      text[2 * i] = digits[byte >> 4];
      text[2 * i + 1] = digits[byte & 0x0F];
    }
    *ppszString = text.release();
    return QUZO_OK;
  });
}

// The trace object is created only on failure, so a successful swap writes no trace line.
QUZO_RESULT SwapByteOrder(u8* pbyData, int nDataSize) {
  if (nDataSize < 0 || (pbyData == nullptr && nDataSize > 0)) {
    const zodkit::CoreTrace trace("SwapByteOrder");
    return trace.Failed("Check pbyData and nDataSize", QUZO_E_INVALIDARG);
  }
  // With i < j, sizes 0 and 1 change nothing, and the middle byte of an odd size stays in place.
  for (int i = 0, j = nDataSize - 1; i < j; ++i, --j) std::swap(pbyData[i], pbyData[j]);
  return QUZO_OK;
}

namespace zodkit {

QUZO_RESULT HexTextToBytes(const char* text, std::vector<uint8_t>& out) {
  u8* bytes = nullptr;
  int len = 0;
  const QUZO_RESULT code = ConvertStringToBinaryData(text, &bytes, &len, false);
  if (code != QUZO_OK) return code;
  // Public bytes: nothing to wipe.
  const std::unique_ptr<u8[]> owned(bytes);
  // `out` is reassigned only here, after success; a 0-byte result leaves it empty.
  out.assign(bytes, bytes + len);
  return QUZO_OK;
}

}  // namespace zodkit
