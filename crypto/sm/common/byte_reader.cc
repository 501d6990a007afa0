/*
 * Implements the ByteReader cursor: each read checks its length against data_ and, only on
 * success, narrows data_ past what it consumed. Reads made of several steps (length-prefixed
 * fields, TLV headers and elements) work on a copy of the reader and assign it back only once
 * every step has passed, so a failure part-way leaves the cursor where it was. ReadTlvHeader holds
 * all the ASN.1 identifier and length checks; ReadTlv, ReadTlvElement and ReadTlvWithTag build on
 * it and refuse indefinite lengths.
 */
#include "crypto/sm/common/byte_reader.h"

#include <cstring>

namespace smx {

namespace {

// Identifier octets (X.690 §8.1.2.2): class in bits 8-7, constructed in bit
// 6, the tag number or 0x1F for the high-tag-number form in bits 5-1.
constexpr uint8_t kConstructedBit = 0x20;
constexpr uint8_t kTagNumberBits = 0x1F;
// High-tag-number form (X.690 §8.1.2.4.2): bit 8 set on every octet but the
// last.
constexpr uint8_t kMoreTagOctets = 0x80;
constexpr uint8_t kTagSeptet = 0x7F;
constexpr size_t kMaxTagOctets = 4;  // 28 bits: kMaxTagNumber
// Length octets (X.690 §8.1.3).
constexpr uint8_t kLongLengthForm = 0x80;
constexpr uint8_t kIndefiniteLength = 0x80;
constexpr uint8_t kReservedLength = 0xFF;

}  // namespace

// Reads `len` bytes as one unsigned number, first byte most significant, so 01 00 gives 256. Every
// caller here passes at most 8 (kMaxLengthOctets), so the value fits in 64 bits.
bool ByteReader::ReadBigEndian(uint64_t* out, size_t len) {
  if (len > data_.size()) {
    return false;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < len; ++i) {
    v = v << 8 | data_[i];
  }
  data_ = data_.subspan(len);
  *out = v;
  return true;
}

bool ByteReader::ReadU16(uint16_t* out) {
  uint64_t v;
  if (!ReadBigEndian(&v, 2)) {
    return false;
  }
  *out = static_cast<uint16_t>(v);
  return true;
}

bool ByteReader::ReadU24(uint32_t* out) {
  uint64_t v;
  if (!ReadBigEndian(&v, 3)) {
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ByteReader::ReadU32(uint32_t* out) {
  uint64_t v;
  if (!ReadBigEndian(&v, 4)) {
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ByteReader::ReadBytes(std::span<uint8_t> out) {
  std::span<const uint8_t> bytes;
  if (!ReadSpan(&bytes, out.size())) {
    return false;
  }
  // Skipped when empty, so memmove is never handed the data pointer of an empty span.
  if (!bytes.empty()) {
    std::memmove(out.data(), bytes.data(), bytes.size());
  }
  return true;
}

bool ByteReader::ReadSpan(std::span<const uint8_t>* out, size_t len) {
  if (len > data_.size()) {
    return false;
  }
  *out = data_.first(len);
  data_ = data_.subspan(len);
  return true;
}

bool ByteReader::ReadChild(ByteReader* out, size_t len) {
  std::span<const uint8_t> bytes;
  if (!ReadSpan(&bytes, len)) {
    return false;
  }
  *out = ByteReader(bytes);
  return true;
}

bool ByteReader::Skip(size_t len) {
  std::span<const uint8_t> ignored;
  return ReadSpan(&ignored, len);
}

std::span<const uint8_t> ByteReader::ReadRest() {
  const std::span<const uint8_t> rest = data_;
  data_ = data_.subspan(data_.size());
  return rest;
}

bool ByteReader::ReadLengthPrefixed(ByteReader* out, size_t prefix_len) {
  // Works on a copy, so a prefix with too few bytes after it (00 05 followed by three bytes)
  // leaves this reader at the prefix.
  ByteReader copy = *this;
  uint64_t len;
  if (!copy.ReadBigEndian(&len, prefix_len) || !copy.ReadChild(out, static_cast<size_t>(len))) {
    return false;
  }
  *this = copy;
  return true;
}

bool ByteReader::ReadU8LengthPrefixed(ByteReader* out) { return ReadLengthPrefixed(out, 1); }
bool ByteReader::ReadU16LengthPrefixed(ByteReader* out) { return ReadLengthPrefixed(out, 2); }
bool ByteReader::ReadU24LengthPrefixed(ByteReader* out) { return ReadLengthPrefixed(out, 3); }

bool ByteReader::ReadTag(DerTag* out) {
  uint8_t first;
  if (!ReadU8(&first)) {
    return false;
  }
  DerTag tag;
  tag.tag_class = static_cast<TagClass>(first >> 6);
  tag.constructed = (first & kConstructedBit) != 0;
  tag.number = first & kTagNumberBits;
  // Each further octet adds seven bits, most significant first, until one with bit 8 clear: 1F 81
  // 48 gives 1*128 + 72 = 200. A fifth octet fails, keeping the number within 28 bits.
  if (tag.number == kTagNumberBits) {
    uint32_t number = 0;
    uint8_t octet;
    size_t num_octets = 0;
    do {
      if (num_octets == kMaxTagOctets || !ReadU8(&octet)) {
        return false;
      }
      // X.690 §8.1.2.4.2 c): the first septet is not zero.
      if (num_octets == 0 && octet == kMoreTagOctets) {
        return false;
      }
      number = number << 7 | (octet & kTagSeptet);
      ++num_octets;
    } while ((octet & kMoreTagOctets) != 0);
    // X.690 §8.1.2.2: numbers below 31 only in the one-octet form.
    if (number < kLowTagNumberLimit) {
      return false;
    }
    tag.number = number;
  }
  *out = tag;
  return true;
}

bool ByteReader::PeekTag(DerTag* out) const {
  ByteReader copy = *this;
  return copy.ReadTag(out);
}

bool ByteReader::ReadTlvHeader(TlvHeader* out, Asn1Rules rules) {
  // Every read goes to this copy, which replaces *this only after the tag, the length and the
  // bounds check have all passed.
  ByteReader copy = *this;
  TlvHeader header;
  uint8_t first_length;
  if (!copy.ReadTag(&header.tag) || !copy.ReadU8(&first_length) || first_length == kReservedLength) {
    return false;
  }
  const bool end_of_contents = header.tag == der::kEndOfContents;
  if (end_of_contents && (rules == Asn1Rules::kDer || first_length != 0)) {
    // X.690 §8.1.5: exactly two zero octets, and only where BER allows
    // indefinite lengths.
    return false;
  }
  uint64_t len = first_length;
  if (first_length == kIndefiniteLength) {
    // X.690 §8.1.3.2 a) and §10.1.
    if (rules == Asn1Rules::kDer || !header.tag.constructed) {
      return false;
    }
    header.indefinite = true;
    len = 0;
  } else if ((first_length & kLongLengthForm) != 0) {
    // The low seven bits count the length octets; 0x80 itself was taken as indefinite above, so
    // this is 1 to 127, and more than 8 fail.
    const size_t num_octets = first_length & ~uint32_t{kLongLengthForm};
    uint8_t leading;
    // The first length octet is peeked before ReadBigEndian consumes it, for the DER leading-zero
    // check.
    if (num_octets > kMaxLengthOctets || !copy.PeekU8(&leading) || !copy.ReadBigEndian(&len, num_octets)) {
      return false;
    }
    // X.690 §10.1: the shortest form, so no leading zero octet and no long
    // form for what the short form holds.
    if (rules == Asn1Rules::kDer && (leading == 0 || len < kLongLengthForm)) {
      return false;
    }
  }
  // Definite contents must lie wholly inside this reader; indefinite ones have len 0 here, so only
  // the header is checked.
  if (len > copy.remaining()) {
    return false;
  }
  header.content_len = static_cast<size_t>(len);
  // For 30 82 01 00 followed by 256 bytes: constructed universal 16, content_len 256, header_len
  // 4.
  header.header_len = remaining() - copy.remaining();
  *out = header;
  *this = copy;
  return true;
}

bool ByteReader::ReadTlvElement(std::span<const uint8_t>* out_element, TlvHeader* out_header,
                                Asn1Rules rules) {
  ByteReader copy = *this;
  TlvHeader header;
  // The copy only measures the element; the whole element is then cut from this reader itself, so
  // on failure neither the cursor nor out_element moves.
  if (!copy.ReadTlvHeader(&header, rules) || header.indefinite ||
      !ReadSpan(out_element, header.header_len + header.content_len)) {
    return false;
  }
  *out_header = header;
  return true;
}

bool ByteReader::ReadTlv(DerTag* out_tag, ByteReader* out_contents, Asn1Rules rules) {
  ByteReader copy = *this;
  TlvHeader header;
  if (!copy.ReadTlvHeader(&header, rules) || header.indefinite ||
      !copy.ReadChild(out_contents, header.content_len)) {
    return false;
  }
  *out_tag = header.tag;
  *this = copy;
  return true;
}

bool ByteReader::ReadTlvWithTag(ByteReader* out_contents, DerTag tag, Asn1Rules rules) {
  DerTag actual;
  // Peeked first so a wrong tag leaves the cursor at the element; ReadTlv then writes the tag into
  // `actual` again, unused.
  if (!PeekTag(&actual) || actual != tag) {
    return false;
  }
  return ReadTlv(&actual, out_contents, rules);
}

}  // namespace smx
