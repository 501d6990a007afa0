// Fuzz target: the kernel's SM2 decryption of arbitrary bytes.
//
// The input is read as 04 || C1 || C3 || C2 on the example curve 921 with the
// private key of the encryption example of GB/T 32918.4. _SM2_decrypt_v2
// returns 0 or 1, never writes beyond the cipherLen - 97 message bytes, leaves
// them zero on 0, agrees with the C1 || C2 || C3 primitive on the same parts,
// and gives the same answer in place. The input after its first byte also
// goes to SM2_Decrypt (curve 920), which hands out nothing unless it
// succeeds. Any violation aborts.
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/sm/sm2/sm2.h"
#include "fuzz/sm2_example_key.h"
#include "libs/smkernel/SM2DataEncryption.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr size_t kOverhead = 97;
constexpr size_t kPad = 16;
constexpr uint8_t kFill = 0xa5;
// The bytes of the same example key, for the flat SM2_Decrypt.
constexpr uint8_t kKeyBytes[32] = {0x16, 0x49, 0xAB, 0x77, 0xA0, 0x06, 0x37, 0xBD, 0x5E, 0x2E, 0xFE,
                                   0x28, 0x3F, 0xBF, 0x35, 0x35, 0x34, 0xAA, 0x7F, 0x7C, 0xB8, 0x94,
                                   0x63, 0xF2, 0x08, 0xDD, 0xBC, 0x29, 0x20, 0xBB, 0x0D, 0xA0};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_decrypt_v2: %s\n", what);
    std::abort();
  }
}

const BIGNUM* Key() { return smx::fuzz::Sm2ExampleKey("sm2_decrypt_v2"); }

void CheckFlatDecrypt(const uint8_t* data, size_t size) {
  uint8_t* out = nullptr;
  int out_len = -1;
  const QUZO_RESULT code = SM2_Decrypt(data, static_cast<int>(size), kKeyBytes, 32, &out, &out_len);
  if (code == QUZO_OK) {
    Check(out != nullptr && out_len == static_cast<int>(size) - 96, "SM2_Decrypt output size");
    delete[] out;
  } else {
    Check(code == QUZO_E_FAIL || code == QUZO_E_INVALIDARG, "SM2_Decrypt code");
    Check(out == nullptr && out_len == -1, "SM2_Decrypt handed out something on failure");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) {
    return 0;
  }
  const size_t msg_len = size > kOverhead ? size - kOverhead : 0;
  std::vector<uint8_t> out(msg_len + kPad, kFill);
  const int result = _SM2_decrypt_v2(921, data, static_cast<unsigned>(size), Key(), out.data());
  Check(result == 0 || result == 1, "result is neither 0 nor 1");
  for (size_t i = 0; i < msg_len; ++i) {
    Check(result == 1 || out[i] == 0, "the output is not wiped on failure");
  }
  for (size_t i = msg_len; i < out.size(); ++i) {
    Check(out[i] == kFill, "wrote outside the message");
  }

  // The same parts in the order C1 || C2 || C3, through the primitive.
  if (msg_len > 0) {
    std::vector<uint8_t> c1c2c3(data, data + 65);
    c1c2c3.insert(c1c2c3.end(), data + kOverhead, data + size);
    c1c2c3.insert(c1c2c3.end(), data + 65, data + kOverhead);
    std::vector<uint8_t> plain(msg_len);
    const int primitive = _SM2_decrypt(921, c1c2c3.data(), static_cast<unsigned>(size), Key(), plain.data());
    Check(primitive == result, "the orders disagree");
    Check(result == 0 || std::memcmp(plain.data(), out.data(), msg_len) == 0,
          "the orders give other messages");
  }

  std::vector<uint8_t> in_place(data, data + size);
  const int again =
      _SM2_decrypt_v2(921, in_place.data(), static_cast<unsigned>(size), Key(), in_place.data());
  Check(again == result, "in-place decryption disagrees");
  Check(result == 0 || std::memcmp(in_place.data(), out.data(), msg_len) == 0, "in-place message differs");

  CheckFlatDecrypt(data + 1, size - 1);
  return 0;
}
