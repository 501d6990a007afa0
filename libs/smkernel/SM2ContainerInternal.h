// Internals shared by the container's files (SM2Container*.cc,
// SMFileCertOperations.cc): owning pointers for its records and the
// library objects they are made of, and the hand-out of byte copies.
#ifndef SMKERNEL_SM2_CONTAINER_INTERNAL_H_
#define SMKERNEL_SM2_CONTAINER_INTERNAL_H_

#include <openssl/asn1.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "libs/smkernel/SMFileCertOperations.h"

namespace smkernel::sm2pfx {

struct PfxFree {
  void operator()(SM2_PFX* p) const { SM2_PFX_free(p); }
};
struct PrivateDataFree {
  void operator()(SM2_PRIVATE_DATA* p) const { SM2_PRIVATE_DATA_free(p); }
};
struct PublicDataFree {
  void operator()(SM2_PUBLIC_DATA* p) const { SM2_PUBLIC_DATA_free(p); }
};
struct AsnObjectFree {
  void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};

using PfxPtr = std::unique_ptr<SM2_PFX, PfxFree>;
using PrivateDataPtr = std::unique_ptr<SM2_PRIVATE_DATA, PrivateDataFree>;
using PublicDataPtr = std::unique_ptr<SM2_PUBLIC_DATA, PublicDataFree>;
using AsnObjectPtr = std::unique_ptr<ASN1_OBJECT, AsnObjectFree>;

// A public byte array on its way to a caller: owned here until Release.
using Bytes = std::unique_ptr<u8[]>;

// A new[] copy of `bytes` (an empty array for no bytes). Throws
// std::bad_alloc, which the flat function's guard turns into a code.
inline Bytes CopyBytes(std::span<const uint8_t> bytes) {
  Bytes copy(new u8[bytes.empty() ? 1 : bytes.size()]());
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// Whether the two pointers of an optional output pair are both given or
// both NULL.
inline bool PairConsistent(const void* bytes, const void* len) {
  return (bytes == nullptr) == (len == nullptr);
}

}  // namespace smkernel::sm2pfx

#endif  // SMKERNEL_SM2_CONTAINER_INTERNAL_H_
