/*
 * Builds output in one of three stores (a fixed span, a vector or a SecretBuffer) through a root
 * writer and child writers nested under it. The root keeps the length, a sticky failed_ flag and
 * open_, a stack of open children, each with the position of its length placeholder, the start of
 * its contents, its prefix kind and a serial. A child holds only its root, its depth and its
 * serial, and writes through the root. Any write, and Flush, first finishes every child deeper
 * than the writer used, filling in its length, so writing to a parent closes its children.
 */
#include "crypto/sm/common/byte_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace smx {

namespace {

// Identifier octets (X.690 §8.1.2).
constexpr uint8_t kConstructedBit = 0x20;
constexpr uint8_t kHighTagNumberForm = 0x1F;
constexpr uint8_t kMoreTagOctets = 0x80;
constexpr size_t kMaxIdentifierLen = 5;  // one octet, then 28 bits in septets
// Length octets (X.690 §8.1.3.4, §8.1.3.5).
constexpr size_t kMaxShortLength = 0x7F;
constexpr uint8_t kLongLengthForm = 0x80;

constexpr uint64_t kMaxU24 = 0xFFFFFF;

// Writes the identifier octets of `tag` into `out` and returns their count,
// or 0 for a tag number too large to read back.
size_t EncodeTag(DerTag tag, uint8_t (&out)[kMaxIdentifierLen]) {
  if (tag.number > kMaxTagNumber) {
    return 0;
  }
  const uint8_t leading = static_cast<uint8_t>(static_cast<uint8_t>(tag.tag_class) << 6 |
                                               (tag.constructed ? kConstructedBit : 0));
  if (tag.number < kLowTagNumberLimit) {
    out[0] = static_cast<uint8_t>(leading | tag.number);
    return 1;
  }
  out[0] = leading | kHighTagNumberForm;
  size_t num_septets = 1;
  while (num_septets < kMaxIdentifierLen - 1 && (tag.number >> (7 * num_septets)) != 0) {
    ++num_septets;
  }
  for (size_t i = 0; i < num_septets; ++i) {
    const uint8_t septet = static_cast<uint8_t>(tag.number >> (7 * (num_septets - 1 - i)) & 0x7F);
    out[1 + i] = static_cast<uint8_t>(septet | (i + 1 < num_septets ? kMoreTagOctets : 0));
  }
  return 1 + num_septets;
}

}  // namespace

ByteWriter::ByteWriter(std::span<uint8_t> out) : kind_(StorageKind::kFixed), fixed_(out) {}

// Writes append after what the store already holds; base_ marks that point, so the root's size()
// counts only new bytes.
ByteWriter::ByteWriter(std::vector<uint8_t>* out)
    : kind_(StorageKind::kVector), vector_(out), len_(out->size()), base_(out->size()) {}

ByteWriter::ByteWriter(SecretBuffer* out)
    : kind_(StorageKind::kSecret), secret_(out), len_(out->size()), base_(out->size()) {}

// A child is live while the open entry at its depth carries its serial. If child A (depth 1,
// serial 0) is finished and B is then opened at depth 1 with serial 1, A no longer matches and
// every use of it fails.
bool ByteWriter::IsLive() const {
  return is_root() || (root_ != nullptr && depth_ != 0 && depth_ <= root_->open_.size() &&
                       root_->open_[depth_ - 1].serial == serial_);
}

ByteWriter* ByteWriter::LiveRoot() {
  if (!IsLive()) {
    return nullptr;
  }
  return is_root() ? this : root_;
}

void ByteWriter::MarkFailed() {
  // A finalised child still names its root; a writer never attached has none.
  ByteWriter* root = is_root() ? this : root_;
  if (root != nullptr) {
    root->failed_ = true;
  }
}

bool ByteWriter::ok() const {
  if (!IsLive()) {
    return false;
  }
  // A child that is no longer live reports false even when its root has not failed.
  return is_root() ? !failed_ : !root_->failed_;
}

size_t ByteWriter::size() const {
  if (!IsLive()) {
    return 0;
  }
  // A child's size runs from its content_pos, after its own placeholder, to the root's current
  // end.
  return is_root() ? len_ - base_ : root_->len_ - root_->open_[depth_ - 1].content_pos;
}

