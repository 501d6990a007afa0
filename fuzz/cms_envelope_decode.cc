// The kernel's two CMS envelope decoders on the same arbitrary bytes, from
// memory and from a FILE (fmemopen) positioned anywhere.
//
// - Both give the same outcome, with every output requested and with none.
// - A refusal hands nothing out; the stream is back where it was either way.
// - An accepted envelope gives the same pieces from both: the ciphertext of
//   the memory decoder equals what the FILE decoder's node refers to.
// - The pieces, encoded again (RSA identifiers around them, the IV as an
//   OCTET STRING), decode to the same pieces.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/kernel_outputs.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/ObjectIdentifiers.h"

namespace {

using smx::fuzz::Bytes;
using smx::fuzz::Check;
using smx::fuzz::FileCloser;
using smx::fuzz::Take;
using smx::fuzz::TakeText;

constexpr size_t kMaxInput = 1 << 16;

// One decoder's six outputs as values; the defaulted == compares all of them, so the memory/FILE
// and re-encode comparisons check every piece.
struct Pieces {
  Bytes rid, key, content, iv;
  std::string key_oid, content_oid;
  bool operator==(const Pieces&) const = default;
};

// Requests every output; a refusal must leave all six pointers null, and an accepted envelope is
// copied into Pieces through Take and TakeText.
QUZO_RESULT DecodeMemory(const uint8_t* data, size_t size, Pieces* out) {
  u8 *rid = nullptr, *key = nullptr, *content = nullptr, *iv = nullptr;
  char *key_oid = nullptr, *content_oid = nullptr;
  int rid_len = 0, key_len = 0, content_len = 0, iv_len = 0, key_oid_len = 0, content_oid_len = 0;
  const QUZO_RESULT result = Decode_CMSEnvelopeData(data, static_cast<int>(size), &rid, &rid_len, &key,
                                                    &key_len, &content, &content_len, &key_oid, &key_oid_len,
                                                    &content_oid, &content_oid_len, &iv, &iv_len);
  if (result != QUZO_OK) {
    Check(rid == nullptr && key == nullptr && content == nullptr && iv == nullptr && key_oid == nullptr &&
          content_oid == nullptr);
    return result;
  }
  // Reading content[content_len] checks that the ciphertext buffer holds one more byte after its
  // length and that it is zero.
  Check(content != nullptr && content[content_len] == 0);
  // Only the identifier, key and IV are held to the piece bound; the ciphertext is not.
  Check(rid_len <= MAX_ENVELOPE_PIECE_SIZE && key_len <= MAX_ENVELOPE_PIECE_SIZE &&
        iv_len <= MAX_ENVELOPE_PIECE_SIZE);
  *out = {Take(rid, rid_len),
          Take(key, key_len),
          Take(content, content_len),
          Take(iv, iv_len),
          TakeText(key_oid, key_oid_len),
          TakeText(content_oid, content_oid_len)};
  return result;
}

// Appends len bytes read at an absolute offset; a failed seek or a short read returns false, so a
// node pointing past the stream's end fails the caller's Check.
bool ReadAt(FILE* file, int64_t offset, int64_t len, Bytes* out) {
  Bytes part(static_cast<size_t>(len));
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fread(part.data(), 1, part.size(), file) != part.size()) {
    return false;
  }
  out->insert(out->end(), part.begin(), part.end());
  return true;
}

QUZO_RESULT DecodeFile(FILE* file, Pieces* out) {
  u8 *rid = nullptr, *key = nullptr, *iv = nullptr;
  char *key_oid = nullptr, *content_oid = nullptr;
  NodeEx* content = nullptr;
  int rid_len = 0, key_len = 0, iv_len = 0, key_oid_len = 0, content_oid_len = 0;
  // Recorded so the check after the call shows the decoder put the stream back where it found it.
  const long before = std::ftell(file);
  const QUZO_RESULT result =
      Decode_CMSEnvelopeFile(file, &rid, &rid_len, &key, &key_len, &content, &key_oid, &key_oid_len,
                             &content_oid, &content_oid_len, &iv, &iv_len);
  Check(std::ftell(file) == before);
  // Owned from here so the node is released on every return, refusal included.
  const std::unique_ptr<NodeEx> node(content);
  if (result != QUZO_OK) {
    Check(rid == nullptr && key == nullptr && content == nullptr && iv == nullptr && key_oid == nullptr &&
          content_oid == nullptr);
    return result;
  }
  // The FILE decoder hands out a root node referring to the stream rather than the ciphertext
  // bytes themselves.
  Check(node != nullptr && node->File == file && node->Parent == nullptr);
  Bytes ciphertext;
  // A primitive node is read in one piece; a constructed (BER) one must consist only of primitive
  // OCTET STRING chunks (tag 0x04), whose contents are joined in order to match the memory
  // decoder's single buffer.
  if (node->vetNodes.empty()) {
    Check(ReadAt(file, node->ValueStart, node->ContentLength(), &ciphertext));
  } else {
    for (const NodeEx* chunk : node->vetNodes) {
      Check(chunk->Tag == 0x04 && chunk->vetNodes.empty());
      Check(ReadAt(file, chunk->ValueStart, chunk->ContentLength(), &ciphertext));
    }
  }
  // ReadAt moved the stream; restoring it lets the bare FILE decode below start from the same
  // position as the first.
  Check(std::fseek(file, before, SEEK_SET) == 0);
  *out = {Take(rid, rid_len),
          Take(key, key_len),
          ciphertext,
          Take(iv, iv_len),
          TakeText(key_oid, key_oid_len),
          TakeText(content_oid, content_oid_len)};
  return result;
}

