// The tree engine's writers: length octets, single TLVs, and whole trees to
// memory or to a FILE through one walk over a Sink.
//
// A tree is measured before anything is written: the size counts every
// header, Value bytes and the values held in Data or File (a header-only
// leaf counts its header only), in unsigned 64 bits against the writer's
// limit. The writer to memory allocates exactly that and writes through a
// fixed ByteWriter, so no write can pass the buffer's end.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "crypto/sm/common/byte_writer.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/ASN1EngineSource.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel::asn1 {
namespace {

enum class WriteStatus : uint8_t { kOk, kTooDeep, kTooLarge, kInvalid, kReadFault, kWriteFault };

// Maps each walk outcome to the kernel result the public writers return. kInvalid covers a
// negative length, a value range outside its source, and a memory sink that would pass its end.
QUZO_RESULT ToResult(WriteStatus status) {
  switch (status) {
    case WriteStatus::kOk:
      return QUZO_OK;
    case WriteStatus::kTooDeep:
      return QUZO_E_ASN1_TOO_DEEP;
    case WriteStatus::kTooLarge:
      return QUZO_E_ASN1_TOO_LARGE;
    case WriteStatus::kInvalid:
      return QUZO_E_INVALIDARG;
    case WriteStatus::kReadFault:
      return QUZO_E_READ_FAULT;
    case WriteStatus::kWriteFault:
      return QUZO_E_WRITE_FAULT;
  }
  // Reached only for a value outside the enum.
  return QUZO_E_FAIL;
}

// The step and reason a failed status is traced with.
void TraceFailure(const KernelTrace& trace, WriteStatus status) {
  // kOk traces nothing, so callers may pass any status.
  switch (status) {
    case WriteStatus::kTooDeep:
      trace.Failed("Check recursive deep level", ToResult(status),
                   "*pnCurrentDeepLevel > MAX_RECURSIVE_DEEP_LEVEL");
      break;
    case WriteStatus::kTooLarge:
      trace.Failed("Check ASN.1 data size", ToResult(status),
                   "MAX_ASN1_DATA_MEMORY_SIZE < nCurrentRequiredLength");
      break;
    case WriteStatus::kInvalid:
      trace.Failed("Check node", ToResult(status), "ValueLength < 0 || value outside its source");
      break;
    case WriteStatus::kReadFault:
      trace.Failed("fread", ToResult(status), "nRead != nToRead");
      break;
    case WriteStatus::kWriteFault:
      trace.Failed("fwrite", ToResult(status), "nWritten != nToWrite");
      break;
    case WriteStatus::kOk:
      break;
  }
}

// Where a leaf's value bytes come from, in the order the system looks.
enum class ValueSource : uint8_t { kNone, kOwned, kData, kFile };

// The owned Value is looked at first and counts HeldLength; Data and File count ValueLength. A
// leaf with none of them, or with zero lengths, is kNone and writes its header only, which is how
// a header-only leaf announces bytes the caller streams afterwards.
ValueSource LeafValueSource(const NodeEx& node) {
  if (node.Value != nullptr && node.HeldLength != 0) return ValueSource::kOwned;
  if (node.Data != nullptr && node.ValueLength != 0) return ValueSource::kData;
  if (node.File != nullptr && node.ValueLength != 0) return ValueSource::kFile;
  return ValueSource::kNone;
}

// Whether a value held in the source lies inside it.
bool SourceRangeValid(const NodeEx& node) {
  // Both operands are known non-negative before FileLength - ValueStart is taken, so the
  // subtraction cannot overflow.
  return node.ValueStart >= 0 && node.FileLength >= 0 && node.ValueStart <= node.FileLength &&
         node.ValueLength <= node.FileLength - node.ValueStart;
}

// Adds the encoding's size of `node` to *size, failing past `limit`. `level`
// counts the levels above `node`.
WriteStatus Measure(const NodeEx& node, int level, uint64_t limit, uint64_t* size) {
  // `level` is 0 for a root written without a counter, so levels 0 to 127 pass: 128 nesting
  // levels, failing on the 129th.
  if (level >= MAX_RECURSIVE_DEEP_LEVEL) return WriteStatus::kTooDeep;
  // Catches the -1 lengths that AddChild sets when a sum overflows.
  if (node.ValueLength < 0 || node.HeldLength < 0) return WriteStatus::kInvalid;
  const HeaderForm form = WrittenHeaderForm(node);
  // One identifier octet plus the length octets in the same form EncodeHeader writes, so the
  // measured and written sizes agree.
  uint64_t add = 1 + static_cast<uint64_t>(form.length_octets);
  if (!node.vetNodes.empty()) {
    // A node with children counts only its header here (plus 00 00 for the indefinite form); each
    // child adds its own bytes in the loop below. ValueLength is not used for this.
    if (form.indefinite) add += 2;
  } else {
    switch (LeafValueSource(node)) {
      case ValueSource::kOwned:
        add += static_cast<uint64_t>(node.HeldLength);
        break;
      case ValueSource::kData:
      case ValueSource::kFile:
        if (!SourceRangeValid(node)) return WriteStatus::kInvalid;
        add += static_cast<uint64_t>(node.ValueLength);
        break;
      case ValueSource::kNone:
        break;
    }
  }
  // Testing add > limit first keeps limit - add from wrapping. For example, with limit 0x3200000,
  // size 0x31FFFF0 and add 0x20, 0x31FFFF0 > 0x31FFFE0 gives kTooLarge.
  if (add > limit || *size > limit - add) return WriteStatus::kTooLarge;
  *size += add;
  // Null children are skipped, as Write skips them, so the two walks count the same nodes.
  for (const NodeEx* child : node.vetNodes) {
    if (child == nullptr) continue;
    const WriteStatus status = Measure(*child, level + 1, limit, size);
    if (status != WriteStatus::kOk) return status;
  }
  return WriteStatus::kOk;
}

// Where a tree's bytes go.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes all of `bytes` or returns a failed status.
  [[nodiscard]] virtual WriteStatus Put(std::span<const uint8_t> bytes) = 0;
  // Copies `len` bytes at `start` of `file`, a stream of `file_len` bytes.
  [[nodiscard]] virtual WriteStatus CopyFromFile(FILE* file, uint64_t file_len, uint64_t start,
                                                 uint64_t len) = 0;
};

