// What the kernel fuzz targets share when they check the buffers an
// operation hands out: an abort on a broken property (libFuzzer reports it),
// FILE streams closed on every way out, owned copies of the handed-out
// buffers, each freed at once so that a leak shows where it was made, and the
// package's Base64 for the kernel's text forms.
#ifndef SMX_FUZZ_KERNEL_OUTPUTS_H_
#define SMX_FUZZ_KERNEL_OUTPUTS_H_

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/Misc.h"

namespace smx::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

using Bytes = std::vector<uint8_t>;

// A buffer handed out with its length (nothing, or none asked for: empty),
// freed here.
inline Bytes Take(u8* bytes, int len) {
  const std::unique_ptr<u8[]> owner(bytes);
  Check(len >= 0 && (bytes != nullptr || len == 0));
  return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + len);
}

// A zero-terminated text handed out with its length, which must count every
// character before the terminator; freed here.
inline std::string TakeText(char* text, int len) {
  const std::unique_ptr<char[]> owner(text);
  Check(text != nullptr && len > 0 && text[len] == '\0' && std::strlen(text) == static_cast<size_t>(len));
  return std::string(text, static_cast<size_t>(len));
}

// Base64 of `len` bytes by the package (EVP_EncodeBlock: one line, padded).
inline std::string Base64(const uint8_t* data, size_t len) {
  std::string text(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(len));
  Check(n >= 0);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace smx::fuzz

#endif  // SMX_FUZZ_KERNEL_OUTPUTS_H_
