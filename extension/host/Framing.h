// The two wire formats of the host.
//
// Native messaging (what browsers speak): each message is a 4-byte length in
// the machine's native byte order followed by that many bytes of UTF-8 JSON.
// Lines (for people and scripts, `--lines`): each message is one line of
// JSON ending in '\n'.
//
// Readers never trust the length they are given: a message over
// kMaxMessageLen is skipped whole (its bytes read and dropped, so the next
// message starts where it should) and reported as kTooLarge. Message bytes may
// hold typed characters, so they live in SecretBuffers and are wiped.
#ifndef EXTENSION_HOST_FRAMING_H_
#define EXTENSION_HOST_FRAMING_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/sm/common/secret_buffer.h"
#include "extension/host/ByteStream.h"

namespace vantiro_host {

// The largest incoming message accepted, in bytes. Page messages are a few
// hundred bytes; the limit keeps a hostile length from making us allocate.
inline constexpr size_t kMaxMessageLen = 64 * 1024;

// What one read of the input gave.
struct InMessage {
  enum class Kind {
    kMessage,    // `body` holds one message
    kEmpty,      // a message of length zero; skipped
    kTooLarge,   // a message over kMaxMessageLen; skipped whole
    kEnd,        // end of input between messages
    kTruncated,  // end of input inside a message (its header or its body)
    kError,      // a read error; `error_number` says which
  };
  Kind kind = Kind::kEnd;
  smx::SecretBuffer body;
  int error_number = 0;
};

class MessageReader {
 public:
  virtual ~MessageReader() = default;
  // The next message or event. After kEnd, kTruncated or kError the input is
  // finished and must not be read again.
  virtual InMessage Next() = 0;
};

class MessageWriter {
 public:
  virtual ~MessageWriter() = default;
  // Sends one message whole. False when it could not be written (the reader
  // has gone, or the message cannot be framed).
  [[nodiscard]] virtual bool Send(std::span<const uint8_t> json) = 0;
};

// Native-messaging frames.
class FrameReader final : public MessageReader {
 public:
  explicit FrameReader(ByteSource& source) : source_(source) {}
  InMessage Next() override;

 private:
  ByteSource& source_;
};

class FrameWriter final : public MessageWriter {
 public:
  explicit FrameWriter(ByteSink& sink) : sink_(sink) {}
  [[nodiscard]] bool Send(std::span<const uint8_t> json) override;

 private:
  ByteSink& sink_;
};

// One message per line. A trailing '\r' is dropped, lines of white space
// only are passed over, and a last line without its '\n' still counts.
class LineReader final : public MessageReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}
  InMessage Next() override;

 private:
  // Moves bytes [begin_, end_) to the front and wipes the rest.
  void Compact();

  ByteSource& source_;
  smx::SecretBuffer buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read in
  bool at_end_ = false;
};

class LineWriter final : public MessageWriter {
 public:
  explicit LineWriter(ByteSink& sink) : sink_(sink) {}
  // `json` must not contain a line end; compact JSON never does.
  [[nodiscard]] bool Send(std::span<const uint8_t> json) override;

 private:
  ByteSink& sink_;
};

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_FRAMING_H_
