// The kernel's verifier of signatures over PKCS#7 signed attributes on
// arbitrary attributes, signature and certificate over a fixed content:
// input = family (1 byte: even SM2 with SM3, odd RSA with SHA-1), attribute
// block length (2 bytes, big-endian), block, signature length (2 bytes),
// signature, certificate (the rest).
//
// - The verdict does not change from one call to the next.
// - A block that does not start with 0xA0 never verifies; re-tagged 0x31 it
//   never verifies either.
// - When the block verifies, its messageDigest holds the content's hash: a
//   content one byte longer is refused with QUZO_E_BAD_DIGEST.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/kernel_outputs.h"
#include "libs/smkernel/SM2PKCS7Signature.h"

namespace {

using smx::fuzz::Bytes;
using smx::fuzz::Check;

constexpr size_t kMaxInput = 1 << 14;
constexpr char kContent[] = "signed attributes fuzz content";

// Takes `len` bytes after a 2-byte length from the input; fewer when it ends.
Bytes Piece(const uint8_t** p, const uint8_t* end) {
  if (end - *p < 2) {
    *p = end;
    return {};
  }
  const size_t want = (static_cast<size_t>((*p)[0]) << 8) | (*p)[1];
  *p += 2;
  const size_t len = std::min<size_t>(want, static_cast<size_t>(end - *p));
  Bytes out(*p, *p + len);
  *p += len;
  return out;
}

QUZO_RESULT Verify(const Bytes& cert, const Bytes& sig, const Bytes& content, bool rsa, const Bytes& attrs) {
  const char* digest = rsa ? "1.3.14.3.2.26" : "1.2.156.10197.1.401";
  const char* encryption = rsa ? "1.2.840.113549.1.1.1" : "1.2.156.10197.1.501";
  static const uint8_t kNothing = 0;
  auto ptr = [](const Bytes& b) { return b.empty() ? &kNothing : b.data(); };
  return VerifySignature_PKCS7WithSignedAttributes(
      ptr(cert), static_cast<int>(cert.size()), ptr(sig), static_cast<int>(sig.size()), ptr(content),
      static_cast<int>(content.size()), digest, 0, encryption, 0, ptr(attrs), static_cast<int>(attrs.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 1 || size > kMaxInput) return 0;
  const bool rsa = (data[0] & 1) != 0;
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  const Bytes attrs = Piece(&p, end);
  const Bytes sig = Piece(&p, end);
  const Bytes cert(p, end);
  const Bytes content(kContent, kContent + sizeof(kContent) - 1);

  const QUZO_RESULT result = Verify(cert, sig, content, rsa, attrs);
  Check(Verify(cert, sig, content, rsa, attrs) == result);
  if (attrs.empty()) return 0;
  if (attrs[0] != 0xA0) Check(result != QUZO_OK);
  if (result != QUZO_OK) return 0;
  Bytes as_set = attrs;
  as_set[0] = 0x31;
  Check(Verify(cert, sig, content, rsa, as_set) != QUZO_OK);
  Bytes longer = content;
  longer.push_back('!');
  Check(Verify(cert, sig, longer, rsa, attrs) == QUZO_E_BAD_DIGEST);
  return 0;
}
