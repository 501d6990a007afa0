// DER written by hand for tests: one element with a definite length in the
// shortest form (X.690 §8.1.3), pieces joined, a SEQUENCE of pieces. The
// independent side of tests that check our readers and writers.
#ifndef SMX_TESTS_SUPPORT_DER_WRITER_H_
#define SMX_TESTS_SUPPORT_DER_WRITER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace smx::test {

// Vectors are sized once and filled by copy: g++ 12 at -O3 reports a false
// -Warray-bounds for vector::insert into a short vector.
inline std::vector<uint8_t> Tlv(uint8_t tag, const std::vector<uint8_t>& content) {
  uint8_t header[2 + sizeof(size_t)] = {tag};
  size_t header_len = 2;
  const size_t len = content.size();
  if (len < 0x80) {
    header[1] = static_cast<uint8_t>(len);
  } else {
    size_t num_octets = 0;
    for (size_t n = len; n != 0; n >>= 8) ++num_octets;
    header[1] = static_cast<uint8_t>(0x80 | num_octets);
    for (size_t i = 0; i < num_octets; ++i) {
      header[2 + i] = static_cast<uint8_t>(len >> (8 * (num_octets - 1 - i)));
    }
    header_len += num_octets;
  }
  std::vector<uint8_t> out(header_len + len);
  std::copy(header, header + header_len, out.begin());
  std::copy(content.begin(), content.end(), out.begin() + static_cast<std::ptrdiff_t>(header_len));
  return out;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  size_t len = 0;
  for (const auto& part : parts) len += part.size();
  std::vector<uint8_t> out(len);
  auto at = out.begin();
  for (const auto& part : parts) at = std::copy(part.begin(), part.end(), at);
  return out;
}

inline std::vector<uint8_t> Seq(std::initializer_list<std::vector<uint8_t>> parts) {
  return Tlv(0x30, Cat(parts));
}

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_DER_WRITER_H_
