/* The kernel's ASN.1 tree engine: a tree of NodeEx nodes, built bottom-up and
 * written out as DER, or parsed from a DER/BER buffer or FILE (ITU-T X.690).
 *
 * A parsed node refers to its source (Data or File at ValueStart) and owns
 * nothing but its children: the caller keeps the buffer alive, or the stream
 * open, for as long as it uses the tree. A built leaf owns its Value bytes
 * (new[]), or is header-only: it announces ValueLength bytes that the caller
 * streams after the encoding. A tree is released by deleting its root.
 *
 * Only the identifier's one-octet form is supported (tag numbers 0 to 30), and
 * parsed lengths take at most four long-form octets: sources are below 4 GiB.
 *
 * This header is C++: NodeEx is the kernel's one class. */
#ifndef SMKERNEL_ASN1_ENGINE_EX_H_
#define SMKERNEL_ASN1_ENGINE_EX_H_

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

/* The largest encoding the writer to memory allocates. The parsers read
 * sources of any size: MAX_ASN1_PARSED_NODES bounds what a parse allocates. */
static const int64_t MAX_ASN1_DATA_MEMORY_SIZE = 0x3200000;
/* Nesting levels (the root is level 1): the writers accept 128 and fail on
 * the 129th; the parser accepts 127 and fails on the 128th. */
static const int MAX_RECURSIVE_DEEP_LEVEL = 128;
/* The unit in which a file-held value is copied to a FILE. */
static const int64_t ASN1_FILE_COPY_CHUNK_SIZE = 0x300000;
/* The most nodes one parse creates: beyond it the parse fails, so that a
 * large input of tiny elements cannot make millions of nodes. */
static const int64_t MAX_ASN1_PARSED_NODES = 1000000;
/* ValueLength and TotalLength of a node whose indefinite length is not
 * resolved yet. InfiniteLength, not this value, tells such a node apart: a
 * definite length may be 0xFFFFFFFF too. */
static const int64_t ASN1_UNRESOLVED_LENGTH = 0xFFFFFFFF;

class NodeEx {
 public:
  /* Every field zero: a creator sets the fields it needs. */
  NodeEx() = default;
  /* Releases Value and every child; the source is not touched. */
  ~NodeEx();

  NodeEx(const NodeEx &) = delete;
  NodeEx &operator=(const NodeEx &) = delete;

  /* Appends `child` (taking ownership; NULL is ignored) and adds its encoded
   * size to ValueLength and its in-memory size to HeldLength. The child must
   * be complete. A child with a negative length, or a sum that would pass
   * 2^62, makes both lengths of this node -1, which every writer refuses. */
  void AddChild(NodeEx *child);

  /* Identifier + length octets + ValueLength: the whole encoding's size.
   * 0xFFFFFFFF when it does not fit 32 bits or the lengths are invalid. */
  uint32_t GetTotalRequiredSize();
  /* Identifier + length octets + HeldLength: what the writer to memory
   * produces for a built tree. 0xFFFFFFFF as above. */
  uint32_t GetCurrentRequiredLength();

  /* The length of the contents: ValueLength without the two end-of-contents
   * octets that a resolved indefinite length counts in it; -1 while the
   * indefinite length is unresolved. */
  int64_t ContentLength() const;

  /* Parsing allocates one node per element, up to MAX_ASN1_PARSED_NODES, so
   * the small fields share one eight-byte slot: a node is 104 bytes, a
   * 112-byte block of the allocator (with eight-byte fields one after the
   * other it was 120 bytes, a 128-byte block). */
  FILE *File = nullptr;
  const u8 *Data = nullptr;
  int64_t ValueStart = 0;
  u8 Tag = 0;
  /* 2 when the node was parsed with an indefinite length that has been
   * resolved: ValueLength counts the end-of-contents octets, and the writers
   * reproduce the indefinite form. 0 otherwise. */
  uint8_t EndOfContentsOctets = 0;
  uint16_t InfiniteLength = 0;
  /* 1 to 9 (the initial octet and at most eight more). */
  int32_t LengthOctets = 0;
  int64_t ValueLength = 0;
  int64_t HeldLength = 0;
  u8 *Value = nullptr;
  int64_t TotalLength = 0;
  int64_t FileLength = 0;
  NodeEx *Parent = nullptr;
  std::vector<NodeEx *> vetNodes;
};

