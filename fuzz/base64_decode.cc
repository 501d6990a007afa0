// Base64 decoding of arbitrary text, and encoding of arbitrary bytes:
// - the size query agrees with the bytes a full decode produces;
// - decoding never writes past the size it was given (guard bytes);
// - any bytes encoded under any flag decode back to themselves;
// - the kernel's C++ layer gives exactly the bytes and texts of the buffer
//   functions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/Base64UtilityInternal.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardLen = 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const int len = static_cast<int>(size);
  std::vector<char> text(data, data + size);
  const char* text_ptr = text.empty() ? "" : text.data();

  int needed = 0;
  Base64Decode(text_ptr, len, nullptr, &needed);
  Check(needed >= 0 && needed <= len);

  std::vector<uint8_t> out(static_cast<size_t>(needed) + kGuardLen, kGuard);
  int produced = needed;
  Check(Base64Decode(text_ptr, len, out.data(), &produced) || len == 0);
  Check(produced == needed);
  for (size_t i = static_cast<size_t>(needed); i < out.size(); ++i) Check(out[i] == kGuard);

  smx::SecretBuffer layer_out;
  const QUZO_RESULT layer_code = smkernel::DecodeBase64(std::string_view(text_ptr, size), &layer_out);
  Check(size == 0 ? layer_code == QUZO_E_BASE64_DECODE_FAILED : layer_code == QUZO_OK);
  Check(size == 0 || layer_out.Equals(std::span<const uint8_t>(out.data(), static_cast<size_t>(needed))));

  // One byte short: fails, reports the same size, never writes past the end.
  if (needed > 0) {
    std::vector<uint8_t> short_out(static_cast<size_t>(needed) - 1 + kGuardLen, kGuard);
    int short_len = needed - 1;
    Check(!Base64Decode(text_ptr, len, short_out.data(), &short_len));
    Check(short_len == needed);
    for (size_t i = static_cast<size_t>(needed) - 1; i < short_out.size(); ++i) Check(short_out[i] == kGuard);
  }

  // The input as bytes: encode under every flag, then decode back.
  for (unsigned long flags = 0; flags <= 3; ++flags) {
    const int required = Base64EncodeGetRequiredLength(len, flags);
    Check(required >= 0);
    std::vector<char> encoded(static_cast<size_t>(required) + kGuardLen, static_cast<char>(kGuard));
    int encoded_len = required;
    const uint8_t empty = 0;
    Check(Base64Encode(size == 0 ? &empty : data, len, encoded.data(), &encoded_len, flags));
    Check(encoded_len <= required);
    // The layer takes one flag at a time, and has no one-line text for no bytes.
    if (flags != 3 && !(size == 0 && flags == ATL_BASE64_FLAG_NOCRLF)) {
      smx::SecretBuffer layer_text;
      Check(smkernel::EncodeBase64(std::span<const uint8_t>(data, size), flags, &layer_text) == QUZO_OK);
      Check(layer_text.Equals(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(encoded.data()),
                                                       static_cast<size_t>(encoded_len))));
    }
    for (size_t i = static_cast<size_t>(required); i < encoded.size(); ++i) {
      Check(encoded[i] == static_cast<char>(kGuard));
    }
    std::vector<uint8_t> decoded(size + 1);
    int decoded_len = static_cast<int>(decoded.size());
    Check(Base64Decode(encoded.data(), encoded_len, decoded.data(), &decoded_len) || encoded_len == 0);
    Check(decoded_len == len && (size == 0 || std::memcmp(decoded.data(), data, size) == 0));
  }
  return 0;
}