// A buffer of exactly the measured size.
class MemorySink final : public Sink {
 public:
  // The writer is bounded by the measured span, so any write past it fails instead of overrunning.
  explicit MemorySink(std::span<uint8_t> out) : writer_(out) {}

  WriteStatus Put(std::span<const uint8_t> bytes) override {
    return writer_.AddBytes(bytes) ? WriteStatus::kOk : WriteStatus::kInvalid;
  }
  WriteStatus CopyFromFile(FILE* file, uint64_t file_len, uint64_t start, uint64_t len) override {
    std::span<uint8_t> room;
    // Reserves `len` bytes in the buffer and reads the value straight into them. The SIZE_MAX
    // check matters where size_t is 32 bits.
    if (len > SIZE_MAX || !writer_.AddSpace(&room, static_cast<size_t>(len))) return WriteStatus::kInvalid;
    // A fresh FileSource per value has an unknown position, so its first read seeks to `start`
    // whatever the stream's position was.
    FileSource source(file, file_len);
    return source.ReadAt(start, room) ? WriteStatus::kOk : WriteStatus::kReadFault;
  }
  // Bytes written so far, compared with the measured size after the walk.
  size_t size() const { return writer_.size(); }

 private:
  smx::ByteWriter writer_;
};

// A stream; file-held values pass through one chunk buffer.
class FileSink final : public Sink {
 public:
  explicit FileSink(FILE* out) : out_(out) {}

  WriteStatus Put(std::span<const uint8_t> bytes) override {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
      return WriteStatus::kWriteFault;
    }
    return WriteStatus::kOk;
  }
  WriteStatus CopyFromFile(FILE* file, uint64_t file_len, uint64_t start, uint64_t len) override {
    // The chunk buffer grows to at most ASN1_FILE_COPY_CHUNK_SIZE and is reused by every later
    // leaf of the same sink. For example, len 0x700000 is copied as 0x300000, 0x300000 and
    // 0x100000.
    const size_t chunk_len = static_cast<size_t>(std::min<uint64_t>(len, ASN1_FILE_COPY_CHUNK_SIZE));
    if (chunk_.size() < chunk_len) chunk_.resize(chunk_len);
    FileSource source(file, file_len);
    for (uint64_t done = 0; done < len;) {
      const std::span<uint8_t> chunk(chunk_.data(),
                                     static_cast<size_t>(std::min<uint64_t>(len - done, chunk_len)));
      // A short read fails the whole copy; chunks already put stay in the output stream.
      if (!source.ReadAt(start + done, chunk)) return WriteStatus::kReadFault;
      const WriteStatus status = Put(chunk);
      if (status != WriteStatus::kOk) return status;
      done += chunk.size();
    }
    return WriteStatus::kOk;
  }

 private:
  FILE* out_;
  std::vector<uint8_t> chunk_;
};

