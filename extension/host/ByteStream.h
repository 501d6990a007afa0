// Byte streams over file descriptors with read(2)/write(2) semantics, and the
// loops that make whole reads and writes of them.
//
// The host talks to the browser over pipes, where a read or a write may move
// fewer bytes than asked and may be interrupted by a signal (EINTR). Every
// caller goes through ReadFull and WriteAll, which resume in both cases.
#ifndef EXTENSION_HOST_BYTE_STREAM_H_
#define EXTENSION_HOST_BYTE_STREAM_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantiro_host {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // As read(2): the number of bytes read (at least 1), 0 at end of input, or
  // -1 with errno set.
  virtual ssize_t Read(std::span<uint8_t> out) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // As write(2): the number of bytes written, or -1 with errno set.
  virtual ssize_t Write(std::span<const uint8_t> bytes) = 0;
};

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ssize_t Read(std::span<uint8_t> out) override;

 private:
  int fd_;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  ssize_t Write(std::span<const uint8_t> bytes) override;

 private:
  int fd_;
};

// The outcome of filling a buffer.
struct ReadFullResult {
  enum class Status { kFull, kEnd, kError };
  Status status;
  size_t num_read;   // bytes placed in the buffer, also before an end or error
  int error_number;  // errno for kError
};

// Reads until `out` is full, end of input, or an error other than EINTR.
ReadFullResult ReadFull(ByteSource& source, std::span<uint8_t> out);

// Writes all of `bytes`, resuming after short writes and EINTR. False on any
// other error (EPIPE when the reader has gone), or when the sink accepts
// nothing.
[[nodiscard]] bool WriteAll(ByteSink& sink, std::span<const uint8_t> bytes);

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_BYTE_STREAM_H_
