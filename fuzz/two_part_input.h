// The input of the fuzz targets that take two texts (a pattern and a text, or
// rules and a value): the bytes before the first NUL, and those after it.
#ifndef SMX_FUZZ_TWO_PART_INPUT_H_
#define SMX_FUZZ_TWO_PART_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace smx::fuzz {

struct TwoPartInput {
  std::string first;   // the whole input when it holds no NUL
  std::string second;  // empty when the input holds no NUL
};

inline TwoPartInput SplitAtFirstNul(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  return {input.substr(0, split), split == std::string::npos ? std::string() : input.substr(split + 1)};
}

}  // namespace smx::fuzz

#endif  // SMX_FUZZ_TWO_PART_INPUT_H_
