/*
 * Implements SecretBuffer over one new[] array: capacity_ bytes, of which the first len_ are the
 * contents and the rest are zero. Reserve is the only place storage is replaced. Resize and Append
 * grow through it, doubling the capacity. Every path that gives storage back (Reserve, Clear, and
 * through Clear the destructor and move assignment) wipes the whole capacity before delete[].
 * Copies are built with Append, and copy assignment moves a finished copy in.
 */
#include "crypto/sm/common/secret_buffer.h"

#include <cstring>
#include <new>
#include <utility>

#include <openssl/crypto.h>

namespace smx {

SecretBuffer::SecretBuffer(size_t len) { Resize(len); }

SecretBuffer::SecretBuffer(std::span<const uint8_t> bytes) { Append(bytes); }

SecretBuffer::~SecretBuffer() { Clear(); }

SecretBuffer::SecretBuffer(const SecretBuffer& other) { Append(other.span()); }

SecretBuffer& SecretBuffer::operator=(const SecretBuffer& other) {
  if (this != &other) {
    // The copy is made first, so if it throws bad_alloc, *this keeps its old contents; the move
    // assignment then wipes the old storage through Clear.
    SecretBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      len_(std::exchange(other.len_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    Clear();
    data_ = std::exchange(other.data_, nullptr);
    len_ = std::exchange(other.len_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void SecretBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) {
    return;
  }
  // The new array is zero-filled, so bytes past len_ start out zero; Resize's zero-filled growth
  // and Release rely on this.
  auto* fresh = new uint8_t[capacity]();
  if (len_ != 0) {
    std::memcpy(fresh, data_, len_);
  }
  if (data_ != nullptr) {
    OPENSSL_cleanse(data_, capacity_);
    delete[] data_;
  }
  data_ = fresh;
  capacity_ = capacity;
}

void SecretBuffer::Resize(size_t len) {
  if (len > capacity_) {
    // Geometrically, like Append, so a builder growing it a few bytes at a
    // time stays linear overall.
    const size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
    // With capacity 16, Resize(20) reserves 32, while Resize(100) reserves exactly 100.
    Reserve(len > doubled ? len : doubled);
  } else if (len < len_) {
    // Wiping the cut-off tail keeps every byte past len_ zero, so growing again within the
    // capacity exposes only zeros.
    OPENSSL_cleanse(data_ + len, len_ - len);
  }
  len_ = len;
}

void SecretBuffer::Append(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  // An overflowing total length is reported as an allocation failure.
  if (bytes.size() > SIZE_MAX - len_) {
    throw std::bad_alloc();
  }
  const size_t needed = len_ + bytes.size();
  if (needed > capacity_) {
    // Grow geometrically so repeated appends stay linear overall.
    const size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
    Reserve(needed > doubled ? needed : doubled);
  }
  std::memcpy(data_ + len_, bytes.data(), bytes.size());
  len_ = needed;
}

void SecretBuffer::Clear() {
  if (data_ != nullptr) {
    OPENSSL_cleanse(data_, capacity_);
    delete[] data_;
  }
  data_ = nullptr;
  len_ = 0;
  capacity_ = 0;
}

uint8_t* SecretBuffer::Release() {
  // Every byte past len_ is zero: fresh storage is zeroed, and shrinking
  // wipes what it cuts off.
  uint8_t* out = data_ != nullptr ? data_ : new uint8_t[1]();
  data_ = nullptr;
  len_ = 0;
  capacity_ = 0;
  return out;
}

bool SecretBuffer::Equals(std::span<const uint8_t> other) const {
  if (other.size() != len_) {
    return false;
  }
  // An empty buffer may have a null data_, so it is never handed to CRYPTO_memcmp.
  return len_ == 0 || CRYPTO_memcmp(data_, other.data(), len_) == 0;
}

}  // namespace smx
