// The kernel's SM2Cipher decoder on arbitrary bytes.
//
// - A refused input hands nothing out; an accepted one gives at least the
//   96 bytes of x1, y1 and C3, and at most 52 bytes more than its input.
// - Decode then encode then decode is stable: the raw form encodes (unless
//   its C2 is empty, which the encoder refuses), the encoding decodes to the
//   same raw form, and encoding that again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libs/smkernel/SM2CipherCoder.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kRawOverhead = 96;
// The shortest SM2Cipher around a C2 of n bytes is n + 44 bytes (SEQUENCE
// header 2, each coordinate 02 01 00, HASH 34, C2 header 2); its raw form is
// n + 96 bytes.
constexpr size_t kMaxRawGrowth = 52;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Buffer {
  std::unique_ptr<u8[]> bytes;
  int len = 0;
};

Buffer Take(u8* bytes, int len) { return Buffer{std::unique_ptr<u8[]>(bytes), len}; }

bool Same(const Buffer& a, const Buffer& b) {
  return a.len == b.len && std::memcmp(a.bytes.get(), b.bytes.get(), static_cast<size_t>(a.len)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || data == nullptr) return 0;
  u8* out = nullptr;
  int out_len = 0;
  if (Decode_SM2Cipher(data, static_cast<int>(size), &out, &out_len) != QUZO_OK) {
    Check(out == nullptr);
    return 0;
  }
  const Buffer raw = Take(out, out_len);
  Check(raw.bytes != nullptr && raw.len >= kRawOverhead &&
        static_cast<size_t>(raw.len) <= size + kMaxRawGrowth);

  out = nullptr;
  const QUZO_RESULT encoded_result = Encode_SM2Cipher(raw.bytes.get(), raw.len, &out, &out_len);
  if (raw.len == kRawOverhead) {
    Check(encoded_result == QUZO_E_INVALIDARG && out == nullptr);
    return 0;
  }
  Check(encoded_result == QUZO_OK);
  const Buffer der = Take(out, out_len);

  out = nullptr;
  Check(Decode_SM2Cipher(der.bytes.get(), der.len, &out, &out_len) == QUZO_OK);
  const Buffer raw_again = Take(out, out_len);
  Check(Same(raw, raw_again));

  out = nullptr;
  Check(Encode_SM2Cipher(raw_again.bytes.get(), raw_again.len, &out, &out_len) == QUZO_OK);
  const Buffer der_again = Take(out, out_len);
  Check(Same(der, der_again));
  return 0;
}
