// The value checks of ZODHandle: pattern matches, the strength verdict and
// the character-class attributes.
#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <span>
#include <string_view>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/Misc.h"
#include "ZODKit/Src/WeakPasswordCheck.h"
#include "ZODKit/Src/ZODHandle.h"

namespace {

constexpr char kUsableStep[] = "Check handle is usable";
constexpr char kNoValueStep[] = "Check m_pbyTempEncryptedValue and m_nTempEncryptedValueSize";
constexpr char kRegexFailedStep[] = "std::regex_match throw exception, maybe regex is invalid";

// A failure code as the signed 64-bit result of GetPasswordVerifyResult:
// the 32-bit code read as signed, so QUZO_E_FAIL reads -1.
int64_t SignedCode(QUZO_RESULT code) { return static_cast<int32_t>(code); }

// The value as text: its bytes up to the first zero byte (InsertCharacter
// refuses zero bytes, so normally all of them).
std::string_view ValueText(const smx::SecretBuffer& value) {
  if (value.empty()) return {};
  const auto* chars = reinterpret_cast<const char*>(value.data());
  return {chars, ::strnlen(chars, value.size())};
}

// The value followed by a zero byte, for the text interfaces; wiped on
// release like the value itself.
smx::SecretBuffer TerminatedCopy(const smx::SecretBuffer& value) {
  const std::string_view text = ValueText(value);
  // Zero-filled: the byte after the text is its terminator.
  smx::SecretBuffer copy(text.size() + 1);
  std::memcpy(copy.data(), text.data(), text.size());
  return copy;
}

int Kind(uint8_t c) {
  if (zodkit::IsAsciiDigit(c)) return 1;
  if (zodkit::IsAsciiUpper(c)) return 2;
  if (zodkit::IsAsciiLower(c)) return 3;
  return 0;
}

// The number of leading bytes s[k] with s[k] - s[0] == k * step and of the
// kind of s[0]; 0 when s[0] is no letter or digit.
size_t RunFrom(const uint8_t* s, size_t n, int step) {
  size_t k = 0;
  while (k < n && static_cast<int>(s[k]) - static_cast<int>(s[0]) == static_cast<int>(k) * step &&
         ZODHandle::IsSameKindAlnum(static_cast<char>(s[k]), static_cast<char>(s[0])) != 0) {
    ++k;
  }
  return k;
}

// Whether the handle holds no protected value (nothing typed, or cleared).
bool HoldsNoValue(const ZODHandle& handle) {
  const std::span<const uint8_t> stored = handle.GetProtectedValue();
  return stored.data() == nullptr || stored.empty();
}

// Reads the handle's plain value into `value`, tracing the read as `step`.
QUZO_RESULT ReadValue(const ZODHandle& handle, const zodkit::CoreTrace& trace, const char* step,
                      smx::SecretBuffer& value) {
  const QUZO_RESULT result = handle.GetSrcValue(value);
  if (result != QUZO_OK) return trace.Failed(step, result);
  trace.Ok(step);
  return QUZO_OK;
}

// The step names of one pattern check's trace lines.
struct MatchSteps {
  const char* read;
  const char* match;
};

// Both pattern checks once their own arguments are checked: the handle must
// be usable and hold a value, which is read and matched whole against
// `pattern`. The pattern is looked at only after the read: without one the
// result is QUZO_OK and *is_match stays as the caller set it.
QUZO_RESULT MatchWholeValue(const ZODHandle& handle, const zodkit::CoreTrace& trace, const MatchSteps& steps,
                            const char* pattern, bool* is_match) {
  if (!handle.IsUsable()) return trace.Failed(kUsableStep, QUZO_E_FAIL);
  if (HoldsNoValue(handle)) return trace.Failed(kNoValueStep, ZOD_E_NO_VALUE);
  smx::SecretBuffer value;
  const QUZO_RESULT result = ReadValue(handle, trace, steps.read, value);
  if (result != QUZO_OK) return result;
  if (pattern == nullptr) return QUZO_OK;
  const smx::SecretBuffer text = TerminatedCopy(value);
  if (QUZO_OK != CheckRegexMatch(pattern, reinterpret_cast<const char*>(text.data()), is_match)) {
    return trace.Failed(steps.match, ZOD_E_REGEX_FAILED);
  }
  trace.Ok(steps.match);
  return QUZO_OK;
}

}  // namespace

int ZODHandle::IsSameKindAlnum(char a, char b) {
  const int kind = Kind(static_cast<uint8_t>(a));
  return kind != 0 && kind == Kind(static_cast<uint8_t>(b)) ? 1 : 0;
}

int ZODHandle::GetMaxConsequentCharLength(const char* s, int n) {
  if (s == nullptr || n < 1) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s);
  const auto len = static_cast<size_t>(n);
  size_t longest = 0;
  size_t pos = 0;
  while (pos < len) {
    const size_t run = std::max(RunFrom(bytes + pos, len - pos, +1), RunFrom(bytes + pos, len - pos, -1));
    if (run < 2) {
      longest = std::max<size_t>(longest, 1);
      pos += 1;
    } else {
      // Go on from the run's last byte: a rising and a falling run may share
      // their turning byte (a, b, c, b, a counts 3).
      longest = std::max(longest, run);
      pos += run - 1;
    }
  }
  return static_cast<int>(longest);
}

int ZODHandle::GetMaxRepeatedCharLength(const char* s, int n) {
  if (s == nullptr || n < 1) return 0;
  int longest = 0;
  for (int start = 0; start < n;) {
    int end = start + 1;
    while (end < n && s[end] == s[start]) ++end;
    longest = std::max(longest, end - start);
    start = end;
  }
  return longest;
}

