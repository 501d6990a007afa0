// The kernel's SM2 PKCS#7 verifiers on arbitrary signed data: input = flags
// (1 byte: bit 0 bWithZ) then the DER. The detached verifiers check it over a
// fixed message.
//
// - Each verifier gives the same verdict with every output requested and
//   with none; a refusal hands nothing out.
// - The Base64 forms (text by the package's encoder) agree with the DER forms,
//   and the detached FILE verifier with the detached memory one.
// - No signed data verifies as both attached and detached.
// - When the attached FILE verifier accepts (fmemopen, the signed data after
//   a few other bytes and the stream at its start), the memory verifier
//   accepts too, with the content the file's offset and length point at and
//   the same certificate; the stream is left after the content.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/kernel_outputs.h"
#include "libs/smkernel/SM2PKCS7Signature.h"

namespace {

using smx::fuzz::Base64;
using smx::fuzz::Bytes;
using smx::fuzz::Check;
using smx::fuzz::FileCloser;
using smx::fuzz::Take;

constexpr size_t kMaxInput = 1 << 16;
constexpr char kMessage[] = "SM2 PKCS#7 fuzz message";

struct Attached {
  QUZO_RESULT result;
  Bytes content, cert;
};

Attached VerifyAttached(const uint8_t* der, size_t len, const std::string& text, bool with_z) {
  u8* content = nullptr;
  u8* cert = nullptr;
  int content_len = 0;
  int cert_len = 0;
  Attached out;
  out.result = VerifySignature_DERPKCS7Attached(der, static_cast<int>(len), &content, &content_len, &cert,
                                                &cert_len, with_z);
  if (out.result != QUZO_OK) Check(content == nullptr && cert == nullptr);
  out.content = Take(content, content_len);
  out.cert = Take(cert, cert_len);
  Check(VerifySignature_DERPKCS7Attached(der, static_cast<int>(len), nullptr, nullptr, nullptr, nullptr,
                                         with_z) == out.result);
  Check(VerifySignature_PKCS7Attached(text.c_str(), static_cast<int>(text.size()), nullptr, nullptr, nullptr,
                                      nullptr, with_z) == out.result);
  if (out.result == QUZO_OK) Check(!out.content.empty() && !out.cert.empty());
  return out;
}

QUZO_RESULT VerifyDetached(const uint8_t* der, size_t len, const std::string& text, bool with_z) {
  const auto* msg = reinterpret_cast<const u8*>(kMessage);
  const int msg_len = static_cast<int>(sizeof(kMessage) - 1);
  u8* cert = nullptr;
  int cert_len = 0;
  const QUZO_RESULT result =
      VerifySignature_DERPKCS7Detached(der, static_cast<int>(len), msg, msg_len, &cert, &cert_len, with_z);
  if (result != QUZO_OK) Check(cert == nullptr);
  Take(cert, cert_len);
  Check(VerifySignature_PKCS7Detached(text.c_str(), static_cast<int>(text.size()), msg, msg_len, nullptr,
                                      nullptr, with_z) == result);
  std::unique_ptr<FILE, FileCloser> source(fmemopen(const_cast<char*>(kMessage), sizeof(kMessage) - 1, "rb"));
  Check(source != nullptr);
  Check(SM2_VerifyFileSignature_PKCS7Detached(text.c_str(), static_cast<int>(text.size()), source.get(),
                                              nullptr, nullptr, with_z) == result);
  return result;
}

void VerifyAttachedFile(const uint8_t* der, size_t len, const Attached& memory, bool with_z) {
  const size_t before = len % 5;
  Bytes bytes(before, 0x30);
  bytes.insert(bytes.end(), der, der + len);
  std::unique_ptr<FILE, FileCloser> file(fmemopen(bytes.data(), bytes.size(), "rb"));
  Check(file != nullptr);
  Check(std::fseek(file.get(), static_cast<long>(before), SEEK_SET) == 0);
  long long offset = -1;
  int content_len = -1;
  u8* cert = nullptr;
  int cert_len = 0;
  const QUZO_RESULT result =
      VerifyFileSignature_PKCS7Attached(file.get(), &offset, &content_len, &cert, &cert_len, with_z);
  const Bytes file_cert = Take(cert, cert_len);
  if (result != QUZO_OK) {
    Check(file_cert.empty() && offset == -1 && content_len == -1);
    return;
  }
  Check(memory.result == QUZO_OK && memory.cert == file_cert);
  Check(offset >= static_cast<long long>(before) && content_len > 0 &&
        static_cast<size_t>(offset) + static_cast<size_t>(content_len) <= bytes.size());
  Check(std::ftell(file.get()) == offset + content_len);
  Check(memory.content == Bytes(bytes.begin() + offset, bytes.begin() + offset + content_len));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 2 || size > kMaxInput) return 0;
  const bool with_z = (data[0] & 1) != 0;
  const uint8_t* der = data + 1;
  const size_t der_len = size - 1;
  const std::string text = Base64(der, der_len);
  const Attached attached = VerifyAttached(der, der_len, text, with_z);
  const QUZO_RESULT detached = VerifyDetached(der, der_len, text, with_z);
  Check(!(attached.result == QUZO_OK && detached == QUZO_OK));
  VerifyAttachedFile(der, der_len, attached, with_z);
  return 0;
}
