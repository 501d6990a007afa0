// The kernel's PKCS#1-style SM2 verifiers on an arbitrary signature and
// certificate over a fixed message: input = flags (1 byte: bit 0 bWithZ),
// signature length (2 bytes, big-endian), signature, certificate (the rest).
//
// - A signature of a size other than 64 and 66..72 is refused with
//   QUZO_E_BAD_SIGNATURE whatever the certificate.
// - The DER verifier, the Base64 verifier (texts by the package's encoder)
//   and the file verifier give the same verdict.
// - A signature that verifies with one digest choice (with or without Z)
//   fails with the other.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/kernel_outputs.h"
#include "libs/smkernel/SM2Signature.h"

namespace {

using smx::fuzz::Base64;
using smx::fuzz::Check;
using smx::fuzz::FileCloser;

constexpr size_t kMaxInput = 1 << 14;
constexpr char kMessage[] = "SM2 signature fuzz message";

QUZO_RESULT VerifyEveryForm(const uint8_t* sig, size_t sig_len, const uint8_t* cert, size_t cert_len,
                            bool with_z) {
  const auto* msg = reinterpret_cast<const u8*>(kMessage);
  const int msg_len = static_cast<int>(sizeof(kMessage) - 1);
  const QUZO_RESULT der = VerifySignature_DERPKCS1_ByCert(msg, msg_len, cert, static_cast<int>(cert_len), sig,
                                                          static_cast<int>(sig_len), with_z);
  const bool size_ok = sig_len == 64 || (sig_len >= 66 && sig_len <= 72);
  if (!size_ok) Check(der == QUZO_E_BAD_SIGNATURE);
  // Base64 needs some text on both sides.
  if (sig_len == 0 || cert_len == 0) return der;
  const std::string cert_text = Base64(cert, cert_len);
  const std::string sig_text = Base64(sig, sig_len);
  const QUZO_RESULT base64 =
      VerifySignature_PKCS1_ByCert(msg, msg_len, cert_text.c_str(), static_cast<int>(cert_text.size()),
                                   sig_text.c_str(), static_cast<int>(sig_text.size()), with_z);
  Check(base64 == der);
  std::unique_ptr<FILE, FileCloser> file(fmemopen(const_cast<char*>(kMessage), sizeof(kMessage) - 1, "rb"));
  Check(file != nullptr);
  const QUZO_RESULT from_file =
      VerifyFileSignature_PKCS1_ByCert(file.get(), cert_text.c_str(), static_cast<int>(cert_text.size()),
                                       sig_text.c_str(), static_cast<int>(sig_text.size()), with_z);
  Check(from_file == der);
  return der;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 3 || size > kMaxInput) return 0;
  const bool with_z = (data[0] & 1) != 0;
  const size_t sig_len = std::min<size_t>((static_cast<size_t>(data[1]) << 8) | data[2], size - 3);
  const uint8_t* sig = data + 3;
  const uint8_t* cert = sig + sig_len;
  const size_t cert_len = size - 3 - sig_len;
  // A zero-length certificate needs a pointer all the same.
  static const uint8_t kNothing = 0;
  const QUZO_RESULT result = VerifyEveryForm(sig, sig_len, cert_len > 0 ? cert : &kNothing, cert_len, with_z);
  if (result == QUZO_OK) {
    // The digest with Z differs from the one without, but for a chance of
    // 2^-256: a signature verifies under one choice only.
    Check(VerifyEveryForm(sig, sig_len, cert, cert_len, !with_z) == QUZO_E_FAIL);
  }
  return 0;
}
