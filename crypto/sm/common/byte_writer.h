// ByteWriter: a builder that grows or fails, never writing past its room.
//
// A root writer appends to storage the caller owns: a fixed span (never
// grown), a std::vector, or a SecretBuffer for secret output (wiped whenever
// it moves). Multi-byte integers are written big-endian.
//
// Nested length-prefixed fields are written through child writers: a child
// appends after a placeholder for its length, which is filled in when the
// child is finalised. Flush() finalises every open child below a writer;
// writing to a writer finalises its open children first, after which they
// refuse every write. A DER element's length gets its shortest form (X.690
// §10.1) when it is finalised, moving the contents if it needs more than one
// octet.
//
// Failure is sticky: once any write through a root or one of its children
// fails (no room, a length that does not fit its prefix, a write through a
// finalised child, no memory), every later write fails too and ok() is
// false. A failed write changes nothing, but the bytes of a failed build are
// incomplete: discard them. Until Flush() succeeds, open children's length
// placeholders are not filled in.
//
// A root may not be moved or copied while it is in use, and children must
// not outlive their root.
#ifndef SMX_CRYPTO_SM_COMMON_BYTE_WRITER_H_
#define SMX_CRYPTO_SM_COMMON_BYTE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "crypto/sm/common/der_tag.h"
#include "crypto/sm/common/secret_buffer.h"

namespace smx {

class ByteWriter {
 public:
  // A writer that is not attached: every write fails until a parent's
  // Add...Child() attaches it as a child.
  ByteWriter() = default;
  // Writes into `out` from its start; size() is the count written.
  explicit ByteWriter(std::span<uint8_t> out);
  // Appends to `*out`, which grows as needed; it must outlive the writer.
  explicit ByteWriter(std::vector<uint8_t>* out);
  explicit ByteWriter(SecretBuffer* out);

  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  // False once any write failed.
  bool ok() const;
  // Bytes written through this writer: for a child, its contents so far
  // (open grandchildren's placeholders included), 0 once it is finalised.
  size_t size() const;

  [[nodiscard]] bool AddU8(uint8_t v);
  [[nodiscard]] bool AddU16(uint16_t v);
  // Fails if v does not fit in 24 bits.
  [[nodiscard]] bool AddU24(uint32_t v);
  [[nodiscard]] bool AddU32(uint32_t v);
  [[nodiscard]] bool AddBytes(std::span<const uint8_t> bytes) {
    // Inline for the hot case of decoders writing a few bytes at a time: a
    // fixed root with no open child and room left.
    if (kind_ == StorageKind::kFixed && open_.empty() && !failed_ && bytes.size() <= fixed_.size() - len_) {
      if (!bytes.empty()) {
        std::memcpy(fixed_.data() + len_, bytes.data(), bytes.size());
      }
      len_ += bytes.size();
      return true;
    }
    return AddBytesSlow(bytes);
  }
  // Appends `len` zero bytes and sets `out` to them, for the caller to fill
  // in before the next write through this root or any of its children.
  [[nodiscard]] bool AddSpace(std::span<uint8_t>* out, size_t len);

  // Attaches `child` as a field prefixed by its length in 1, 2 or 3
  // big-endian bytes. Finalising fails if the contents are longer than the
  // prefix can count.
  [[nodiscard]] bool AddU8LengthPrefixed(ByteWriter* child);
  [[nodiscard]] bool AddU16LengthPrefixed(ByteWriter* child);
  [[nodiscard]] bool AddU24LengthPrefixed(ByteWriter* child);
  // Writes the identifier octets of `tag` and attaches `child` as the
  // element's contents, with a definite length in its shortest form.
  [[nodiscard]] bool AddDerChild(ByteWriter* child, DerTag tag);

  // Finalises every open child below this writer; for a root, the storage
  // then holds the whole encoding. Returns ok().
  [[nodiscard]] bool Flush();

 private:
  enum class StorageKind : uint8_t { kNone, kFixed, kVector, kSecret };
  enum class Prefix : uint8_t { kU8, kU16, kU24, kDer };

  // An open child: where its length placeholder sits and how it is written.
  struct OpenChild {
    size_t prefix_pos;
    size_t content_pos;
    Prefix prefix;
    uint64_t serial;
  };

  bool is_root() const { return kind_ != StorageKind::kNone; }
  // A root, or a child that is still open.
  bool IsLive() const;
  // The root of a live writer, nullptr for a detached or finalised child.
  ByteWriter* LiveRoot();
  // Marks the root failed: the live one, or the one a finalised child had.
  void MarkFailed();
  // Finalises the open children deeper than `depth`.
  void FinishChildrenBelow(size_t depth);
  bool FinishChild(const OpenChild& child);
  // Makes room for `len` more bytes at the end of the root's storage and
  // sets `pos` to where they start; on failure marks the root failed.
  bool Extend(size_t* pos, size_t len);
  // Room for a write of `len` bytes through this writer: finalises its open
  // children, then extends the root's storage. Sets `root` and `pos`.
  bool BeginWrite(ByteWriter** root, size_t* pos, size_t len);
  bool AddBigEndian(uint64_t v, size_t len);
  bool AddBytesSlow(std::span<const uint8_t> bytes);
  bool AddChild(ByteWriter* child, Prefix prefix, std::span<const uint8_t> header, size_t placeholder_len);
  uint8_t* storage_data();

  // Root state.
  StorageKind kind_ = StorageKind::kNone;
  std::span<uint8_t> fixed_;
  std::vector<uint8_t>* vector_ = nullptr;
  SecretBuffer* secret_ = nullptr;
  size_t len_ = 0;   // bytes in use; the vector and SecretBuffer hold exactly this many
  size_t base_ = 0;  // what the vector or SecretBuffer held before
  bool failed_ = false;
  std::vector<OpenChild> open_;  // open children, outermost first
  uint64_t next_serial_ = 1;

  // Child state: which open child this writer is.
  ByteWriter* root_ = nullptr;
  size_t depth_ = 0;  // 1 for a child of the root
  uint64_t serial_ = 0;
};

}  // namespace smx

#endif  // SMX_CRYPTO_SM_COMMON_BYTE_WRITER_H_
