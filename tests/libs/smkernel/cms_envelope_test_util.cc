/*
 * These helpers run both envelope decoders, take ownership of every buffer and node they hand out,
 * and turn the results into EnvelopePieces that the tests can compare. A failed decode is checked
 * to have handed out nothing. A successful one is checked for the terminating bytes after the
 * content and OIDs, or, for the FILE decoder, for a detached content node whose ciphertext can be
 * read back. The FILE helpers record the stream position before decoding, require the decoder to
 * restore it, and restore it again themselves after reading the content.
 */
#include "tests/libs/smkernel/cms_envelope_test_util.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdio>
#include <memory>

#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// The owner is created before the checks, so the buffer is freed even when len is zero or
// negative; those cases give an empty result.
Bytes TakeBytes(u8* bytes, int len) {
  const std::unique_ptr<u8[]> owner(bytes);
  if (bytes == nullptr || len <= 0) return {};
  return Bytes(bytes, bytes + len);
}

std::string TakeText(char* text, int len) {
  const std::unique_ptr<char[]> owner(text);
  // "(none)" keeps a missing OID apart from an empty one, both when compared and when printed.
  if (text == nullptr) return "(none)";
  return std::string(text, static_cast<size_t>(len));
}

// Seeks to an absolute offset, so the current position does not matter; a failed seek or a short
// read gives nothing. fseeko takes off_t, which can be wider than long.
std::optional<Bytes> ReadAt(FILE* file, int64_t offset, int64_t len) {
  Bytes out(static_cast<size_t>(len));
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fread(out.data(), 1, out.size(), file) != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const EnvelopePieces& p) {
  return os << "{rid " << smx::test::ToHex(p.rid) << ", key " << smx::test::ToHex(p.key) << ", content "
            << smx::test::ToHex(p.content) << ", iv " << smx::test::ToHex(p.iv) << ", " << p.key_oid << ", "
            << p.content_oid << "}";
}

std::optional<Bytes> ReadContentNode(const NodeEx& node) {
  if (node.File == nullptr) return std::nullopt;
  // With no child nodes, the node's own value is the ciphertext. Otherwise the children's values
  // are joined in order, and a failed read of any one gives nothing.
  if (node.vetNodes.empty()) return ReadAt(node.File, node.ValueStart, node.ContentLength());
  Bytes out;
  for (const NodeEx* chunk : node.vetNodes) {
    const std::optional<Bytes> part = ReadAt(node.File, chunk->ValueStart, chunk->ContentLength());
    if (!part.has_value()) return std::nullopt;
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

DecodeOutcome DecodeEnvelopeMemory(const Bytes& der) {
  u8 *rid = nullptr, *key = nullptr, *content = nullptr, *iv = nullptr;
  char *key_oid = nullptr, *content_oid = nullptr;
  int rid_len = -1, key_len = -1, content_len = -1, iv_len = -1, key_oid_len = -1, content_oid_len = -1;
  DecodeOutcome out;
  out.result = Decode_CMSEnvelopeData(der.data(), static_cast<int>(der.size()), &rid, &rid_len, &key,
                                      &key_len, &content, &content_len, &key_oid, &key_oid_len, &content_oid,
                                      &content_oid_len, &iv, &iv_len);
  if (out.result != QUZO_OK) {
    // After a failure, all six output pointers must still be null.
    out.outputs_clean = rid == nullptr && key == nullptr && content == nullptr && iv == nullptr &&
                        key_oid == nullptr && content_oid == nullptr;
    return out;
  }
  // After a success, the content buffer must hold a zero byte at index content_len, and each OID
  // must end with a terminator at its length.
  out.outputs_clean = content != nullptr && content[content_len] == 0 && key_oid != nullptr &&
                      key_oid[key_oid_len] == '\0' && content_oid != nullptr &&
                      content_oid[content_oid_len] == '\0';
  out.pieces = {TakeBytes(rid, rid_len),         TakeBytes(key, key_len),
                TakeBytes(content, content_len), TakeBytes(iv, iv_len),
                TakeText(key_oid, key_oid_len),  TakeText(content_oid, content_oid_len)};
  return out;
}

DecodeOutcome DecodeEnvelopeFile(FILE* file) {
  u8 *rid = nullptr, *key = nullptr, *iv = nullptr;
  char *key_oid = nullptr, *content_oid = nullptr;
  NodeEx* content = nullptr;
  int rid_len = -1, key_len = -1, iv_len = -1, key_oid_len = -1, content_oid_len = -1;
  const off_t before = ftello(file);
  DecodeOutcome out;
  out.result = Decode_CMSEnvelopeFile(file, &rid, &rid_len, &key, &key_len, &content, &key_oid, &key_oid_len,
                                      &content_oid, &content_oid_len, &iv, &iv_len);
  EXPECT_EQ(ftello(file), before) << "the stream was not set back";
  // Owns the content node on every path, including failures where it is null.
  const std::unique_ptr<NodeEx> content_node(content);
  if (out.result != QUZO_OK) {
    out.outputs_clean = rid == nullptr && key == nullptr && content == nullptr && iv == nullptr &&
                        key_oid == nullptr && content_oid == nullptr;
    return out;
  }
  std::optional<Bytes> ciphertext;
  if (content_node != nullptr) ciphertext = ReadContentNode(*content_node);
  // A null Parent shows the node is detached from the decoded tree.
  out.outputs_clean = ciphertext.has_value() && content_node->Parent == nullptr;
  out.pieces = {TakeBytes(rid, rid_len),        TakeBytes(key, key_len),
                ciphertext.value_or(Bytes{}),   TakeBytes(iv, iv_len),
                TakeText(key_oid, key_oid_len), TakeText(content_oid, content_oid_len)};
  // ReadContentNode moved the stream, so it is put back where the caller had it.
  EXPECT_EQ(fseeko(file, before, SEEK_SET), 0);
  return out;
}

DecodeOutcome DecodeEnvelopeFile(const Bytes& der, long position) {
  const FilePtr file = TempFileWith(der, position);
  // If the file cannot be created, the default outcome is returned: result QUZO_E_FAIL and
  // outputs_clean true.
  if (file == nullptr) return {};
  return DecodeEnvelopeFile(file.get());
}

QUZO_RESULT DecodeEnvelopeMemoryBare(const Bytes& der) {
  return Decode_CMSEnvelopeData(der.data(), static_cast<int>(der.size()), nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

QUZO_RESULT DecodeEnvelopeFileBare(const Bytes& der) {
  const FilePtr file = TempFileWith(der, 0);
  // A file that cannot be created is reported as QUZO_E_FAIL.
  if (file == nullptr) return QUZO_E_FAIL;
  return Decode_CMSEnvelopeFile(file.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
}

}  // namespace smkernel::test
