/*
 * Builds DER pieces for PKCS#7 tests and runs the two signature readers, one over a memory buffer
 * and one over an open file, turning what each hands out into a SignedPieces and a result. Every
 * output slot is preset to a sentinel, so a failed call can be checked for leaving all of them
 * untouched. On success each buffer is copied and then released with delete[], and each length is
 * checked against its buffer. A reference encoding can also be produced by running a python
 * script.
 */
#include "tests/libs/smkernel/pkcs7_signature_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "tests/support/command_output.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {

// Needs at least two arcs, since the first two are merged as 40*a+b. For example "1.2.840" gives
// values 42 and 840, and 840 becomes the octets 0x86 0x48 (6*128+72, with the high bit set on
// every digit but the last).
Bytes OidTlv(const std::string& dotted) {
  std::vector<unsigned long long> arcs;
  std::stringstream in(dotted);
  std::string arc;
  while (std::getline(in, arc, '.')) arcs.push_back(std::stoull(arc));
  std::vector<unsigned long long> values = {arcs[0] * 40 + arcs[1]};
  values.insert(values.end(), arcs.begin() + 2, arcs.end());
  Bytes content;
  for (unsigned long long v : values) {
    Bytes chunk = {static_cast<uint8_t>(v & 0x7f)};  // last base-128 digit first
    for (v >>= 7; v != 0; v >>= 7) chunk.push_back(static_cast<uint8_t>(0x80 | (v & 0x7f)));
    content.insert(content.end(), chunk.rbegin(), chunk.rend());
  }
  return Tlv(0x06, content);
}

// Builds an AlgorithmIdentifier: a SEQUENCE holding the OID and an explicit NULL parameter (05
// 00).
Bytes AlgorithmTlv(const std::string& dotted) { return Tlv(0x30, Cat({OidTlv(dotted), Bytes{0x05, 0x00}})); }

Bytes IntegerTlv(const Bytes& number) {
  // Drops leading zero octets but always keeps at least one, so {00,00,9f} skips 2 and {00} stays
  // {00}.
  size_t skip = 0;
  while (skip + 1 < number.size() && number[skip] == 0) ++skip;
  // A sign octet is added when the top bit is set, and also for empty input, which then encodes as
  // zero (02 01 00).
  const size_t sign = number.empty() || (number[skip] & 0x80) != 0 ? 1 : 0;
  Bytes digits(sign + number.size() - skip, 0x00);
  std::copy(number.begin() + static_cast<long>(skip), number.end(), digits.begin() + static_cast<long>(sign));
  return Tlv(0x02, digits);
}

std::ostream& operator<<(std::ostream& os, const SignedPieces& p) {
  return os << "{cert " << smx::test::ToHex(p.cert) << ", signature " << smx::test::ToHex(p.signature)
            << ", content " << (p.has_content ? "" : "(none) ") << smx::test::ToHex(p.content) << ", signed "
            << smx::test::ToHex(p.signed_attributes) << ", unsigned "
            << smx::test::ToHex(p.unsigned_attributes) << ", digest " << p.digest_oid << ", encryption "
            << p.encryption_oid << "}";
}

namespace {

// Output slots preset to values no reader writes, so that an untouched slot
// shows after a failure.
u8* const kUntouched = reinterpret_cast<u8*>(static_cast<uintptr_t>(0x1));
// A non-null, non-dereferenced address that no allocation returns, used only for comparison.
char* const kUntouchedText = reinterpret_cast<char*>(static_cast<uintptr_t>(0x1));
// Negative, so it cannot be mistaken for any real length a reader writes.
constexpr int kUntouchedLen = -7;

struct Slots {
  u8 *cert = kUntouched, *signature = kUntouched, *content = kUntouched, *signed_attributes = kUntouched,
     *unsigned_attributes = kUntouched;
  char *digest_oid = kUntouchedText, *encryption_oid = kUntouchedText;
  int cert_len = kUntouchedLen, signature_len = kUntouchedLen, content_len = kUntouchedLen,
      signed_len = kUntouchedLen, unsigned_len = kUntouchedLen, digest_oid_len = kUntouchedLen,
      encryption_oid_len = kUntouchedLen;
  // Shares the int sentinel so Untouched can compare every field the same way.
  long long content_offset = kUntouchedLen;

