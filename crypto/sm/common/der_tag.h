// ASN.1 tags as the identifier octets carry them (ITU-T X.690 §8.1.2): a
// class, the constructed bit and a tag number. ByteReader reads them and
// ByteWriter writes them; the ASN.1 code names the tags it expects with the
// constants below.
#ifndef SMX_CRYPTO_SM_COMMON_DER_TAG_H_
#define SMX_CRYPTO_SM_COMMON_DER_TAG_H_

#include <cstdint>

namespace smx {

enum class TagClass : uint8_t {
  kUniversal = 0,
  kApplication = 1,
  kContextSpecific = 2,
  kPrivate = 3,
};

struct DerTag {
  TagClass tag_class = TagClass::kUniversal;
  bool constructed = false;
  uint32_t number = 0;

  friend constexpr bool operator==(const DerTag&, const DerTag&) = default;
};

// The largest tag number read or written: four subsequent octets of seven
// bits each in the high-tag-number form (X.690 §8.1.2.4). No standard this
// system reads uses a tag number anywhere near it.
inline constexpr uint32_t kMaxTagNumber = (uint32_t{1} << 28) - 1;

// Tag numbers below this use the one-octet form (X.690 §8.1.2.2).
inline constexpr uint32_t kLowTagNumberLimit = 31;

namespace der {

constexpr DerTag Universal(uint32_t number, bool constructed = false) {
  return {TagClass::kUniversal, constructed, number};
}
constexpr DerTag ContextSpecific(uint32_t number, bool constructed) {
  return {TagClass::kContextSpecific, constructed, number};
}

// Universal tags (ITU-T X.680 §8.4, table 1).
inline constexpr DerTag kEndOfContents = Universal(0);
inline constexpr DerTag kBoolean = Universal(1);
inline constexpr DerTag kInteger = Universal(2);
inline constexpr DerTag kBitString = Universal(3);
inline constexpr DerTag kOctetString = Universal(4);
inline constexpr DerTag kNull = Universal(5);
inline constexpr DerTag kObjectIdentifier = Universal(6);
inline constexpr DerTag kEnumerated = Universal(10);
inline constexpr DerTag kUtf8String = Universal(12);
inline constexpr DerTag kSequence = Universal(16, true);
inline constexpr DerTag kSet = Universal(17, true);
inline constexpr DerTag kPrintableString = Universal(19);
inline constexpr DerTag kIa5String = Universal(22);
inline constexpr DerTag kUtcTime = Universal(23);
inline constexpr DerTag kGeneralizedTime = Universal(24);
inline constexpr DerTag kBmpString = Universal(30);

}  // namespace der

}  // namespace smx

#endif  // SMX_CRYPTO_SM_COMMON_DER_TAG_H_