/* The number of length octets of `length` (X.690 §8.1.3): 1 below 128, else
 * 1 + the bytes of the length without leading zeros. When `octets` is not
 * NULL it receives them in a new[] buffer that the caller releases with
 * delete[]. -1 for a negative length or when memory runs out (*octets is then
 * untouched). */
int EncodeASN1Length(long long length, u8 **octets);

/* Encodes one TLV: `tag`, the length octets of `length`, then `length` bytes
 * of `value` (borrowed; may be NULL when length is 0). On success *tlv
 * receives a new[] buffer owned by the caller and *tlvLength its size.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a negative length, NULL outputs or
 * NULL value with a positive length, or a TLV that would not fit an int;
 * QUZO_E_FAIL when memory runs out. */
QUZO_RESULT ASN1Encode(u8 tag, const u8 *value, int length, u8 **tlv, int *tlvLength);

/* Writes the tree under `pNode` into a new[] buffer sized for the whole
 * encoding: headers, Value bytes and the values held in Data or File.
 * *ppEncodedData must be NULL on entry (a caller-allocated buffer has no
 * capacity to check against and is refused). On success *ppEncodedData (owned
 * by the caller) and *pnEncodedDataSize are set; on failure nothing is handed
 * out. `pnCurrentDeepLevel`, when given, is the nesting level above pNode and
 * is the same after the call.
 * Returns QUZO_OK; QUZO_E_FAIL for a NULL node or output; QUZO_E_INVALIDARG
 * for a non-NULL *ppEncodedData, a node with invalid lengths or a value range
 * outside its source; QUZO_E_ASN1_TOO_DEEP beyond MAX_RECURSIVE_DEEP_LEVEL
 * levels; QUZO_E_ASN1_TOO_LARGE beyond MAX_ASN1_DATA_MEMORY_SIZE bytes;
 * QUZO_E_READ_FAULT when a file-held value cannot be read. */
QUZO_RESULT EncodeASN1ToMemory(NodeEx *pNode, u8 **ppEncodedData, int *pnEncodedDataSize,
                               int *pnCurrentDeepLevel);

/* Writes the tree under `pNode` to `fpOutFile` at its position; file-held
 * values are copied in chunks of ASN1_FILE_COPY_CHUNK_SIZE. On success the
 * encoding's size is added to *pnEncodedDataSize. The stream is borrowed.
 * Returns as EncodeASN1ToMemory, with QUZO_E_ASN1_TOO_LARGE when the
 * encoding's size does not fit an int, and QUZO_E_WRITE_FAULT when a write
 * fails; what was written before a failure stays in the stream. */
QUZO_RESULT EncodeASN1ToFile(NodeEx *pNode, FILE *fpOutFile, int *pnEncodedDataSize, int *pnCurrentDeepLevel);

/* Parses the element at the start of the `size` bytes at `data` (DER, or BER
 * with indefinite lengths on constructed elements); bytes after it are not
 * looked at. The nodes refer to `data`, which the caller keeps alive.
 * Returns QUZO_OK with the tree in *root (owned by the caller);
 * QUZO_E_INVALIDARG for NULL arguments; QUZO_E_FAIL for a malformed root
 * (*root untouched), or malformed, too deep or too many elements inside it:
 * then *root holds the part parsed so far, which the caller deletes. */
QUZO_RESULT DecodeASN1MemoryEx(const u8 *data, unsigned long size, NodeEx **root);

/* As DecodeASN1MemoryEx, from the start of `file` whatever its position; the
 * stream is left where parsing ended, and the nodes refer to it. */
QUZO_RESULT DecodeASN1FileEx(FILE *file, NodeEx **root);

/* Copies `pExistingNode` (with its children when `recursive`) into *copy,
 * whose Parent is NULL. The copy refers to the same source; an owned Value is
 * copied into the copy's own buffer. Returns QUZO_OK; QUZO_E_FAIL for a NULL
 * node or output, a tree deeper than MAX_RECURSIVE_DEEP_LEVEL, or no memory
 * (no copy). */
QUZO_RESULT DuplicateNodeEx(NodeEx *pExistingNode, NodeEx **copy, bool recursive);

/* Traces the node's tag, value length and value start at level 3 (not its
 * children). Returns the trace call's result. */
int PrintNodeEx(NodeEx *node);

#endif /* SMKERNEL_ASN1_ENGINE_EX_H_ */
