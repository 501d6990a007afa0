// Fuzz target: SM2 decryption of arbitrary bytes as C1 || C2 || C3 on the
// example curve 921 with the private key of the encryption example of
// GB/T 32918.4. Decryption returns 0 or 1; on 0 the output buffer is left
// exactly as it was, and decrypting in place gives the same message as
// decrypting into a separate buffer. Any violation aborts.
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/sm/sm2/sm2.h"
#include "fuzz/sm2_example_key.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kCurve = 921;
constexpr uint8_t kFill = 0xa5;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_decrypt: %s\n", what);
    std::abort();
  }
}

const BIGNUM* Key() { return smx::fuzz::Sm2ExampleKey("sm2_decrypt"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) {
    return 0;
  }
  const size_t out_len = size > 97 ? size - 97 : 1;
  std::vector<uint8_t> out(out_len + 16, kFill);
  const int result = _SM2_decrypt(kCurve, data, static_cast<unsigned>(size), Key(), out.data());
  Check(result == 0 || result == 1, "result is neither 0 nor 1");
  for (size_t i = result == 1 ? out_len : 0; i < out.size(); ++i) {
    Check(out[i] == kFill, "wrote outside the message or on failure");
  }
  std::vector<uint8_t> in_place(data, data + size);
  const int again =
      _SM2_decrypt(kCurve, in_place.data(), static_cast<unsigned>(size), Key(), in_place.data());
  Check(again == result, "in-place decryption disagrees");
  if (result == 1) {
    Check(std::memcmp(in_place.data(), out.data(), out_len) == 0, "in-place message differs");
  }
  return 0;
}
