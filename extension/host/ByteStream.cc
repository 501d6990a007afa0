#include "extension/host/ByteStream.h"

#include <unistd.h>

#include <cerrno>

namespace vantiro_host {

ssize_t FdSource::Read(std::span<uint8_t> out) { return ::read(fd_, out.data(), out.size()); }

ssize_t FdSink::Write(std::span<const uint8_t> bytes) { return ::write(fd_, bytes.data(), bytes.size()); }

ReadFullResult ReadFull(ByteSource& source, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = source.Read(out.subspan(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {ReadFullResult::Status::kError, done, errno};
    }
    if (n == 0) return {ReadFullResult::Status::kEnd, done, 0};
    // A source never reports more than it was asked for; a broken one that
    // did is treated as a read error rather than trusted.
    if (static_cast<size_t>(n) > out.size() - done) return {ReadFullResult::Status::kError, done, EIO};
    done += static_cast<size_t>(n);
  }
  return {ReadFullResult::Status::kFull, done, 0};
}

bool WriteAll(ByteSink& sink, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = sink.Write(bytes.subspan(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write(2) returns 0 only for a zero-length request; a sink that makes no
    // progress would otherwise loop for ever.
    if (n == 0 || static_cast<size_t>(n) > bytes.size() - done) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vantiro_host
