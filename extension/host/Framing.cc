/*
 * Turns a byte stream into messages and back, in two formats: FrameReader and FrameWriter put a
 * 4-byte native-order length before each body, and LineReader and LineWriter use one line per
 * message. Readers pull bytes from a ByteSource and report each outcome as an InMessage whose kind
 * tells the loop whether to use the message, skip it or stop. Writers build the whole outgoing
 * message in one SecretBuffer and hand it to WriteAll. LineReader keeps unread bytes in buffer_
 * between calls, so lines that arrive in one read are returned by successive Next calls.
 */
#include "extension/host/Framing.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace vantiro_host {
namespace {

constexpr size_t kHeaderLen = sizeof(uint32_t);
// Oversized messages are dropped through a buffer of this size.
constexpr size_t kDiscardChunkLen = 4096;

InMessage Event(InMessage::Kind kind, int error_number = 0) {
  InMessage m;
  m.kind = kind;
  m.error_number = error_number;
  return m;
}

// A short read that is not an error means the input ended partway through a frame, so it becomes
// kTruncated.
InMessage FromShortRead(const ReadFullResult& r) {
  if (r.status == ReadFullResult::Status::kError) return Event(InMessage::Kind::kError, r.error_number);
  return Event(InMessage::Kind::kTruncated);
}

// An empty line also counts as blank, since all_of holds on an empty range.
bool IsBlank(std::span<const uint8_t> line) {
  return std::all_of(line.begin(), line.end(), [](uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

InMessage FrameReader::Next() {
  std::array<uint8_t, kHeaderLen> header{};
  const ReadFullResult h = ReadFull(source_, header);
  // End of input with nothing read is a clean stop between frames; ending after one to three
  // header bytes falls through to kTruncated.
  if (h.status == ReadFullResult::Status::kEnd && h.num_read == 0) return Event(InMessage::Kind::kEnd);
  if (h.status != ReadFullResult::Status::kFull) return FromShortRead(h);

  uint32_t len = 0;
  // On a little-endian machine the header bytes 10 00 00 00 give len 16.
  std::memcpy(&len, header.data(), kHeaderLen);  // native byte order
  if (len == 0) return Event(InMessage::Kind::kEmpty);

  if (len > kMaxMessageLen) {
    std::array<uint8_t, kDiscardChunkLen> chunk{};
    // The oversized body is read and dropped in chunks so the next header starts at the right
    // offset: a 100000-byte body takes 24 full chunks and one of 1696 bytes.
    size_t left = len;
    while (left > 0) {
      const size_t n = std::min(left, chunk.size());
      const ReadFullResult r = ReadFull(source_, std::span<uint8_t>(chunk.data(), n));
      if (r.status != ReadFullResult::Status::kFull) return FromShortRead(r);
      left -= n;
    }
    OPENSSL_cleanse(chunk.data(), chunk.size());
    return Event(InMessage::Kind::kTooLarge);
  }

  InMessage m;
  m.kind = InMessage::Kind::kMessage;
  // len is at most kMaxMessageLen here, so this allocation is bounded.
  m.body.Resize(len);
  const ReadFullResult b = ReadFull(source_, m.body.span());
  if (b.status != ReadFullResult::Status::kFull) return FromShortRead(b);
  return m;
}

bool FrameWriter::Send(std::span<const uint8_t> json) {
  // The length must fit the 32-bit header; a larger message is refused rather than given a
  // truncated length.
  if (json.size() > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t len = static_cast<uint32_t>(json.size());
  // Header and body go out in one buffer so a reader never sees a header
  // without its body when the write is split.
  smx::SecretBuffer frame(kHeaderLen + json.size());
  std::memcpy(frame.data(), &len, kHeaderLen);
  if (!json.empty()) std::memcpy(frame.data() + kHeaderLen, json.data(), json.size());
  return WriteAll(sink_, frame.span());
}

void LineReader::Compact() {
  if (begin_ == 0) return;
  const size_t live = end_ - begin_;
  if (live > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, live);
  // After the move, the bytes from live up to the old end_ hold stale copies, so they are wiped.
  OPENSSL_cleanse(buffer_.data() + live, end_ - live);
  begin_ = 0;
  end_ = live;
}

InMessage LineReader::Next() {
  // Room for one whole line of the largest size, its '\n', and a '\r'.
  constexpr size_t kBufferLen = kMaxMessageLen + 2;
  if (buffer_.size() != kBufferLen) buffer_.Resize(kBufferLen);
  bool discarding = false;  // inside a line that is too long
  // Lets the search skip bytes already searched before the last read.
  size_t scanned = begin_;  // bytes before this hold no '\n'
  for (;;) {
    const auto first = buffer_.span().begin();
    const auto newline = std::find(first + static_cast<ptrdiff_t>(scanned),
                                   first + static_cast<ptrdiff_t>(end_), static_cast<uint8_t>('\n'));
    if (newline != first + static_cast<ptrdiff_t>(end_)) {
      const size_t line_end = static_cast<size_t>(newline - first);
      const std::span<const uint8_t> line(buffer_.data() + begin_, line_end - begin_);
      begin_ = line_end + 1;
      scanned = begin_;
      // The '\n' that ends an overlong line has been reached: its tail is dropped and the whole
      // line is reported once as kTooLarge.
      if (discarding) return Event(InMessage::Kind::kTooLarge);
      // A blank line is consumed, and the search goes on in what is already buffered.
      if (IsBlank(line)) continue;
      std::span<const uint8_t> text = line;
      // line holds at least one byte here, because an empty line counts as blank.
      if (text.back() == '\r') text = text.first(text.size() - 1);
      if (text.size() > kMaxMessageLen) return Event(InMessage::Kind::kTooLarge);
      InMessage m;
      m.kind = InMessage::Kind::kMessage;
      m.body = smx::SecretBuffer(text);
      return m;
    }
    scanned = end_;
    // At end of input, an unterminated rest such as a final "cd" with no '\n' is still returned as
    // the last message.
    if (at_end_) {
      const std::span<const uint8_t> rest(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      if (discarding) return Event(InMessage::Kind::kTooLarge);
      if (rest.empty() || IsBlank(rest)) return Event(InMessage::Kind::kEnd);
      if (rest.size() > kMaxMessageLen) return Event(InMessage::Kind::kTooLarge);
      InMessage m;
      m.kind = InMessage::Kind::kMessage;
      m.body = smx::SecretBuffer(rest);
      return m;
    }
    if (end_ - begin_ > kMaxMessageLen + 1) {
      // No '\n' within the longest allowed line: drop what we have and keep
      // dropping up to the next '\n'.
      discarding = true;
      begin_ = end_;
    }
    // At most kMaxMessageLen + 1 bytes stay, so there is room to read.
    Compact();
    scanned = end_;
    const ssize_t n = source_.Read(buffer_.span().subspan(end_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Event(InMessage::Kind::kError, errno);
    }
    if (n == 0) {
      // End of input is recorded, and the loop runs once more to hand out whatever is still
      // buffered.
      at_end_ = true;
      continue;
    }
    // A source that reports more bytes than the space it was given is treated as a read error.
    if (static_cast<size_t>(n) > buffer_.size() - end_) return Event(InMessage::Kind::kError, EIO);
    end_ += static_cast<size_t>(n);
  }
}

bool LineWriter::Send(std::span<const uint8_t> json) {
  // A '\n' inside the text would split it into two messages for a LineReader, so such input is
  // refused.
  if (std::find(json.begin(), json.end(), static_cast<uint8_t>('\n')) != json.end()) return false;
  smx::SecretBuffer line(json.size() + 1);
  if (!json.empty()) std::memcpy(line.data(), json.data(), json.size());
  line[json.size()] = '\n';
  return WriteAll(sink_, line.span());
}

}  // namespace vantiro_host
