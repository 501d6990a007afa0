// ByteReader: a bounds-checked cursor over untrusted bytes.
//
// It only moves forward inside the span it was given. Every read either
// succeeds, fills its outputs and advances, or fails, leaving the cursor and
// the outputs as they were; nothing reads past the end. Multi-byte integers
// are big-endian (network order). A length-prefixed field or an ASN.1 element
// yields a child reader over exactly its contents, so a parser can never
// wander from one field into the next.
//
// The reader does not own its bytes: they must outlive it and every child.
#ifndef SMX_CRYPTO_SM_COMMON_BYTE_READER_H_
#define SMX_CRYPTO_SM_COMMON_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/sm/common/der_tag.h"

namespace smx {

// Which ASN.1 encoding rules an element must follow (ITU-T X.690). The caller
// chooses: DER for what is signed or hashed, BER only where the format allows
// it (PKCS#7 and CMS messages from other software).
enum class Asn1Rules : uint8_t {
  // Definite lengths in their shortest form only (X.690 §10.1).
  kDer,
  // Also indefinite lengths on constructed elements, and longer length forms
  // than needed (X.690 §8.1.3).
  kBer,
};

// More length octets than this fail: 2^64 bytes is beyond any input, and a
// BER encoder padding a length with zero octets needs no more room.
inline constexpr size_t kMaxLengthOctets = 8;

// The identifier and length octets of one ASN.1 element.
struct TlvHeader {
  DerTag tag;
  // Bytes taken by the identifier and length octets.
  size_t header_len = 0;
  // BER only: the contents run up to an end-of-contents element (00 00), and
  // content_len is 0.
  bool indefinite = false;
  size_t content_len = 0;
};

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t remaining() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  // The bytes not read yet; the cursor does not move.
  std::span<const uint8_t> unread() const { return data_; }

  // Inline: byte-at-a-time parsers (Base64) call these in their inner loop.
  [[nodiscard]] bool ReadU8(uint8_t* out) {
    if (data_.empty()) {
      return false;
    }
    *out = data_[0];
    data_ = data_.subspan(1);
    return true;
  }
  [[nodiscard]] bool PeekU8(uint8_t* out) const {
    if (data_.empty()) {
      return false;
    }
    *out = data_[0];
    return true;
  }
  [[nodiscard]] bool ReadU16(uint16_t* out);
  [[nodiscard]] bool ReadU24(uint32_t* out);
  [[nodiscard]] bool ReadU32(uint32_t* out);

  // Copies the next out.size() bytes into `out`.
  [[nodiscard]] bool ReadBytes(std::span<uint8_t> out);
  // Sets `out` to the next `len` bytes, without copying.
  [[nodiscard]] bool ReadSpan(std::span<const uint8_t>* out, size_t len);
  // Sets `out` to a reader over the next `len` bytes.
  [[nodiscard]] bool ReadChild(ByteReader* out, size_t len);
  [[nodiscard]] bool Skip(size_t len);
  // Takes everything that is left; never fails.
  std::span<const uint8_t> ReadRest();

  // A length of 1, 2 or 3 big-endian bytes, then that many bytes, read as a
  // child. A length larger than what follows it fails.
  [[nodiscard]] bool ReadU8LengthPrefixed(ByteReader* out);
  [[nodiscard]] bool ReadU16LengthPrefixed(ByteReader* out);
  [[nodiscard]] bool ReadU24LengthPrefixed(ByteReader* out);

  // ASN.1 elements (X.690 §8.1). These check one element's identifier and
  // length octets; nesting depth and what the contents mean are the
  // caller's. Fails on:
  // - a tag number in the high-tag-number form below 31, with a leading zero
  //   septet, or above kMaxTagNumber (X.690 §8.1.2.4);
  // - the reserved length octet 0xFF, more than kMaxLengthOctets length
  //   octets, or a length larger than what follows the header;
  // - under DER: a length not in its shortest form, an indefinite length, or
  //   an end-of-contents element;
  // - under BER: an indefinite length on a primitive element, or an
  //   end-of-contents element other than the two octets 00 00.

  // Reads the identifier and length octets and stops at the contents. The
  // way to walk an indefinite-length element, which the others refuse.
  [[nodiscard]] bool ReadTlvHeader(TlvHeader* out, Asn1Rules rules);
  // The tag of the next element; the cursor does not move.
  [[nodiscard]] bool PeekTag(DerTag* out) const;
  // Reads one whole element of definite length: its tag and its contents.
  [[nodiscard]] bool ReadTlv(DerTag* out_tag, ByteReader* out_contents, Asn1Rules rules = Asn1Rules::kDer);
  // Reads one whole element whose tag must be `tag`; any other tag fails.
  [[nodiscard]] bool ReadTlvWithTag(ByteReader* out_contents, DerTag tag, Asn1Rules rules = Asn1Rules::kDer);
  // Reads one whole element of definite length and sets `out_element` to all
  // of its bytes, header included (what a signature covers).
  [[nodiscard]] bool ReadTlvElement(std::span<const uint8_t>* out_element, TlvHeader* out_header,
                                    Asn1Rules rules = Asn1Rules::kDer);

 private:
  [[nodiscard]] bool ReadBigEndian(uint64_t* out, size_t len);
  [[nodiscard]] bool ReadLengthPrefixed(ByteReader* out, size_t prefix_len);
  [[nodiscard]] bool ReadTag(DerTag* out);

  std::span<const uint8_t> data_;
};

}  // namespace smx

#endif  // SMX_CRYPTO_SM_COMMON_BYTE_READER_H_
