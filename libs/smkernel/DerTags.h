// The identifier octets of the DER elements the kernel reads and writes
// (ITU-T X.690 §8.1.2): the universal tags of X.680 §8.4 with the constructed
// bit set where DER requires it, and the context-specific tags [0] and [1].
// A file names a tag by its role in a structure (kTagSignedAttributes,
// kTagPublicKey...) as a local alias of one of these.
#ifndef SMKERNEL_DER_TAGS_H_
#define SMKERNEL_DER_TAGS_H_

#include <cstdint>

namespace smkernel::der {

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagObjectIdentifier = 0x06;
// An OCTET STRING in BER's constructed form (X.690 §8.7.3), split in pieces.
constexpr uint8_t kTagConstructedOctetString = 0x24;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagSet = 0x31;
// [0] IMPLICIT over a primitive type.
constexpr uint8_t kTagContext0Primitive = 0x80;
// [0] and [1] constructed: EXPLICIT, or IMPLICIT over a constructed type.
constexpr uint8_t kTagContext0 = 0xA0;
constexpr uint8_t kTagContext1 = 0xA1;

}  // namespace smkernel::der

#endif  // SMKERNEL_DER_TAGS_H_
