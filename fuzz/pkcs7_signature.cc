// The kernel's PKCS#7 signed-data readers and its SM2 signature decoder on
// the same arbitrary bytes: from memory, and from a FILE (fmemopen)
// positioned anywhere, where the FILE reader takes the signed data to start.
//
// - A refusal hands nothing out; the stream is back where it was either way.
// - With every output requested and with none, the memory reader gives the
//   same outcome unless an identifier (read only when asked for) is bad.
// - The FILE reader accepts only what the memory reader accepts of the bytes
//   from the stream's position on, with the same pieces; its content offset
//   (the file's) and length locate exactly the memory reader's content. It
//   refuses only detached or split content, or a refusal of the memory
//   reader's.
// - Decode_SM2Q1 gives 64 bytes that, encoded again, decode to the same.
// - The attribute lookup, on the input and on the attribute blocks handed
//   out, and the package-based reader hand nothing out on a refusal.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/kernel_outputs.h"
#include "libs/smkernel/PKCS7SignatureAttributes.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "libs/smkernel/SM2Q1Coder.h"

namespace {

using smx::fuzz::Bytes;
using smx::fuzz::Check;
using smx::fuzz::FileCloser;
using smx::fuzz::Take;
using smx::fuzz::TakeText;

constexpr size_t kMaxInput = 1 << 16;

struct Pieces {
  Bytes cert, signature, content, signed_attributes, unsigned_attributes;
  std::string digest_oid, encryption_oid;
  bool operator==(const Pieces&) const = default;
};

struct Slots {
  u8 *cert = nullptr, *signature = nullptr, *content = nullptr, *signed_attributes = nullptr,
     *unsigned_attributes = nullptr;
  char *digest_oid = nullptr, *encryption_oid = nullptr;
  int cert_len = 0, signature_len = 0, content_len = 0, signed_len = 0, unsigned_len = 0, digest_oid_len = 0,
      encryption_oid_len = 0;
  long long content_offset = 0;

