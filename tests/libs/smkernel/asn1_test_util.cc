/*
 * Builds and inspects ASN.1 trees for the engine tests, and makes reference data with OpenSSL.
 * Builders create NodeEx trees from byte spans. Flatten turns a tree into pre-order FlatNode
 * records. WalkElement produces the same records from raw DER through ASN1_get_object, so the two
 * walks can be compared field by field. The certificate and PKCS#7 helpers all sign with one key
 * pair, created lazily and cached for the process. The encode and parse wrappers convert the
 * engine's out-parameters into owned byte vectors and unique_ptr roots.
 */
#include "tests/libs/smkernel/asn1_test_util.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <iomanip>
#include <string>
#include <utility>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/support/free_with.h"

namespace smkernel::test {
namespace {

using KeyPtr = smx::UniquePtr<EVP_PKEY>;
using X509Ptr = smx::UniquePtr<X509>;
using Pkcs7Ptr = smx::UniquePtr<PKCS7>;
using BioPtr = smx::UniquePtr<BIO>;

// Frees each ASN1_TYPE element and then the stack itself, so an OwnedPtr releases everything
// d2i_ASN1_SEQUENCE_ANY allocated.
void FreeSequence(ASN1_SEQUENCE_ANY* seq) { sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free); }
using SequencePtr = smx::test::OwnedPtr<ASN1_SEQUENCE_ANY, FreeSequence>;

// The engine's leaf rule, restated: universal tags below 0x20 and [0] to [15]
// primitive are leaves.
bool IsLeaf(uint8_t tag) { return tag < 0x20 || (tag >= 0x80 && tag <= 0x8F); }

// Records the node before its children, in pre-order, with the depth one greater for each level
// down. The result lines up with WalkElement's output for the same bytes.
void FlattenInto(const NodeEx& node, int depth, std::vector<FlatNode>* out) {
  // Copies the engine's own length fields unchanged, so a mismatch with the DER walk points to a
  // wrong field in the parsed tree.
  out->push_back({depth, node.Tag, node.LengthOctets, node.ValueStart, node.ValueLength, node.TotalLength,
                  node.vetNodes.size()});
  for (const NodeEx* child : node.vetNodes) FlattenInto(*child, depth + 1, out);
}

// Walks the one element at `offset` of `der` (within `end`); returns its
// total length, or -1.
long WalkElement(std::span<const uint8_t> der, long offset, long end, int depth, std::vector<FlatNode>* out) {
  // The element starts at `offset` and may extend no further than `end`. For a child this is the
  // parent's value end, so a child that overruns its parent is refused.
  const unsigned char* p = der.data() + offset;
  long len = 0;
  int tag = 0;
  int xclass = 0;
  const int ret = ASN1_get_object(&p, &len, &tag, &xclass, end - offset);
  // The 0x80 bit reports an OpenSSL parse error, 0x21 is a constructed element with indefinite
  // length, and tags of 31 or more use the multi-byte form. All three are refused, so only DER
  // with single-octet identifiers is walked.
  if ((ret & 0x80) != 0 || ret == 0x21 || tag >= 31) return -1;
  // The header is the identifier plus the length octets. For example, 04 81 C8 gives a header of
  // 3, so the record gets length_octets 2 and value_start offset+3.
  const long header_len = static_cast<long>(p - (der.data() + offset));
  const uint8_t identifier = der[static_cast<size_t>(offset)];
  // The slot is remembered by index rather than by reference, because recursive push_backs may
  // reallocate the vector before the child count is stored.
  const size_t index = out->size();
  out->push_back({depth, identifier, header_len - 1, offset + header_len, len, header_len + len, 0});
  // Uses the engine's leaf rule instead of the constructed bit, so primitive context tags [0]–[15]
  // are never descended into, while other values such as a constructed OCTET STRING are.
  if (!IsLeaf(identifier)) {
    long pos = offset + header_len;
    const long value_end = pos + len;
    size_t children = 0;
    while (pos < value_end) {
      const long child_len = WalkElement(der, pos, value_end, depth + 1, out);
      // One refused child fails the whole walk. The caller cannot tell which element was refused.
      if (child_len < 0) return -1;
      pos += child_len;
      ++children;
    }
    (*out)[index].num_children = children;
  }
  return header_len + len;
}

// Takes ownership of an OpenSSL-allocated buffer and frees it even when `len` is 0 or negative. In
// that case the result is empty.
Bytes ToBytes(int len, unsigned char* der) {
  Bytes out;
  if (len > 0) out.assign(der, der + len);
  OPENSSL_free(der);
  return out;
}

struct Identity {
  KeyPtr key;
  X509Ptr cert;
};

// Creates a P-256 key and a one-day self-signed X.509 v3 certificate. Issuer and subject are the
// same name. Any failed step returns an Identity with both pointers null.
Identity MakeIdentity() {
  Identity id;
  id.key.reset(EVP_PKEY_Q_keygen(nullptr, "provider=default", "EC", "P-256"));
  id.cert.reset(X509_new_ex(nullptr, "provider=default"));
  if (!id.key || !id.cert) return {};
  X509* cert = id.cert.get();
  X509_NAME* name = X509_get_subject_name(cert);
  const auto* cn = reinterpret_cast<const unsigned char*>("asn1 engine test");
  if (X509_set_version(cert, X509_VERSION_3) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(cert), 4711) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert), 86400) == nullptr ||
      X509_set_pubkey(cert, id.key.get()) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert, name) != 1 || X509_sign(cert, id.key.get(), EVP_sha256()) <= 0) {
    return {};
  }
  return id;
}

