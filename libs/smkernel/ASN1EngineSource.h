// Internals of the ASN.1 tree engine shared by its parser and writers: the
// two sources a tree is parsed from, read through one contract, and the
// header arithmetic that AddChild and the writers must agree on.
#ifndef SMKERNEL_ASN1_ENGINE_SOURCE_H_
#define SMKERNEL_ASN1_ENGINE_SOURCE_H_

#include <cstdint>
#include <cstdio>
#include <span>

#include "crypto/sm/common/byte_reader.h"
#include "libs/smkernel/ASN1EngineEx.h"

namespace smkernel::asn1 {

// Bytes at 64-bit offsets of a source of known size. ReadAt either fills all
// of `out` from inside the source or fails; a failed read changes nothing the
// caller sees.
class Source {
 public:
  explicit Source(uint64_t size) : size_(size) {}
  virtual ~Source() = default;

  uint64_t size() const { return size_; }
  [[nodiscard]] virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;

 protected:
  // Whether [offset, offset + len) lies inside the source, without overflow.
  bool Contains(uint64_t offset, uint64_t len) const { return offset <= size_ && len <= size_ - offset; }

 private:
  uint64_t size_;
};

// A buffer in memory, read through the bounds-checked cursor.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const uint8_t> data) : Source(data.size()), data_(data) {}

  bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    smx::ByteReader reader(data_);
    return Contains(offset, out.size()) && reader.Skip(static_cast<size_t>(offset)) && reader.ReadBytes(out);
  }

 private:
  std::span<const uint8_t> data_;
};

// A seekable stream of `size` bytes. Reads at the offset where the previous
// read ended do not seek again. A short read fails: the stream shrank after
// it was measured, or a read error.
class FileSource final : public Source {
 public:
  FileSource(FILE* file, uint64_t size) : Source(size), file_(file) {}

  bool ReadAt(uint64_t offset, std::span<uint8_t> out) override;

 private:
  FILE* file_;
  // The stream position after the last read; UINT64_MAX when unknown.
  uint64_t position_ = UINT64_MAX;
};

// Measures `file` by seeking to its end, and leaves it at offset 0.
[[nodiscard]] bool MeasureStream(FILE* file, uint64_t* out_size);

// As DecodeASN1FileEx, but the root element is read at the stream's position
// on entry instead of at offset 0, for a tree stored after other data in its
// file. Node positions stay the file's own (absolute) offsets, and FileLength
// the whole file's size; the root's range ends at the end of the file.
[[nodiscard]] QUZO_RESULT DecodeFileFromPosition(FILE* file, NodeEx** root);

// Length octets of a definite length in its shortest form (X.690 §10.1).
int LengthOctetCount(uint64_t length);

// The identifier and length octets as the writers produce them for `node`:
// a parsed node keeps the form of its source (an indefinite length, or a
// long form longer than needed), so that its parent's length, taken from the
// source, still counts it; a built node gets the shortest form of ValueLength.
struct HeaderForm {
  bool indefinite = false;
  int length_octets = 1;  // including the initial octet of the long form
};
HeaderForm WrittenHeaderForm(const NodeEx& node);

}  // namespace smkernel::asn1

#endif  // SMKERNEL_ASN1_ENGINE_SOURCE_H_
