// Composes trace lines into their fixed-size buffers without printf: the
// kernel and the core write a line for every step, and formatting those lines
// through the printf family cost more than the cryptography of a keystroke.
#ifndef SMKERNEL_TRACE_LINE_WRITER_H_
#define SMKERNEL_TRACE_LINE_WRITER_H_

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace smkernel {

// Appends to `out`, keeping its last byte for the terminating zero; whatever
// does not fit is cut. Finish() sets every byte after the text to zero, so the
// buffer ends exactly as if it had been zeroed before the text was written
// into it; the buffer need not be initialised before. NULL strings are written
// as "(null)", as printf's %s writes them.
template <size_t N>
class TraceLineWriter {
 public:
  explicit TraceLineWriter(std::array<char, N>& out) : out_(out) {}

  TraceLineWriter(const TraceLineWriter&) = delete;
  TraceLineWriter& operator=(const TraceLineWriter&) = delete;

  // A string literal: its size is known, no strlen, and when it fits the
  // copy is a few moves.
  template <size_t M>
  TraceLineWriter& Literal(const char (&text)[M]) {
    if (M - 1 <= N - 1 - len_) {
      std::memcpy(out_.data() + len_, text, M - 1);
      len_ += M - 1;
    } else {
      Put(text, M - 1);
    }
    return *this;
  }

  TraceLineWriter& Text(const char* text) {
    if (text == nullptr) text = "(null)";
    Put(text, std::strlen(text));
    return *this;
  }

  // `len` bytes of text without a zero byte among them.
  TraceLineWriter& Bytes(const char* text, size_t len) {
    Put(text, len);
    return *this;
  }

  // As printf's %d.
  TraceLineWriter& Decimal(int value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    Put(digits, static_cast<size_t>(result.ptr - digits));
    return *this;
  }

  // As printf's %08x.
  TraceLineWriter& Hex8(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];
    for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = kDigits[value & 15];
    Put(digits, sizeof(digits));
    return *this;
  }

  // Zeroes the rest of the buffer, terminator included. Returns whether
  // something had to be cut.
  bool Finish() {
    std::memset(out_.data() + len_, 0, Unbounded(N - len_));
    return cut_;
  }

 private:
  // GCC expands a memcpy or memset whose length it can bound (here by N) into
  // `rep movs` / `rep stos`, whose start-up cost dwarfs a line of a few dozen
  // bytes. An empty asm statement hides the bound, so the C library's
  // vectorised versions run instead.
  static size_t Unbounded(size_t len) {
    asm("" : "+r"(len));
    return len;
  }

  void Put(const char* text, size_t len) {
    const size_t room = N - 1 - len_;
    if (len > room) {
      len = room;
      cut_ = true;
    }
    std::memcpy(out_.data() + len_, text, Unbounded(len));
    len_ += len;
  }

  std::array<char, N>& out_;
  size_t len_ = 0;
  bool cut_ = false;
};

}  // namespace smkernel

#endif  // SMKERNEL_TRACE_LINE_WRITER_H_
