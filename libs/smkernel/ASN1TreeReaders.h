// The reading steps shared by the kernel's readers of parsed trees (the CMS
// envelope decoders, the PKCS#7 signed-data readers): a tree parsed from a
// buffer or from a FILE and walked over the Source contract, pieces of it
// copied out under a size limit, and the copies handed to the caller.
#ifndef SMKERNEL_ASN1_TREE_READERS_H_
#define SMKERNEL_ASN1_TREE_READERS_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/ASN1EngineSource.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel::asn1 {

inline size_t NumChildren(const NodeEx& node) { return node.vetNodes.size(); }
inline const NodeEx& Child(const NodeEx& node, size_t i) { return *node.vetNodes[i]; }

// Bytes copied out of a source, held until they are handed out.
struct Piece {
  std::unique_ptr<u8[]> bytes;
  int len = 0;
};

inline std::span<const uint8_t> View(const Piece& piece) {
  return std::span<const uint8_t>(piece.bytes.get(), static_cast<size_t>(piece.len));
}

// `len` bytes at `offset` into a new buffer with `extra` zero bytes after
// them; only the length unless `wanted`, and no buffer when there is nothing
// to hold. A length above `limit` is refused before anything is allocated.
[[nodiscard]] inline bool ReadRange(Source& source, int64_t offset, int64_t len, int64_t limit, size_t extra,
                                    bool wanted, Piece* out) {
  if (len < 0 || len > limit || (wanted && offset < 0)) return false;
  Piece piece;
  piece.len = static_cast<int>(len);
  if (wanted && static_cast<size_t>(len) + extra != 0) {
    piece.bytes.reset(new u8[static_cast<size_t>(len) + extra]());
    if (!source.ReadAt(static_cast<uint64_t>(offset),
                       std::span<uint8_t>(piece.bytes.get(), static_cast<size_t>(len)))) {
      return false;
    }
  }
  *out = std::move(piece);
  return true;
}

// The contents of the primitive elements `parts` one after the other, with
// one zero byte after them; refused when they come to more than `limit`.
[[nodiscard]] inline bool ReadJoined(Source& source, std::span<const NodeEx* const> parts, int64_t limit,
                                     Piece* out) {
  int64_t total = 0;
  for (const NodeEx* part : parts) {
    const int64_t len = part->ContentLength();
    if (len < 0 || len > limit - total) return false;
    total += len;
  }
  Piece joined;
  joined.len = static_cast<int>(total);
  joined.bytes.reset(new u8[static_cast<size_t>(total) + 1]());
  size_t at = 0;
  for (const NodeEx* part : parts) {
    const size_t len = static_cast<size_t>(part->ContentLength());
    if (!source.ReadAt(static_cast<uint64_t>(part->ValueStart),
                       std::span<uint8_t>(joined.bytes.get() + at, len))) {
      return false;
    }
    at += len;
  }
  *out = std::move(joined);
  return true;
}

// Hands a copy to the caller: the length when it is asked for, the buffer
// when it is.
template <typename T>
void HandOut(std::unique_ptr<T[]> bytes, int len, T** out, int* out_len) {
  if (out_len != nullptr) *out_len = len;
  if (out != nullptr) *out = bytes.release();
}

// Parses `bytes` and runs walk(Source&, NodeEx& root) over the tree;
// `reason` is traced when the bytes do not parse. The tree is released after
// the walk, which may take nodes out of it (detach them first). The trace
// lines name the caller's place.
template <typename Walk>
QUZO_RESULT WalkMemoryTree(const KernelTrace& trace, std::span<const uint8_t> bytes, const char* reason,
                           Walk&& walk, SourceLocation where = SourceLocation::current()) {
  return trace.Guarded(
      [&]() -> QUZO_RESULT {
        NodeEx* decoded = nullptr;
        const QUZO_RESULT status = DecodeASN1MemoryEx(bytes.data(), bytes.size(), &decoded);
        const std::unique_ptr<NodeEx> tree(decoded);
        if (status != QUZO_OK || tree == nullptr) {
          return trace.Failed("DecodeASN1MemoryEx", QUZO_E_FAIL, reason, where);
        }
        trace.Ok("DecodeASN1MemoryEx", where);
        MemorySource source(bytes);
        return walk(static_cast<Source&>(source), *tree);
      },
      where);
}

// Where in its file the tree of WalkFileTree starts.
enum class FileRoot : uint8_t {
  kFileStart,       // offset 0, whatever the stream's position (DecodeASN1FileEx)
  kStreamPosition,  // the stream's position on entry (DecodeFileFromPosition)
};

// As WalkMemoryTree, over `file` from `root` to its end; `step` names the
// parse in the trace. The stream goes back where the caller had it, whatever
// happened; a failure to put it back is the result.
template <typename Walk>
QUZO_RESULT WalkFileTree(const KernelTrace& trace, FILE* file, const char* reason, Walk&& walk,
                         FileRoot root = FileRoot::kFileStart, const char* step = "DecodeASN1FileEx",
                         SourceLocation where = SourceLocation::current()) {
  const off_t position = ftello(file);
  if (position < 0) return trace.Failed("ftell", QUZO_E_FAIL, "-1 == nPosition", where);
  const QUZO_RESULT result = trace.Guarded(
      [&]() -> QUZO_RESULT {
        NodeEx* decoded = nullptr;
        const QUZO_RESULT status = root == FileRoot::kStreamPosition ? DecodeFileFromPosition(file, &decoded)
                                                                     : DecodeASN1FileEx(file, &decoded);
        const std::unique_ptr<NodeEx> tree(decoded);
        if (status != QUZO_OK || tree == nullptr) {
          return trace.Failed(step, QUZO_E_FAIL, reason, where);
        }
        trace.Ok(step, where);
        FileSource source(file, static_cast<uint64_t>(tree->FileLength));
        return walk(static_cast<Source&>(source), *tree);
      },
      where);
  if (fseeko(file, position, SEEK_SET) != 0) return trace.Failed("fseek", QUZO_E_FAIL, "0 != nResult", where);
  return result;
}

}  // namespace smkernel::asn1

#endif  // SMKERNEL_ASN1_TREE_READERS_H_
