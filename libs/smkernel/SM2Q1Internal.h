// Internals of the SM2 signature coder shared with the PKCS#7 SignedData
// codec, which writes and reads r and s also as two INTEGERs placed directly
// in a SignerInfo.
#ifndef SMKERNEL_SM2_Q1_INTERNAL_H_
#define SMKERNEL_SM2_Q1_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/smkernel/ASN1BuilderNodes.h"

namespace smkernel::sm2q1 {

// One half of the raw signature.
inline constexpr size_t kHalfLen = 32;

// A built INTEGER leaf holding the unsigned big-endian number `number` in
// its minimal form (X.690 §8.3.2): leading zero octets dropped (one kept for
// 0), a 0x00 put in front when the first remaining octet has its top bit
// set. Throws std::bad_alloc, which the callers' guards turn into a code.
asn1::NodePtr MinimalIntegerLeaf(std::span<const uint8_t> number);

// Places the contents of an INTEGER holding r or s right-aligned in `out`,
// zeros in front. Refuses (false, `out` unchanged) an empty or negative
// INTEGER and one of more than 32 octets, unless it is 33 octets whose
// first is the 0x00 sign octet, which is dropped: nothing is cut silently.
[[nodiscard]] bool PlaceHalf(std::span<const uint8_t> contents, std::span<uint8_t, kHalfLen> out);

}  // namespace smkernel::sm2q1

#endif  // SMKERNEL_SM2_Q1_INTERNAL_H_