  bool Empty() const {
    return cert == nullptr && signature == nullptr && content == nullptr && signed_attributes == nullptr &&
           unsigned_attributes == nullptr && digest_oid == nullptr && encryption_oid == nullptr;
  }
  Pieces TakeAll() {
    Check(signed_attributes == nullptr || signed_attributes[0] == 0xA0);
    Check(unsigned_attributes == nullptr || unsigned_attributes[0] == 0xA1);
    return {Take(cert, cert_len),
            Take(signature, signature_len),
            {},
            Take(signed_attributes, signed_len),
            Take(unsigned_attributes, unsigned_len),
            TakeText(digest_oid, digest_oid_len),
            TakeText(encryption_oid, encryption_oid_len)};
  }
};

QUZO_RESULT ParseMemory(const uint8_t* data, size_t size, Pieces* out, bool* attached) {
  Slots s;
  const QUZO_RESULT result = ParsePKCS7Signature(
      data, static_cast<int>(size), &s.cert, &s.cert_len, &s.signature, &s.signature_len, &s.content,
      &s.content_len, &s.digest_oid, &s.digest_oid_len, &s.encryption_oid, &s.encryption_oid_len,
      &s.signed_attributes, &s.signed_len, &s.unsigned_attributes, &s.unsigned_len);
  if (result != QUZO_OK) {
    Check(s.Empty());
    return result;
  }
  Check(s.content == nullptr || s.content[s.content_len] == 0);
  *attached = s.content != nullptr;
  *out = s.TakeAll();
  out->content = Take(s.content, s.content_len);
  return result;
}

QUZO_RESULT ParseFile(FILE* file, const uint8_t* data, Pieces* out) {
  Slots s;
  const long before = std::ftell(file);
  const QUZO_RESULT result = ParsePKCS7AttachedSignatureFile(
      file, &s.cert, &s.cert_len, &s.signature, &s.signature_len, &s.content_offset, &s.content_len,
      &s.digest_oid, &s.digest_oid_len, &s.encryption_oid, &s.encryption_oid_len, &s.signed_attributes,
      &s.signed_len, &s.unsigned_attributes, &s.unsigned_len);
  Check(std::ftell(file) == before);
  if (result != QUZO_OK) {
    Check(s.Empty());
    return result;
  }
  *out = s.TakeAll();
  Check(s.content_offset >= before && s.content_len >= 0);
  out->content.assign(data + s.content_offset, data + s.content_offset + s.content_len);
  return result;
}

void CheckSm2Q1(const uint8_t* data, size_t size) {
  u8* rs = nullptr;
  int rs_len = 0;
  if (Decode_SM2Q1(data, static_cast<int>(size), &rs, &rs_len) != QUZO_OK) {
    Check(rs == nullptr);
    return;
  }
  const Bytes raw = Take(rs, rs_len);
  Check(raw.size() == 64);
  u8* der = nullptr;
  int der_len = 0;
  Check(Encode_SM2Q1(raw.data(), 32, raw.data() + 32, 32, &der, &der_len) == QUZO_OK);
  const Bytes again = Take(der, der_len);
  if (again.size() < static_cast<size_t>(SM2_Q1_MIN_SIZE)) return;
  Check(Decode_SM2Q1(again.data(), static_cast<int>(again.size()), &rs, &rs_len) == QUZO_OK);
  Check(Take(rs, rs_len) == raw);
}

void CheckLookup(const Bytes& block) {
  if (block.empty()) return;
  for (const char* oid : {"1.2.840.113549.1.9.4", "1.2.840.113549.1.9.3"}) {
    u8* values = nullptr;
    int len = -1;
    if (ParseSignedUnsignedAttributes(block.data(), static_cast<int>(block.size()), oid, &values, &len) ==
        QUZO_OK) {
      Check(values != nullptr && len > 0 && static_cast<size_t>(len) < block.size());
      delete[] values;
    } else {
      Check(values == nullptr && len == -1);
    }
  }
}

void CheckLibraryReader(const uint8_t* data, size_t size) {
  X509* cert = nullptr;
  int digest_nid = 0;
  u8 *encrypted = nullptr, *content = nullptr;
  int encrypted_len = 0, content_len = 0;
  if (DecodeRSAPKCS7Signature(data, static_cast<int>(size), &cert, &digest_nid, &encrypted, &encrypted_len,
                              &content, &content_len) != QUZO_OK) {
    Check(cert == nullptr && encrypted == nullptr && content == nullptr);
    return;
  }
  Check(cert != nullptr && digest_nid != 0);
  X509_free(cert);
  Take(encrypted, encrypted_len);
  Take(content, content_len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  CheckSm2Q1(data, size);
  CheckLookup(Bytes(data, data + size));
  CheckLibraryReader(data, size);

  Pieces memory;
  bool attached = false;
  const QUZO_RESULT memory_result = ParseMemory(data, size, &memory, &attached);
  CheckLookup(memory.signed_attributes);
  CheckLookup(memory.unsigned_attributes);
  const QUZO_RESULT bare =
      ParsePKCS7Signature(data, static_cast<int>(size), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  Check(bare == memory_result || memory_result == QUZO_E_FAIL);

  // fmemopen wants a writable buffer.
  Bytes copy(data, data + size);
  const std::unique_ptr<FILE, FileCloser> file(fmemopen(copy.data(), copy.size(), "rb"));
  if (file == nullptr) return 0;
  const size_t start = data[0] % size;
  Check(std::fseek(file.get(), static_cast<long>(start), SEEK_SET) == 0);
  Pieces from_file;
  const QUZO_RESULT file_result = ParseFile(file.get(), data, &from_file);
  // The memory reader over the same bytes the FILE reader sees.
  Pieces tail;
  bool tail_attached = attached;
  const QUZO_RESULT tail_result =
      start == 0 ? memory_result : ParseMemory(data + start, size - start, &tail, &tail_attached);
  if (start == 0) tail = memory;
  if (file_result == QUZO_OK) {
    Check(tail_result == QUZO_OK && tail_attached);
    Check(from_file == tail);
  } else if (tail_result != QUZO_OK) {
    Check(file_result == tail_result || file_result == QUZO_E_BAD_PKCS7);
  } else {
    Check(file_result == QUZO_E_BAD_PKCS7);
  }
  return 0;
}