// Encodes the pieces again and checks they come back.
void CheckReencodes(const Pieces& pieces) {
  // The GCM identifier takes another parameter form, which the decoders
  // refuse by design.
  if (pieces.content_oid == SMKERNEL_SM4_GCM_OID) return;
  // The algorithm parameters: NULL (05 00) without an IV, otherwise an OCTET STRING with a DER
  // length, e.g. 16 bytes give 04 10, 200 give 04 81 C8, 300 give 04 82 01 2C.
  Bytes params;
  if (pieces.iv.empty()) {
    params = {0x05, 0x00};
  } else {
    const size_t len = pieces.iv.size();
    params = {0x04};
    if (len < 0x80) {
      params.push_back(static_cast<uint8_t>(len));
    } else if (len <= 0xFF) {
      params.insert(params.end(), {0x81, static_cast<uint8_t>(len)});
    } else if (len <= 0xFFFF) {
      params.insert(params.end(), {0x82, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    } else {
      params.insert(params.end(), {0x83, static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8),
                                   static_cast<uint8_t>(len)});
    }
    params.insert(params.end(), pieces.iv.begin(), pieces.iv.end());
  }
  u8* der = nullptr;
  int der_len = 0;
  // PKCS#7 envelopedData around data content, with the decoded identifiers and pieces put back in
  // their places.
  const QUZO_RESULT encoded = Encode_CMSEnvelope(
      "1.2.840.113549.1.7.3", pieces.rid.data(), static_cast<int>(pieces.rid.size()), pieces.key_oid.c_str(),
      pieces.key.data(), static_cast<int>(pieces.key.size()), "1.2.840.113549.1.7.1",
      pieces.content_oid.c_str(), params.data(), static_cast<int>(params.size()), pieces.content.data(),
      static_cast<int>(pieces.content.size()), &der, &der_len);
  // The encoder's output is owned as an array and released with delete[].
  const std::unique_ptr<u8[]> owner(der);
  // The encoder accepts only identifiers in their canonical dotted form,
  // which the library's text always is.
  Check(encoded == QUZO_OK);
  Pieces again;
  // Decoding the new encoding through the memory path must give pieces equal to the first,
  // identifiers and ciphertext included.
  Check(DecodeMemory(der, static_cast<size_t>(der_len), &again) == QUZO_OK);
  Check(again == pieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || size == 0 || data == nullptr) return 0;
  std::unique_ptr<FILE, FileCloser> file(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
  Check(file != nullptr);
  // A third of the way in (size 300 puts it at 100), so the FILE decoder must parse from offset 0
  // regardless and restore this position.
  Check(std::fseek(file.get(), static_cast<long>(size / 3), SEEK_SET) == 0);

  Pieces from_memory, from_file;
  const QUZO_RESULT memory_result = DecodeMemory(data, size, &from_memory);
  const QUZO_RESULT file_result = DecodeFile(file.get(), &from_file);
  Check(memory_result == file_result);

  // Null for every output: the decoders must reach the same verdict without handing anything out.
  const QUZO_RESULT bare_memory =
      Decode_CMSEnvelopeData(data, static_cast<int>(size), nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The stream must stand where the first FILE decode left it, and still stand there afterwards.
  const long before = std::ftell(file.get());
  const QUZO_RESULT bare_file =
      Decode_CMSEnvelopeFile(file.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr);
  Check(std::ftell(file.get()) == before);
  Check(bare_memory == memory_result && bare_file == memory_result);
  if (memory_result != QUZO_OK) return 0;
  // Only accepted envelopes have pieces to compare; the FILE ciphertext here is what its node
  // refers to.
  Check(from_memory == from_file);
  CheckReencodes(from_memory);
  return 0;
}
