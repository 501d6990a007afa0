// Internals of the SM2 signature coder shared with the PKCS#7 SignedData
// codec, which writes and reads r and s also as two INTEGERs placed directly
// in a SignerInfo.
#ifndef SMKERNEL_SM2_Q1_INTERNAL_H_
#define SMKERNEL_SM2_Q1_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace smkernel::sm2q1 {

// One half of the raw signature.
inline constexpr size_t kHalfLen = 32;

// Places the contents of an INTEGER holding r or s right-aligned in `out`,
// zeros in front. Refuses (false, `out` unchanged) an empty or negative
// INTEGER and one of more than 32 octets, unless it is 33 octets whose
// first is the 0x00 sign octet, which is dropped: nothing is cut silently.
[[nodiscard]] bool PlaceHalf(std::span<const uint8_t> contents, std::span<uint8_t, kHalfLen> out);

}  // namespace smkernel::sm2q1

#endif  // SMKERNEL_SM2_Q1_INTERNAL_H_