  bool Untouched() const {
    return cert == kUntouched && signature == kUntouched && content == kUntouched &&
           signed_attributes == kUntouched && unsigned_attributes == kUntouched &&
           digest_oid == kUntouchedText && encryption_oid == kUntouchedText && cert_len == kUntouchedLen &&
           signature_len == kUntouchedLen && content_len == kUntouchedLen && signed_len == kUntouchedLen &&
           unsigned_len == kUntouchedLen && digest_oid_len == kUntouchedLen &&
           encryption_oid_len == kUntouchedLen && content_offset == kUntouchedLen;
  }
};

// Takes a handed-out buffer: its bytes, and the buffer released.
Bytes Take(u8* bytes, int len) {
  Bytes out;
  // A null buffer yields empty bytes whatever the length. delete[] on null does nothing.
  if (bytes != nullptr) out.assign(bytes, bytes + len);
  delete[] bytes;
  return out;
}
std::string TakeText(char* text, int len) {
  std::string out;
  if (text != nullptr) {
    out.assign(text, static_cast<size_t>(len));
    // The length excludes a terminating NUL, which must sit just past it.
    EXPECT_EQ(text[len], '\0');
  }
  delete[] text;
  return out;
}

// The pieces of a successful call; `content` is taken by the caller.
SignedPieces TakeCommon(Slots& s) {
  SignedPieces p;
  // A certificate is absent exactly when its length is zero.
  EXPECT_EQ(s.cert == nullptr, s.cert_len == 0);
  p.cert = Take(s.cert, s.cert_len);
  p.signature = Take(s.signature, s.signature_len);
  p.signed_attributes = Take(s.signed_attributes, s.signed_len);
  p.unsigned_attributes = Take(s.unsigned_attributes, s.unsigned_len);
  p.digest_oid = TakeText(s.digest_oid, s.digest_oid_len);
  p.encryption_oid = TakeText(s.encryption_oid, s.encryption_oid_len);
  return p;
}

}  // namespace

ParseOutcome ParseMemory(const Bytes& der) {
  Slots s;
  ParseOutcome out;
  out.result = ParsePKCS7Signature(
      der.data(), static_cast<int>(der.size()), &s.cert, &s.cert_len, &s.signature, &s.signature_len,
      &s.content, &s.content_len, &s.digest_oid, &s.digest_oid_len, &s.encryption_oid, &s.encryption_oid_len,
      &s.signed_attributes, &s.signed_len, &s.unsigned_attributes, &s.unsigned_len);
  if (out.result != QUZO_OK) {
    // On failure, clean means the reader wrote no slot at all.
    out.outputs_clean = s.Untouched();
    return out;
  }
  out.pieces = TakeCommon(s);
  // A null content pointer marks detached content rather than empty content.
  out.pieces.has_content = s.content != nullptr;
  // Content is expected to carry a zero octet just past its length, like the text outputs.
  if (s.content != nullptr && s.content[s.content_len] != 0) out.outputs_clean = false;
  // A null content pointer must come with a zero length.
  if (s.content == nullptr && s.content_len != 0) out.outputs_clean = false;
  out.pieces.content = Take(s.content, s.content_len);
  return out;
}

ParseOutcome ParseFile(const Bytes& der, long position) {
  // `position` other bytes come first and the stream starts where the
  // signed data does; the offsets handed out are the file's.
  const Bytes file_bytes = Cat({SeededBytes(static_cast<size_t>(position), 0x5EED), der});
  const FilePtr file = TempFileWith(file_bytes, position);
  Slots s;
  ParseOutcome out;
  out.result = ParsePKCS7AttachedSignatureFile(
      file.get(), &s.cert, &s.cert_len, &s.signature, &s.signature_len, &s.content_offset, &s.content_len,
      &s.digest_oid, &s.digest_oid_len, &s.encryption_oid, &s.encryption_oid_len, &s.signed_attributes,
      &s.signed_len, &s.unsigned_attributes, &s.unsigned_len);
  // The reader must leave the stream where it found it.
  EXPECT_EQ(std::ftell(file.get()), position);
  if (out.result != QUZO_OK) {
    out.outputs_clean = s.Untouched();
    return out;
  }
  // The file reader reports content as an offset and length and never writes the pointer slot.
  EXPECT_EQ(s.content, kUntouched);
  out.pieces = TakeCommon(s);
  out.pieces.has_content = true;
  // The reported range must start at or after the signature's start and end within the file.
  if (s.content_offset < position || s.content_len < 0 ||
      static_cast<size_t>(s.content_offset) + static_cast<size_t>(s.content_len) > file_bytes.size()) {
    out.outputs_clean = false;
    return out;
  }
  out.pieces.content.assign(file_bytes.begin() + s.content_offset,
                            file_bytes.begin() + s.content_offset + s.content_len);
  return out;
}

std::optional<Bytes> ReferenceSignedData(const std::vector<std::string>& args) {
  // Each argument is wrapped in single quotes. The script's stdout is read as hex.
  std::string command = "python3 '" SMX_TEST_SOURCE_DIR "/libs/smkernel/pkcs7_signed_data_ref.py'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  const std::optional<std::string> hex = smx::test::CommandOutput(command);
  if (!hex.has_value()) return std::nullopt;
  std::string trimmed = *hex;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  return smx::test::FromHex(trimmed);
}

}  // namespace smkernel::test