// The identifier and length octets of `node` into `out` (at most 10 bytes).
size_t EncodeHeader(const NodeEx& node, std::span<uint8_t, 10> out) {
  // Takes the same form Measure used, so the bytes written match the bytes counted.
  const HeaderForm form = WrittenHeaderForm(node);
  out[0] = node.Tag;
  if (form.indefinite) {
    // The indefinite form writes no length: the end-of-contents octets close the value instead.
    out[1] = 0x80;
    return 2;
  }
  const uint64_t length = static_cast<uint64_t>(node.ValueLength);
  if (form.length_octets == 1) {
    out[1] = static_cast<uint8_t>(length);
    return 2;
  }
  // The byte count comes from the form, not from the value, so a parsed long form keeps its
  // padding. For example, ValueLength 0x1234 with a four-octet form is written 84 00 00 12 34, not
  // 82 12 34.
  const int num_bytes = form.length_octets - 1;
  out[1] = static_cast<uint8_t>(0x80 | num_bytes);
  for (int i = 0; i < num_bytes; ++i) {
    const int shift = 8 * (num_bytes - 1 - i);
    // The shift guard keeps a count past eight octets from shifting by 64 or more; such octets
    // become leading zeros.
    out[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(shift < 64 ? length >> shift : 0);
  }
  // The identifier, the initial octet and num_bytes octets.
  return 1 + static_cast<size_t>(form.length_octets);
}

// Writes the measured tree under `node`, pre-order.
WriteStatus Write(const NodeEx& node, int level, Sink& sink) {
  // The same bound as Measure, so a tree that measured never fails here.
  if (level >= MAX_RECURSIVE_DEEP_LEVEL) return WriteStatus::kTooDeep;
  uint8_t header[10];
  const size_t header_len = EncodeHeader(node, header);
  WriteStatus status = sink.Put(std::span<const uint8_t>(header, header_len));
  if (status != WriteStatus::kOk) return status;
  if (!node.vetNodes.empty()) {
    for (const NodeEx* child : node.vetNodes) {
      if (child == nullptr) continue;
      status = Write(*child, level + 1, sink);
      if (status != WriteStatus::kOk) return status;
    }
    // The end-of-contents octets follow the last child, matching the two octets Measure added.
    if (WrittenHeaderForm(node).indefinite) {
      static constexpr uint8_t kEndOfContents[2] = {0, 0};
      return sink.Put(kEndOfContents);
    }
    return WriteStatus::kOk;
  }
  switch (LeafValueSource(node)) {
    case ValueSource::kOwned:
      return sink.Put(std::span<const uint8_t>(node.Value, static_cast<size_t>(node.HeldLength)));
    case ValueSource::kData:
      // Relies on Measure's SourceRangeValid check, so subspan stays inside the FileLength-byte
      // buffer. Write must therefore only run on a tree that measured.
      return sink.Put(
          std::span<const uint8_t>(node.Data, static_cast<size_t>(node.FileLength))
              .subspan(static_cast<size_t>(node.ValueStart), static_cast<size_t>(node.ValueLength)));
    case ValueSource::kFile:
      return sink.CopyFromFile(node.File, static_cast<uint64_t>(node.FileLength),
                               static_cast<uint64_t>(node.ValueStart),
                               static_cast<uint64_t>(node.ValueLength));
    case ValueSource::kNone:
      return WriteStatus::kOk;
  }
  // Reached only for a value outside the ValueSource enum.
  return WriteStatus::kInvalid;
}

// The levels above the tree the caller writes: 0 without a counter.
QUZO_RESULT LevelsAbove(const KernelTrace& trace, const int* counter, int* out) {
  *out = counter != nullptr ? *counter : 0;
  // The counter is only read, never changed, so the caller's level is the same after the call.
  if (*out < 0) {
    return trace.Failed("Check recursive deep level", QUZO_E_INVALIDARG, "*pnCurrentDeepLevel < 0");
  }
  if (*out >= MAX_RECURSIVE_DEEP_LEVEL) {
    return trace.Failed("Check recursive deep level", QUZO_E_ASN1_TOO_DEEP,
                        "*pnCurrentDeepLevel > MAX_RECURSIVE_DEEP_LEVEL");
  }
  return QUZO_OK;
}

}  // namespace
}  // namespace smkernel::asn1