uint8_t* ByteWriter::storage_data() {
  switch (kind_) {
    case StorageKind::kFixed:
      return fixed_.data();
    case StorageKind::kVector:
      return vector_->data();
    case StorageKind::kSecret:
      return secret_->data();
    case StorageKind::kNone:
      break;
  }
  return nullptr;
}

// Reserves `len` bytes at the end and returns their start in *pos. Fixed storage fails past its
// span; the others grow, turning allocation exceptions into failed_. Once failed_ is set, every
// later Extend fails.
bool ByteWriter::Extend(size_t* pos, size_t len) {
  if (failed_ || len > SIZE_MAX - len_) {
    failed_ = true;
    return false;
  }
  const size_t new_len = len_ + len;
  if (kind_ == StorageKind::kFixed) {
    if (new_len > fixed_.size()) {
      failed_ = true;
      return false;
    }
  } else if (new_len != len_) {
    try {
      if (kind_ == StorageKind::kVector) {
        vector_->resize(new_len);
      } else {
        secret_->Resize(new_len);
      }
    } catch (const std::bad_alloc&) {
      failed_ = true;
    } catch (const std::length_error&) {
      failed_ = true;
    }
    if (failed_) {
      return false;
    }
  }
  *pos = len_;
  len_ = new_len;
  return true;
}

// Children are finished innermost first, so the bytes moved here all lie after every outer child's
// positions, which stay valid.
bool ByteWriter::FinishChild(const OpenChild& child) {
  const size_t content_len = len_ - child.content_pos;
  uint8_t* data = storage_data();
  switch (child.prefix) {
    case Prefix::kU8:
    case Prefix::kU16:
    case Prefix::kU24: {
      const size_t prefix_len = child.content_pos - child.prefix_pos;
      // The length must fit the prefix: 256 content bytes under a one-byte prefix give 256 >> 8 =
      // 1 and fail.
      if (content_len >> (8 * prefix_len) != 0) {
        return false;
      }
      for (size_t i = 0; i < prefix_len; ++i) {
        data[child.prefix_pos + i] = static_cast<uint8_t>(content_len >> (8 * (prefix_len - 1 - i)));
      }
      return true;
    }
    case Prefix::kDer: {
      if (content_len <= kMaxShortLength) {
        data[child.prefix_pos] = static_cast<uint8_t>(content_len);
        return true;
      }
      // Long form: 0x80 | n, then n octets with no leading zero.
      size_t num_octets = 1;
      while (num_octets < sizeof(size_t) && (content_len >> (8 * num_octets)) != 0) {
        ++num_octets;
      }
      size_t ignored;
      if (!Extend(&ignored, num_octets)) {
        return false;
      }
      // Growing may move a vector's or SecretBuffer's data, so the pointer is fetched again.
      data = storage_data();
      std::memmove(data + child.content_pos + num_octets, data + child.content_pos, content_len);
      data[child.prefix_pos] = static_cast<uint8_t>(kLongLengthForm | num_octets);
      for (size_t i = 0; i < num_octets; ++i) {
        data[child.prefix_pos + 1 + i] = static_cast<uint8_t>(content_len >> (8 * (num_octets - 1 - i)));
      }
      return true;
    }
  }
  return false;
}

// Entries are popped even after a failure, so the stack still unwinds to `depth`; no length is
// written once failed_ is set.
void ByteWriter::FinishChildrenBelow(size_t depth) {
  while (open_.size() > depth) {
    const OpenChild child = open_.back();
    open_.pop_back();
    if (!failed_ && !FinishChild(child)) {
      failed_ = true;
    }
  }
}

// Closes the children deeper than this writer before reserving bytes, so the new bytes follow
// them, and returns the root with the start of the space.
bool ByteWriter::BeginWrite(ByteWriter** root, size_t* pos, size_t len) {
  ByteWriter* live = LiveRoot();
  if (live == nullptr) {
    MarkFailed();
    return false;
  }
  live->FinishChildrenBelow(depth_);
  if (!live->Extend(pos, len)) {
    return false;
  }
  *root = live;
  return true;
}

// Writes the low `len` bytes of v, most significant first: AddU16(0x1234) gives 12 34.
bool ByteWriter::AddBigEndian(uint64_t v, size_t len) {
  ByteWriter* root;
  size_t pos;
  if (!BeginWrite(&root, &pos, len)) {
    return false;
  }
  uint8_t* out = root->storage_data() + pos;
  for (size_t i = 0; i < len; ++i) {
    out[i] = static_cast<uint8_t>(v >> (8 * (len - 1 - i)));
  }
  return true;
}

