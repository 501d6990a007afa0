// A byte buffer for secrets: plain values, randoms, key material, KDF output.
//
// The bytes are wiped with OPENSSL_cleanse when the buffer is destroyed,
// cleared, resized or assigned over, so no copy of a secret is left behind in
// freed memory. Use it in place of std::string or std::vector for anything
// secret; compare contents with CRYPTO_memcmp (Equals below).
#ifndef SMX_CRYPTO_SM_COMMON_SECRET_BUFFER_H_
#define SMX_CRYPTO_SM_COMMON_SECRET_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace smx {

class SecretBuffer {
 public:
  SecretBuffer() = default;
  // A buffer of `len` zero bytes.
  explicit SecretBuffer(size_t len);
  // A copy of `bytes`.
  explicit SecretBuffer(std::span<const uint8_t> bytes);
  ~SecretBuffer();

  SecretBuffer(const SecretBuffer& other);
  SecretBuffer& operator=(const SecretBuffer& other);
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

  std::span<uint8_t> span() { return {data_, len_}; }
  std::span<const uint8_t> span() const { return {data_, len_}; }

  // Resizes to `len` bytes, keeping the common prefix. New bytes are zero.
  // The old storage is wiped before it is released.
  void Resize(size_t len);
  // Appends `bytes`; the old storage is wiped when it has to grow.
  void Append(std::span<const uint8_t> bytes);
  // Wipes and releases the storage.
  void Clear();

  // Hands the storage over to a flat C interface, whose callers release
  // buffers with delete[]: returns a new[] array (never NULL; an empty one
  // when there is no storage) whose first size() bytes are the contents and
  // whose remaining bytes are zero. The buffer is left empty. The receiver
  // owns the array and wipes it before delete[].
  [[nodiscard]] uint8_t* Release();

  // Constant-time comparison of contents (lengths are not secret).
  bool Equals(std::span<const uint8_t> other) const;

 private:
  void Reserve(size_t capacity);

  uint8_t* data_ = nullptr;
  size_t len_ = 0;
  size_t capacity_ = 0;
};

}  // namespace smx

#endif  // SMX_CRYPTO_SM_COMMON_SECRET_BUFFER_H_