using smkernel::asn1::WriteStatus;

// With `octets` NULL, only the count is returned and nothing is allocated.
int EncodeASN1Length(long long length, u8** octets) {
  if (length < 0) {
    return -1;
  }
  const uint64_t value = static_cast<uint64_t>(length);
  const int count = smkernel::asn1::LengthOctetCount(value);
  if (octets == nullptr) {
    return count;
  }
  // LengthOctetCount returns 1 to 9.
  const size_t size = static_cast<size_t>(count);
  // nothrow lets a failed allocation return -1 instead of throwing.
  u8* out = new (std::nothrow) u8[size];
  if (out == nullptr) {
    return -1;
  }
  smx::ByteWriter writer(std::span<uint8_t>(out, size));
  bool ok = true;
  if (count == 1) {
    ok = writer.AddU8(static_cast<uint8_t>(value));
  } else {
    // Long form: 0x80 | (count - 1), then the length big-endian. For example, 300 = 0x12C gives
    // count 3 and the octets 82 01 2C.
    ok = writer.AddU8(static_cast<uint8_t>(0x80 | (count - 1)));
    for (int shift = 8 * (count - 2); ok && shift >= 0; shift -= 8) {
      ok = writer.AddU8(static_cast<uint8_t>(value >> shift));
    }
  }
  // Unreachable while LengthOctetCount and the buffer size agree. The buffer is freed, so *octets
  // stays untouched.
  if (!ok) {
    delete[] out;
    return -1;
  }
  *octets = out;
  return count;
}

QUZO_RESULT ASN1Encode(u8 tag, const u8* value, int length, u8** tlv, int* tlvLength) {
  const smkernel::KernelTrace trace("ASN1Encode");
  // A NULL value is accepted with length 0, which writes an empty value.
  if (length < 0 || tlv == nullptr || tlvLength == nullptr || (value == nullptr && length > 0)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "nLength < 0 || NULL == ppTLV || NULL == pnTLVLength || NULL == pbyValue");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const int length_octets = smkernel::asn1::LengthOctetCount(static_cast<uint64_t>(length));
    // Computed in 64 bits because the header can push an int length past INT_MAX. For example,
    // length INT_MAX gives 1 + 5 + INT_MAX, which is refused.
    const int64_t total = 1 + int64_t{length_octets} + length;
    if (total > INT_MAX) {
      return trace.Failed("Check length", QUZO_E_INVALIDARG, "nTotalLength > INT_MAX");
    }
    // A local node with no parent or source: EncodeHeader gives it the shortest length form, as it
    // does for a built node.
    NodeEx node;
    node.Tag = tag;
    node.ValueLength = length;
    std::unique_ptr<u8[]> out(new u8[static_cast<size_t>(total)]);
    uint8_t header[10];
    const size_t header_len = smkernel::asn1::EncodeHeader(node, header);
    smx::ByteWriter writer(std::span<uint8_t>(out.get(), static_cast<size_t>(total)));
    if (!writer.AddBytes(std::span<const uint8_t>(header, header_len)) ||
        !writer.AddBytes(std::span<const uint8_t>(value, static_cast<size_t>(length))) ||
        writer.size() != static_cast<size_t>(total)) {
      return trace.Failed("Encode TLV", QUZO_E_FAIL, "nWritten != nTotalLength");
    }
    *tlv = out.release();
    *tlvLength = static_cast<int>(total);
    return QUZO_OK;
  });
}