bool ByteWriter::AddU8(uint8_t v) { return AddBigEndian(v, 1); }
bool ByteWriter::AddU16(uint16_t v) { return AddBigEndian(v, 2); }
bool ByteWriter::AddU32(uint32_t v) { return AddBigEndian(v, 4); }

bool ByteWriter::AddU24(uint32_t v) {
  // Larger values would lose their top byte in three octets, so they fail the writer.
  if (v > kMaxU24) {
    MarkFailed();
    return false;
  }
  return AddBigEndian(v, 3);
}

bool ByteWriter::AddBytesSlow(std::span<const uint8_t> bytes) {
  ByteWriter* root;
  size_t pos;
  if (!BeginWrite(&root, &pos, bytes.size())) {
    return false;
  }
  if (!bytes.empty()) {
    std::memcpy(root->storage_data() + pos, bytes.data(), bytes.size());
  }
  return true;
}

// The zeroed space points into the store, which growing a vector may move, so it is filled before
// the next write.
bool ByteWriter::AddSpace(std::span<uint8_t>* out, size_t len) {
  ByteWriter* root;
  size_t pos;
  if (!BeginWrite(&root, &pos, len)) {
    return false;
  }
  std::span<uint8_t> space(root->storage_data() + pos, len);
  std::fill(space.begin(), space.end(), uint8_t{0});
  *out = space;
  return true;
}

bool ByteWriter::AddChild(ByteWriter* child, Prefix prefix, std::span<const uint8_t> header,
                          size_t placeholder_len) {
  ByteWriter* root;
  size_t pos;
  // Space for the header and placeholder is reserved first; a rejected child then fails the whole
  // root with that space kept.
  if (!BeginWrite(&root, &pos, header.size() + placeholder_len)) {
    return false;
  }
  // A root, or this writer or one of its open parents, cannot become a new
  // child: that would cut the chain being written.
  if (child == nullptr || child->is_root() || child->IsLive()) {
    root->failed_ = true;
    return false;
  }
  uint8_t* out = root->storage_data() + pos;
  if (!header.empty()) {
    std::memcpy(out, header.data(), header.size());
  }
  std::memset(out + header.size(), 0, placeholder_len);
  const size_t prefix_pos = pos + header.size();
  // After BeginWrite closed deeper children, the open stack ends at this writer, so the new child
  // sits one level below it.
  const size_t depth = root->open_.size() + 1;
  try {
    root->open_.push_back(OpenChild{prefix_pos, prefix_pos + placeholder_len, prefix, root->next_serial_});
  } catch (const std::bad_alloc&) {
    root->failed_ = true;
    return false;
  }
  child->root_ = root;
  child->depth_ = depth;
  child->serial_ = root->next_serial_++;
  return true;
}

bool ByteWriter::AddU8LengthPrefixed(ByteWriter* child) { return AddChild(child, Prefix::kU8, {}, 1); }
bool ByteWriter::AddU16LengthPrefixed(ByteWriter* child) { return AddChild(child, Prefix::kU16, {}, 2); }
bool ByteWriter::AddU24LengthPrefixed(ByteWriter* child) { return AddChild(child, Prefix::kU24, {}, 3); }

bool ByteWriter::AddDerChild(ByteWriter* child, DerTag tag) {
  uint8_t identifier[kMaxIdentifierLen];
  // Zero means the tag number exceeds kMaxTagNumber.
  const size_t identifier_len = EncodeTag(tag, identifier);
  if (identifier_len == 0) {
    MarkFailed();
    return false;
  }
  // One placeholder octet: the short form, widened when finalised if needed.
  return AddChild(child, Prefix::kDer, std::span<const uint8_t>(identifier, identifier_len), 1);
}

// Writes the lengths of every open child below this writer and reports whether the whole root has
// failed.
bool ByteWriter::Flush() {
  ByteWriter* root = LiveRoot();
  if (root == nullptr) {
    MarkFailed();
    return false;
  }
  root->FinishChildrenBelow(depth_);
  return !root->failed_;
}

}  // namespace smx
