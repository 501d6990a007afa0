// Byte streams for tests that behave as pipes do at their worst: reads and
// writes that move only a few bytes, EINTR in between, and failures.
#ifndef TESTS_EXTENSION_HOST_SCRIPTED_STREAMS_H_
#define TESTS_EXTENSION_HOST_SCRIPTED_STREAMS_H_

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "extension/host/ByteStream.h"

namespace vantiro_host_test {

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A 4-byte native-order length and the body.
inline std::vector<uint8_t> Frame(std::string_view body) {
  const uint32_t len = static_cast<uint32_t>(body.size());
  // resize and memcpy rather than insert: g++ 12 warns wrongly about
  // insert's bounds at -O2.
  std::vector<uint8_t> out(sizeof len + body.size());
  std::memcpy(out.data(), &len, sizeof len);
  if (!body.empty()) std::memcpy(out.data() + sizeof len, body.data(), body.size());
  return out;
}

inline std::vector<uint8_t> Header(uint32_t len) {
  std::vector<uint8_t> out(sizeof len);
  std::memcpy(out.data(), &len, sizeof len);
  return out;
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  const size_t old = to.size();
  to.resize(old + more.size());
  if (!more.empty()) std::memcpy(to.data() + old, more.data(), more.size());
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  Append(a, b);
  return a;
}

class ScriptedSource final : public vantiro_host::ByteSource {
 public:
  // Gives `bytes` at most `chunk` at a time; every `eintr_every`-th call
  // (0: never) fails with EINTR instead. At the end, fails with
  // `end_errno` if set, else reports end of input.
  explicit ScriptedSource(std::vector<uint8_t> bytes, size_t chunk = SIZE_MAX, int eintr_every = 0,
                          int end_errno = 0)
      : bytes_(std::move(bytes)), chunk_(chunk), eintr_every_(eintr_every), end_errno_(end_errno) {}

  ssize_t Read(std::span<uint8_t> out) override {
    ++calls_;
    if (eintr_every_ > 0 && calls_ % eintr_every_ == 0) {
      errno = EINTR;
      return -1;
    }
    if (pos_ == bytes_.size()) {
      if (end_errno_ != 0) {
        errno = end_errno_;
        return -1;
      }
      return 0;
    }
    const size_t n = std::min({out.size(), chunk_, bytes_.size() - pos_});
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  size_t position() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t chunk_;
  int eintr_every_;
  int end_errno_;
  size_t pos_ = 0;
  int calls_ = 0;
};

class ScriptedSink final : public vantiro_host::ByteSink {
 public:
  // Accepts at most `chunk` bytes per call; every `eintr_every`-th call fails
  // with EINTR; once `capacity` bytes are taken, fails with EPIPE.
  explicit ScriptedSink(size_t chunk = SIZE_MAX, int eintr_every = 0, size_t capacity = SIZE_MAX)
      : chunk_(chunk), eintr_every_(eintr_every), capacity_(capacity) {}

  ssize_t Write(std::span<const uint8_t> bytes) override {
    ++calls_;
    if (eintr_every_ > 0 && calls_ % eintr_every_ == 0) {
      errno = EINTR;
      return -1;
    }
    if (written.size() >= capacity_) {
      errno = EPIPE;
      return -1;
    }
    const size_t n = std::min({bytes.size(), chunk_, capacity_ - written.size()});
    written.insert(written.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    return static_cast<ssize_t>(n);
  }

  std::vector<uint8_t> written;

 private:
  size_t chunk_;
  int eintr_every_;
  size_t capacity_;
  int calls_ = 0;
};

// Splits native-messaging output into frame bodies; fails the test (through
// `ok`) when the bytes do not end on a frame boundary.
inline std::vector<std::string> SplitFrames(const std::vector<uint8_t>& bytes, bool& ok) {
  std::vector<std::string> bodies;
  size_t pos = 0;
  ok = true;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) {
      ok = false;
      break;
    }
    uint32_t len = 0;
    std::memcpy(&len, bytes.data() + pos, 4);
    pos += 4;
    if (bytes.size() - pos < len) {
      ok = false;
      break;
    }
    bodies.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos), len);
    pos += len;
  }
  return bodies;
}

}  // namespace vantiro_host_test

#endif  // TESTS_EXTENSION_HOST_SCRIPTED_STREAMS_H_