QUZO_RESULT EncodeASN1ToMemory(NodeEx* pNode, u8** ppEncodedData, int* pnEncodedDataSize,
                               int* pnCurrentDeepLevel) {
  const smkernel::KernelTrace trace("EncodeASN1ToMemory");
  if (pNode == nullptr || ppEncodedData == nullptr || pnEncodedDataSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_FAIL,
                        "NULL == pNode || NULL == ppEncodedData || NULL == pnEncodedDataSize");
  }
  // Checked before the level, so a stale pointer is refused even when the level is also bad.
  if (*ppEncodedData != nullptr) {
    // A buffer the caller allocated comes without its size: nothing to check
    // the writes against.
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL != *ppEncodedData");
  }
  int level = 0;
  if (const QUZO_RESULT status = smkernel::asn1::LevelsAbove(trace, pnCurrentDeepLevel, &level);
      status != QUZO_OK) {
    return status;
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    uint64_t size = 0;
    // The tree is measured before anything is allocated, so size and depth failures cost no
    // allocation.
    WriteStatus status =
        smkernel::asn1::Measure(*pNode, level, static_cast<uint64_t>(MAX_ASN1_DATA_MEMORY_SIZE), &size);
    if (status != WriteStatus::kOk) {
      smkernel::asn1::TraceFailure(trace, status);
      return smkernel::asn1::ToResult(status);
    }
    // The trailing () zero-initialises the buffer.
    std::unique_ptr<u8[]> buffer(new u8[static_cast<size_t>(size)]());
    trace.Ok("New memory");
    smkernel::asn1::MemorySink sink(std::span<uint8_t>(buffer.get(), static_cast<size_t>(size)));
    status = smkernel::asn1::Write(*pNode, level, sink);
    // Catches a walk that wrote fewer bytes than were measured, which would otherwise hand out a
    // buffer with unwritten trailing zeros.
    if (status == WriteStatus::kOk && sink.size() != size) {
      status = WriteStatus::kInvalid;
    }
    // On any failure the unique_ptr frees the buffer, so nothing is handed out.
    if (status != WriteStatus::kOk) {
      smkernel::asn1::TraceFailure(trace, status);
      return trace.Failed("EncodeASN1Memory", smkernel::asn1::ToResult(status), "QUZO_OK != nResult");
    }
    *ppEncodedData = buffer.release();
    *pnEncodedDataSize = static_cast<int>(size);
    return QUZO_OK;
  });
}

QUZO_RESULT EncodeASN1ToFile(NodeEx* pNode, FILE* fpOutFile, int* pnEncodedDataSize,
                             int* pnCurrentDeepLevel) {
  const smkernel::KernelTrace trace("EncodeASN1ToFile");
  if (pNode == nullptr || fpOutFile == nullptr || pnEncodedDataSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_FAIL,
                        "NULL == pNode || NULL == fpOutFile || NULL == pnEncodedDataSize");
  }
  // A negative count would raise the limit below past INT_MAX.
  if (*pnEncodedDataSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "*pnEncodedDataSize < 0");
  }
  int level = 0;
  if (const QUZO_RESULT status = smkernel::asn1::LevelsAbove(trace, pnCurrentDeepLevel, &level);
      status != QUZO_OK) {
    return status;
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // No size limit but the count's: the total must fit *pnEncodedDataSize.
    const uint64_t limit = static_cast<uint64_t>(INT_MAX - *pnEncodedDataSize);
    uint64_t size = 0;
    // Measuring first means depth, size and range faults fail before any byte reaches the stream.
    // Only read and write faults can leave partial output.
    WriteStatus status = smkernel::asn1::Measure(*pNode, level, limit, &size);
    if (status == WriteStatus::kOk) {
      smkernel::asn1::FileSink sink(fpOutFile);
      status = smkernel::asn1::Write(*pNode, level, sink);
      // Buffered bytes that cannot be flushed count as a write fault, so success means the stream
      // took them all.
      if (status == WriteStatus::kOk && std::fflush(fpOutFile) != 0) {
        status = WriteStatus::kWriteFault;
      }
    }
    if (status != WriteStatus::kOk) {
      smkernel::asn1::TraceFailure(trace, status);
      return smkernel::asn1::ToResult(status);
    }
    trace.Ok("EncodeASN1File");
    *pnEncodedDataSize += static_cast<int>(size);
    return QUZO_OK;
  });
}