// Built on first use and shared for the rest of the process. The certificate from CertificateDer
// is therefore the same one that signs the PKCS#7 data.
const Identity& TestIdentity() {
  static const Identity id = MakeIdentity();
  return id;
}

}  // namespace

// A leaf owns a copy of its value, and HeldLength equals ValueLength because the whole value is
// held. An empty span leaves Value as the node's default.
NodePtr Leaf(uint8_t tag, std::span<const uint8_t> value) {
  auto node = std::make_unique<NodeEx>();
  node->Tag = tag;
  node->ValueLength = static_cast<int64_t>(value.size());
  node->HeldLength = node->ValueLength;
  if (!value.empty()) {
    node->Value = new u8[value.size()];
    std::memcpy(node->Value, value.data(), value.size());
  }
  return node;
}

// Only the announced length is set, so the writers emit the header alone and the value is expected
// to follow from elsewhere.
NodePtr HeaderOnly(uint8_t tag, int64_t len) {
  auto node = std::make_unique<NodeEx>();
  node->Tag = tag;
  node->ValueLength = len;
  return node;
}

// Children are released one by one into AddChild in vector order. From then on the tree is freed
// through the returned root.
NodePtr Constructed(uint8_t tag, std::vector<NodePtr> children) {
  auto node = std::make_unique<NodeEx>();
  node->Tag = tag;
  for (auto& child : children) node->AddChild(child.release());
  return node;
}

// Each loop turns the previous node into the only child of a new SEQUENCE. For levels 3 the
// encoding is 30 04 30 02 30 00. A levels value of 1 or less gives one empty SEQUENCE.
NodePtr NestedSequences(int levels) {
  NodePtr node = Constructed(0x30, {});
  for (int i = 1; i < levels; ++i) {
    std::vector<NodePtr> children;
    children.push_back(std::move(node));
    node = Constructed(0x30, std::move(children));
  }
  return node;
}

std::ostream& operator<<(std::ostream& os, const FlatNode& node) {
  // Switches to hex only for the tag and back to decimal, so later output on the same stream is
  // not left in hex.
  return os << "{depth " << node.depth << ", tag 0x" << std::hex << int{node.tag} << std::dec
            << ", length octets " << node.length_octets << ", value " << node.value_start << "+"
            << node.value_len << ", total " << node.total_len << ", children " << node.num_children << "}";
}

std::vector<FlatNode> Flatten(const NodeEx& root) {
  std::vector<FlatNode> out;
  FlattenInto(root, 0, &out);
  return out;
}

std::optional<std::vector<FlatNode>> PackageWalk(std::span<const uint8_t> der) {
  std::vector<FlatNode> out;
  // The walk starts at offset 0 and may cover the whole span, but bytes after the first element
  // are ignored.
  if (WalkElement(der, 0, static_cast<long>(der.size()), 0, &out) < 0) return std::nullopt;
  return out;
}

