// Owners of the new[] outputs that kernel operations hand to each other, and
// the free trace line of a number. C++ only: for use inside kernel sources.
#ifndef SMKERNEL_KERNEL_OUTPUTS_H_
#define SMKERNEL_KERNEL_OUTPUTS_H_

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/Misc.h"

namespace smkernel {

// A new[] buffer received from a kernel call, released (wiped first when
// `secret`) unless handed on with Release.
class KernelBytes {
 public:
  explicit KernelBytes(bool secret = false) : secret_(secret) {}
  ~KernelBytes() { Reset(); }
  KernelBytes(const KernelBytes&) = delete;
  KernelBytes& operator=(const KernelBytes&) = delete;

  // The output pair to pass to a kernel call; the object must be empty.
  u8** out() { return &data_; }
  int* out_len() { return &len_; }
  u8* data() const { return data_; }
  int len() const { return len_; }
  std::span<const uint8_t> span() const {
    return {data_, data_ == nullptr || len_ < 0 ? 0 : static_cast<size_t>(len_)};
  }
  // Hands the buffer over; the object is empty afterwards.
  [[nodiscard]] u8* Release() {
    u8* data = data_;
    data_ = nullptr;
    len_ = 0;
    return data;
  }
  // Releases what is held and takes `data` (new[]) of `len` bytes.
  void Reset(u8* data = nullptr, int len = 0) {
    if (secret_ && data_ != nullptr && len_ > 0) OPENSSL_cleanse(data_, static_cast<size_t>(len_));
    delete[] data_;
    data_ = data;
    len_ = len;
  }

 private:
  u8* data_ = nullptr;
  int len_ = 0;
  bool secret_;
};

// A zero-terminated new[] text received from a kernel call.
class KernelText {
 public:
  KernelText() = default;
  ~KernelText() { delete[] text_; }
  KernelText(const KernelText&) = delete;
  KernelText& operator=(const KernelText&) = delete;
  char** out() { return &text_; }
  int* out_len() { return &len_; }
  const char* get() const { return text_; }
  int len() const { return len_; }

 private:
  char* text_ = nullptr;
  int len_ = 0;
};

// Writes "<label>[<value>]" as a free trace line at level 3, for the sizes
// that streaming operations report.
inline void TraceNumber(const char* label, long long value) {
  TraceLine line{};
  std::snprintf(line.data(), line.size(), "%s[%lld]", label, value);
  TraceInfo(line.data());
}

}  // namespace smkernel

#endif  // SMKERNEL_KERNEL_OUTPUTS_H_