QUZO_RESULT ZODHandle::CheckCurrentValueMatchReg(const char* pszMatchReg, bool* pIsMatch) const {
  const zodkit::CoreTrace trace("CheckCurrentValueMatchReg");
  if (pszMatchReg == nullptr) return trace.Failed("Check pszMatchReg", QUZO_E_INVALIDARG);
  if (pIsMatch == nullptr) return trace.Failed("Check pIsMatch", QUZO_E_INVALIDARG);
  return MatchWholeValue(*this, trace, {"Check GetSrcValue", "Check CheckRegexMatch"}, pszMatchReg, pIsMatch);
}

QUZO_RESULT ZODHandle::CheckCurrentValueMatchSelfReg(bool* pIsMatch) const {
  const zodkit::CoreTrace trace("CheckCurrentValueMatchSelfReg");
  if (pIsMatch == nullptr) return trace.Failed("Check pIsMatch", QUZO_E_INVALIDARG);
  return MatchWholeValue(*this, trace, {"GetSrcValue", "CheckRegexMatch"}, m_pszMatchReg.get(), pIsMatch);
}

int64_t ZODHandle::GetPasswordVerifyResult(const char* pszMatchReg, int64_t* pResult, int /*nCount*/) const {
  const zodkit::CoreTrace trace("GetPasswordVerifyResult");
  if (pszMatchReg == nullptr) return SignedCode(trace.Failed("Check pszMatchReg", QUZO_E_INVALIDARG));
  if (pResult == nullptr) return SignedCode(trace.Failed("Check pResult", QUZO_E_INVALIDARG));
  if (!IsUsable()) return SignedCode(trace.Failed(kUsableStep, QUZO_E_FAIL));
  // The pattern is compiled before the value is read, in the same bounded
  // mode as CheckRegexMatch: a pattern that does not compile is a result
  // code, never an exception.
  const std::optional<std::regex> regex = zodkit::CompileCoreRegex(pszMatchReg);
  if (!regex.has_value()) return SignedCode(trace.Failed(kRegexFailedStep, ZOD_E_REGEX_FAILED));
  trace.Ok("std::regex");
  int64_t verdict = 0;
  const QUZO_RESULT result = [&]() -> QUZO_RESULT {
    smx::SecretBuffer value;
    const QUZO_RESULT code = ReadValue(*this, trace, "GetSrcValue", value);
    if (code != QUZO_OK) return code;
    const std::string_view text = ValueText(value);
    if (text.empty()) {
      pResult[0] = pResult[1] = pResult[2] = static_cast<int64_t>(ZOD_E_NO_VALUE);
      verdict = 0;
      return QUZO_OK;
    }
    const std::optional<bool> match = zodkit::MatchWholeText(*regex, text);
    if (!match.has_value()) return trace.Failed(kRegexFailedStep, ZOD_E_REGEX_FAILED);
    const int strength = PassStrengthCheck(text.data(), static_cast<unsigned>(text.size()));
    pResult[0] = static_cast<int64_t>(text.size());
    pResult[1] = *match ? 1 : 0;
    pResult[2] = strength;
    verdict = strength;
    return QUZO_OK;
  }();
  return result == QUZO_OK ? verdict : SignedCode(result);
}

QUZO_RESULT ZODHandle::GetCipherAttributes(int* pAttributes, int nCount) const {
  const zodkit::CoreTrace trace("GetCipherAttributes");
  if (pAttributes == nullptr) return trace.Failed("Check attributes", QUZO_E_INVALIDARG);
  if (nCount != 8) return trace.Failed("Check resultArr's size", QUZO_E_INVALIDARG);
  if (!IsUsable()) return trace.Failed(kUsableStep, QUZO_E_FAIL);
  std::fill_n(pAttributes, 8, 0);
  if (HoldsNoValue(*this)) return QUZO_OK;
  return [&]() -> QUZO_RESULT {
    smx::SecretBuffer value;
    const QUZO_RESULT result = ReadValue(*this, trace, "GetSrcValue", value);
    if (result != QUZO_OK) return result;
    const std::span<const uint8_t> c = value.span();
    if (c.empty()) return QUZO_OK;
    for (const uint8_t byte : c) {
      if (zodkit::IsAsciiUpper(byte)) {
        pAttributes[0] = 1;
      } else if (zodkit::IsAsciiLower(byte)) {
        pAttributes[1] = 1;
      } else if (zodkit::IsAsciiDigit(byte)) {
        pAttributes[2] = 1;
      } else if (zodkit::IsAsciiPrint(byte)) {
        pAttributes[3] = 1;
      }
    }
    const size_t n = c.size();
    const auto offset = [&](size_t i) { return static_cast<int>(c[i]) - static_cast<int>(c[0]); };
    bool rising = true, falling = true, all_equal = true;
    for (size_t i = 1; i < n; ++i) {
      rising = rising && offset(i) == static_cast<int>(i);
      falling = falling && offset(i) == -static_cast<int>(i);
      all_equal = all_equal && c[i] == c[0];
    }
    // Only the kinds of the first and the last byte are looked at: when both
    // are of one kind, every byte of the run lies between them in that
    // kind's contiguous range. (Y, Z, [ is a run, but its last byte is no
    // letter.)
    const bool same_kind_ends = IsSameKindAlnum(static_cast<char>(c[0]), static_cast<char>(c[n - 1])) != 0;
    pAttributes[4] = (rising || falling) && same_kind_ends ? 1 : 0;
    pAttributes[5] = all_equal ? 1 : 0;
    const auto* chars = reinterpret_cast<const char*>(c.data());
    pAttributes[6] = GetMaxConsequentCharLength(chars, static_cast<int>(n));
    pAttributes[7] = GetMaxRepeatedCharLength(chars, static_cast<int>(n));
    return QUZO_OK;
  }();
}