std::optional<Bytes> PackageSequenceRoundTrip(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  // Any failure from d2i or i2d becomes nullopt. Success returns OpenSSL's re-encoding, so a test
  // can compare it with its input to confirm canonical DER.
  SequencePtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
  if (!seq) return std::nullopt;
  unsigned char* out = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(seq.get(), &out);
  if (len <= 0) return std::nullopt;
  return ToBytes(len, out);
}

Bytes CertificateDer() {
  const Identity& id = TestIdentity();
  if (!id.cert) return {};
  unsigned char* der = nullptr;
  const int len = i2d_X509(id.cert.get(), &der);
  return ToBytes(len, der);
}

namespace {

Pkcs7Ptr SignHello(int flags) {
  const Identity& id = TestIdentity();
  static const char kHello[] = "hello";
  // The content is the five bytes of "hello" without the terminating NUL. PKCS7_BINARY keeps them
  // unchanged by line-ending translation.
  BioPtr in(BIO_new_mem_buf(kHello, 5));
  if (!id.cert || !in) return nullptr;
  return Pkcs7Ptr(PKCS7_sign(id.cert.get(), id.key.get(), nullptr, in.get(), flags | PKCS7_BINARY));
}

}  // namespace

Bytes Pkcs7Der() {
  Pkcs7Ptr p7 = SignHello(0);
  if (!p7) return {};
  unsigned char* der = nullptr;
  const int len = i2d_PKCS7(p7.get(), &der);
  return ToBytes(len, der);
}

Bytes Pkcs7StreamedBer() {
  // With PKCS7_STREAM the structure is not finished by SignHello. i2d_PKCS7_bio_stream reads the
  // content and signs while writing, which is why a fresh BIO over "hello" is needed here.
  Pkcs7Ptr p7 = SignHello(PKCS7_STREAM);
  static const char kHello[] = "hello";
  BioPtr in(BIO_new_mem_buf(kHello, 5));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!p7 || !in || !out ||
      i2d_PKCS7_bio_stream(out.get(), p7.get(), in.get(), PKCS7_STREAM | PKCS7_BINARY) != 1) {
    return {};
  }
  char* data = nullptr;
  const long len = BIO_get_mem_data(out.get(), &data);
  return Bytes(data, data + len);
}

bool PackageReadsPkcs7(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  // The parse must succeed and also consume every byte, so trailing data counts as not read.
  return p7 != nullptr && p == der.data() + der.size();
}

Encoded EncodeMemory(NodeEx* node, int* level) {
  Encoded out;
  u8* data = nullptr;
  int size = 0;
  out.result = EncodeASN1ToMemory(node, &data, &size, level);
  // Bytes are copied only on success. The engine's buffer is released with delete[] in every case,
  // including when it is null.
  if (out.result == QUZO_OK) out.bytes.assign(data, data + size);
  delete[] data;
  return out;
}

Encoded EncodeFile(NodeEx* node, int* level) {
  Encoded out;
  FilePtr file(std::tmpfile());
  int size = 0;
  out.result = EncodeASN1ToFile(node, file.get(), &size, level);
  // The temporary file's contents are read back even on failure. A success whose reported size
  // differs from the bytes in the file is turned into QUZO_E_FAIL.
  out.bytes = ReadAll(file.get());
  if (out.result == QUZO_OK && static_cast<size_t>(size) != out.bytes.size()) out.result = QUZO_E_FAIL;
  return out;
}

QUZO_RESULT ParseMemory(std::span<const uint8_t> data, NodePtr* root) {
  NodeEx* node = nullptr;
  const QUZO_RESULT result = DecodeASN1MemoryEx(data.data(), data.size(), &node);
  // The root takes whatever the parser returned, including a partial or null tree on failure, so
  // nothing leaks.
  root->reset(node);
  return result;
}

QUZO_RESULT ParseFile(std::span<const uint8_t> data, long position, FilePtr* file, NodePtr* root) {
  *file = TempFileWith(data, position);
  NodeEx* node = nullptr;
  const QUZO_RESULT result = DecodeASN1FileEx(file->get(), &node);
  root->reset(node);
  return result;
}

}  // namespace smkernel::test
