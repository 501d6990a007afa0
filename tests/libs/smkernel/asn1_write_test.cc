// The ASN.1 tree engine's writers and builders: length octets, single TLVs,
// built trees (checked against the package's encoder and its SEQUENCE round
// trip), header-only leaves, the nesting and size limits, values held by
// reference in a buffer or a FILE, stream faults, and duplication.
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// The package's header for `length` (ASN1_put_object), for lengths it takes.
Bytes PackageHeader(int length) {
  // Sixteen bytes are enough because an identifier plus at most five length octets is written for
  // int lengths.
  unsigned char header[16];
  unsigned char* p = header;
  ASN1_put_object(&p, 0, length, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
  return Bytes(header, p);
}

struct LengthCase {
  long long length;
  const char* octets;  // X.690 §8.1.3.4 and §8.1.3.5
};

// 127 is the last short form. From 128 on, the first octet is 0x80 plus the count of length octets
// that follow. For example, 256 needs two (82 01 00) and LLONG_MAX needs eight (88 7f ff…).
const LengthCase kLengthCases[] = {
    {0, "00"},
    {127, "7f"},
    {128, "8180"},
    {255, "81ff"},
    {256, "820100"},
    {65535, "82ffff"},
    {65536, "83010000"},
    {4294967296LL, "850100000000"},
    {INT_MAX, "847fffffff"},
    {LLONG_MAX, "887fffffffffffffff"},
};

class LengthOctetsTest : public testing::TestWithParam<LengthCase> {};

TEST_P(LengthOctetsTest, MatchesX690) {
  const LengthCase& c = GetParam();
  const Bytes expected = smx::test::FromHex(c.octets);
  u8* octets = nullptr;
  ASSERT_EQ(EncodeASN1Length(c.length, &octets), static_cast<int>(expected.size()));
  EXPECT_EQ(Bytes(octets, octets + expected.size()), expected);
  delete[] octets;
  // A null output pointer only asks for the size, which must match the allocated encoding.
  EXPECT_EQ(EncodeASN1Length(c.length, nullptr), static_cast<int>(expected.size()));
  // ASN1_put_object takes an int length, so larger lengths are checked only against the X.690
  // table.
  if (c.length <= INT_MAX) {
    // The package's header after its identifier octet.
    const Bytes package = PackageHeader(static_cast<int>(c.length));
    EXPECT_EQ(Bytes(package.begin() + 1, package.end()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LengthOctetsTest, testing::ValuesIn(kLengthCases));

TEST(LengthOctetsNegativeTest, IsRefusedWithoutOutput) {
  u8* octets = nullptr;
  // A negative length returns -1 and leaves the output pointer unset.
  EXPECT_EQ(EncodeASN1Length(-1, &octets), -1);
  EXPECT_EQ(EncodeASN1Length(LLONG_MIN, &octets), -1);
  EXPECT_EQ(octets, nullptr);
}

TEST(Asn1EncodeTest, MatchesThePackageAndRefusesBadArguments) {
  const Bytes value = SeededBytes(300, 1);
  ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
  ASSERT_TRUE(os && ASN1_OCTET_STRING_set(os, value.data(), static_cast<int>(value.size())));
  unsigned char* der = nullptr;
  const int der_len = i2d_ASN1_OCTET_STRING(os, &der);
  ASN1_OCTET_STRING_free(os);
  ASSERT_GT(der_len, 0);
  const Bytes expected(der, der + der_len);
  OPENSSL_free(der);

  u8* tlv = nullptr;
  int tlv_len = 0;
  // 300 bytes need the long form: 300 = 0x12C gives 04 82 01 2C, then the value.
  ASSERT_EQ(ASN1Encode(0x04, value.data(), static_cast<int>(value.size()), &tlv, &tlv_len), QUZO_OK);
  EXPECT_EQ(Bytes(tlv, tlv + tlv_len), expected);
  delete[] tlv;
  tlv = nullptr;
  ASSERT_EQ(ASN1Encode(0x05, nullptr, 0, &tlv, &tlv_len), QUZO_OK);
  EXPECT_EQ(Bytes(tlv, tlv + tlv_len), (Bytes{0x05, 0x00}));
  delete[] tlv;
  tlv = nullptr;

  // Refused in turn: a negative length, null data with a nonzero length, and a null output or size
  // pointer.
  EXPECT_EQ(ASN1Encode(0x04, value.data(), -1, &tlv, &tlv_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(ASN1Encode(0x04, nullptr, 1, &tlv, &tlv_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(ASN1Encode(0x04, value.data(), 1, nullptr, &tlv_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(ASN1Encode(0x04, value.data(), 1, &tlv, nullptr), QUZO_E_INVALIDARG);
  // No refusal allocated anything.
  EXPECT_EQ(tlv, nullptr);
}

// SEQUENCE { INTEGER 5, OCTET STRING (200 bytes) }, the same as the package
// builds it.
Bytes PackageSequenceOfIntegerAndOctets(std::span<const uint8_t> octets) {
  ASN1_SEQUENCE_ANY* seq = sk_ASN1_TYPE_new_null();
  ASN1_TYPE* integer = ASN1_TYPE_new();
  ASN1_INTEGER* five = ASN1_INTEGER_new();
  ASN1_INTEGER_set(five, 5);
  ASN1_TYPE_set(integer, V_ASN1_INTEGER, five);
  ASN1_TYPE* string = ASN1_TYPE_new();
  ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(os, octets.data(), static_cast<int>(octets.size()));
  ASN1_TYPE_set(string, V_ASN1_OCTET_STRING, os);
  sk_ASN1_TYPE_push(seq, integer);
  sk_ASN1_TYPE_push(seq, string);
  unsigned char* der = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(seq, &der);
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  // A failed encode returns a negative length, which std::max turns into empty bytes rather than a
  // negative range.
  Bytes out(der, der + std::max(len, 0));
  OPENSSL_free(der);
  return out;
}

NodePtr IntegerAndOctets(std::span<const uint8_t> octets) {
  const uint8_t five[] = {0x05};
  std::vector<NodePtr> children;
  children.push_back(Leaf(0x02, five));
  children.push_back(Leaf(0x04, octets));
  return Constructed(0x30, std::move(children));
}

TEST(BuilderTest, SequenceOfIntegerAndOctetStringMatchesThePackage) {
  const Bytes octets = SeededBytes(200, 2);
  NodePtr seq = IntegerAndOctets(octets);
  // 3 + 203 bytes of value (X.690: 02 01 05, 04 81 C8 + 200 bytes).
  EXPECT_EQ(seq->ValueLength, 206);
  EXPECT_EQ(seq->HeldLength, 206);
  // 206 = 0xCE fits one length octet after 0x81, so the header is 30 81 CE and the total is 3 +
  // 206.
  EXPECT_EQ(seq->GetTotalRequiredSize(), 209u);
  EXPECT_EQ(seq->GetCurrentRequiredLength(), 209u);
  const Encoded mem = EncodeMemory(seq.get());
  ASSERT_EQ(mem.result, QUZO_OK);
  ASSERT_EQ(mem.bytes.size(), 209u);
  EXPECT_EQ(Bytes(mem.bytes.begin(), mem.bytes.begin() + 3), (Bytes{0x30, 0x81, 0xce}));
  EXPECT_EQ(mem.bytes, PackageSequenceOfIntegerAndOctets(octets));
  EXPECT_EQ(PackageSequenceRoundTrip(mem.bytes), mem.bytes);
  const Encoded file = EncodeFile(seq.get());
  ASSERT_EQ(file.result, QUZO_OK);
  EXPECT_EQ(file.bytes, mem.bytes);
}

TEST(BuilderTest, HeaderOnlyLeafWritesItsHeaderAndAnnouncesTheFullLength) {
  std::vector<NodePtr> children;
  children.push_back(HeaderOnly(0x04, 1000));
  NodePtr seq = Constructed(0x30, std::move(children));
  // X.690: 1000 = 0x3E8 takes 82 03 E8; the SEQUENCE holds 4 + 1000 bytes.
  EXPECT_EQ(seq->ValueLength, 1004);
  // The header-only child holds only its 4 header bytes. The 1000 value bytes are announced but
  // not held.
  EXPECT_EQ(seq->HeldLength, 4);
  // 1004 = 0x3EC, so the SEQUENCE header is 30 82 03 EC: 4 + 1004 in total, of which 4 + 4 are
  // written.
  EXPECT_EQ(seq->GetTotalRequiredSize(), 1008u);
  EXPECT_EQ(seq->GetCurrentRequiredLength(), 8u);
  const Bytes expected = {0x30, 0x82, 0x03, 0xec, 0x04, 0x82, 0x03, 0xe8};
  const Encoded mem = EncodeMemory(seq.get());
  ASSERT_EQ(mem.result, QUZO_OK);
  EXPECT_EQ(mem.bytes, expected);
  const Encoded file = EncodeFile(seq.get());
  ASSERT_EQ(file.result, QUZO_OK);
  EXPECT_EQ(file.bytes, expected);
  // Completed by the streamed value, it is the package's encoding.
  Bytes whole = mem.bytes;
  const Bytes value = SeededBytes(1000, 3);
  whole.insert(whole.end(), value.begin(), value.end());
  EXPECT_EQ(PackageSequenceRoundTrip(whole), whole);
}

TEST(BuilderTest, LengthsBeyondThirtyTwoBitsAddUp) {
  // A header-only leaf of a 5 GiB file: the sums stay exact in 64 bits.
  const int64_t len = int64_t{5} << 30;
  std::vector<NodePtr> children;
  children.push_back(HeaderOnly(0x04, len));
  NodePtr seq = Constructed(0x30, std::move(children));
  // 5 GiB = 0x140000000 needs five length octets (85 01 40 00 00 00). With the tag, the child's
  // header is 1 + 6 bytes.
  EXPECT_EQ(seq->ValueLength, 1 + 6 + len);
  EXPECT_EQ(seq->HeldLength, 1 + 6);
  // The full size does not fit 32 bits and is reported as UINT32_MAX.
  EXPECT_EQ(seq->GetTotalRequiredSize(), UINT32_MAX);
  // 2^62 and more cannot be summed: the node is marked invalid.
  std::vector<NodePtr> huge;
  huge.push_back(HeaderOnly(0x04, int64_t{1} << 62));
  NodePtr bad = Constructed(0x30, std::move(huge));
  EXPECT_LT(bad->ValueLength, 0);
  EXPECT_EQ(EncodeMemory(bad.get()).result, QUZO_E_INVALIDARG);
  EXPECT_EQ(EncodeFile(bad.get()).result, QUZO_E_INVALIDARG);
  // A negative child poisons its parent.
  std::vector<NodePtr> negative;
  negative.push_back(HeaderOnly(0x04, -5));
  EXPECT_LT(Constructed(0x30, std::move(negative))->ValueLength, 0);
}

struct DepthCase {
  int levels;
  int counter;  // the caller's counter on entry
  QUZO_RESULT expected;
};

// The counter adds to the tree's own levels. 120 levels with 8 already counted behaves like 128
// from 0, and 121 with 8 fails like 129. A negative counter is an invalid argument.
const DepthCase kDepthCases[] = {
    {128, 0, QUZO_OK},
    {129, 0, QUZO_E_ASN1_TOO_DEEP},
    {120, 8, QUZO_OK},
    {121, 8, QUZO_E_ASN1_TOO_DEEP},
    {1, 128, QUZO_E_ASN1_TOO_DEEP},
    {1, -1, QUZO_E_INVALIDARG},
};

class WriterDepthTest : public testing::TestWithParam<DepthCase> {};

TEST_P(WriterDepthTest, LimitHoldsAndCounterIsRestored) {
  const DepthCase& c = GetParam();
  NodePtr tree = NestedSequences(c.levels);
  int counter = c.counter;
  const Encoded mem = EncodeMemory(tree.get(), &counter);
  EXPECT_EQ(mem.result, c.expected);
  // The writer restores the caller's counter whether it succeeds or fails.
  EXPECT_EQ(counter, c.counter);
  const Encoded file = EncodeFile(tree.get(), &counter);
  EXPECT_EQ(file.result, c.expected);
  EXPECT_EQ(counter, c.counter);
  if (c.expected == QUZO_OK) {
    EXPECT_EQ(mem.bytes, file.bytes);
    NodePtr parsed;
    // 128 levels are one more than the parser takes; 127 parse back.
    if (c.levels < MAX_RECURSIVE_DEEP_LEVEL) {
      ASSERT_EQ(ParseMemory(mem.bytes, &parsed), QUZO_OK);
      EXPECT_EQ(Flatten(*parsed).size(), static_cast<size_t>(c.levels));
    }
  } else {
    // A depth failure writes nothing to the file.
    EXPECT_TRUE(file.bytes.empty());
  }
  // Without a counter the same limit holds.
  if (c.counter == 0) {
    EXPECT_EQ(EncodeMemory(tree.get()).result, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, WriterDepthTest, testing::ValuesIn(kDepthCases));

TEST(WriterSizeTest, MemoryLimitIsExact) {
  // One OCTET STRING whose encoding is the limit: 1 + 5 length octets.
  const int64_t at_limit = MAX_ASN1_DATA_MEMORY_SIZE - 6;
  for (const auto& [value_len, expected] :
       {std::pair{at_limit, QUZO_OK}, std::pair{at_limit + 1, QUZO_E_ASN1_TOO_LARGE}}) {
    SCOPED_TRACE(value_len);
    // The vector is released after Leaf copies it, so the large value is held only once.
    Bytes value(static_cast<size_t>(value_len), 0x5a);
    NodePtr leaf = Leaf(0x04, value);
    value = Bytes();
    u8* out = nullptr;
    int size = 0;
    EXPECT_EQ(EncodeASN1ToMemory(leaf.get(), &out, &size, nullptr), expected);
    if (expected == QUZO_OK) {
      EXPECT_EQ(size, MAX_ASN1_DATA_MEMORY_SIZE);
      // One identifier octet, 0x84, and four octets carrying the value length.
      EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x04, 0x84, 0x03, 0x1f, 0xff, 0xfa}));
    } else {
      // On a too-large refusal no output buffer is returned.
      EXPECT_EQ(out, nullptr);
    }
    delete[] out;
  }
}

TEST(WriterArgumentsTest, NullsAndCallerBuffersAreRefused) {
  NodePtr leaf = HeaderOnly(0x05, 0);
  u8* out = nullptr;
  int size = 0;
  EXPECT_EQ(EncodeASN1ToMemory(nullptr, &out, &size, nullptr), QUZO_E_FAIL);
  EXPECT_EQ(EncodeASN1ToMemory(leaf.get(), nullptr, &size, nullptr), QUZO_E_FAIL);
  EXPECT_EQ(EncodeASN1ToMemory(leaf.get(), &out, nullptr, nullptr), QUZO_E_FAIL);
  // A buffer the caller allocated comes without a capacity.
  u8 caller[64];
  out = caller;
  EXPECT_EQ(EncodeASN1ToMemory(leaf.get(), &out, &size, nullptr), QUZO_E_INVALIDARG);
  // The refused call leaves the caller's pointer as it was.
  EXPECT_EQ(out, caller);
  FilePtr file(std::tmpfile());
  EXPECT_EQ(EncodeASN1ToFile(nullptr, file.get(), &size, nullptr), QUZO_E_FAIL);
  EXPECT_EQ(EncodeASN1ToFile(leaf.get(), nullptr, &size, nullptr), QUZO_E_FAIL);
  EXPECT_EQ(EncodeASN1ToFile(leaf.get(), file.get(), nullptr, nullptr), QUZO_E_FAIL);
}

TEST(WriterFileTest, CountAddsUpAcrossCalls) {
  NodePtr leaf = HeaderOnly(0x05, 0);
  FilePtr file(std::tmpfile());
  int size = 0;
  ASSERT_EQ(EncodeASN1ToFile(leaf.get(), file.get(), &size, nullptr), QUZO_OK);
  ASSERT_EQ(EncodeASN1ToFile(leaf.get(), file.get(), &size, nullptr), QUZO_OK);
  // The count is added to, not reset: two NULLs of 05 00 each give 4.
  EXPECT_EQ(size, 4);
  EXPECT_EQ(ReadAll(file.get()), (Bytes{0x05, 0x00, 0x05, 0x00}));
  // A count that the encoding would carry past INT_MAX is refused.
  size = INT_MAX - 1;
  // Adding 2 more would pass INT_MAX, so the call is refused and the count is left unchanged.
  EXPECT_EQ(EncodeASN1ToFile(leaf.get(), file.get(), &size, nullptr), QUZO_E_ASN1_TOO_LARGE);
  EXPECT_EQ(size, INT_MAX - 1);
}

TEST(WriterFileTest, FullDeviceIsAWriteFault) {
  const Bytes value = SeededBytes(1 << 16, 4);
  NodePtr leaf = Leaf(0x04, value);
  for (const bool unbuffered : {true, false}) {
    SCOPED_TRACE(unbuffered);
    // Both buffered and unbuffered streams are tried, so a fault is detected whether it shows at
    // fwrite or at flush.
    FilePtr full = DevFull(unbuffered);
    int size = 0;
    EXPECT_EQ(EncodeASN1ToFile(leaf.get(), full.get(), &size, nullptr), QUZO_E_WRITE_FAULT);
    // A failed write adds nothing to the count.
    EXPECT_EQ(size, 0);
  }
}

// A tree mixing a built leaf, a header-only leaf's absence, and values held
// by reference in a buffer and in a FILE: both writers give the same bytes,
// which are the pieces as the package made them.
TEST(WriterSourceTest, BufferAndFileHeldValuesWriteTheSameFromBothWriters) {
  // The same certificate is parsed once from memory and once from a file. Values of the first are
  // held in the input buffer, and values of the second in the FILE.
  const Bytes cert = CertificateDer();
  ASSERT_FALSE(cert.empty());
  NodePtr from_memory;
  ASSERT_EQ(ParseMemory(cert, &from_memory), QUZO_OK);
  FilePtr file;
  NodePtr from_file;
  ASSERT_EQ(ParseFile(cert, 0, &file, &from_file), QUZO_OK);

  NodeEx* data_copy = nullptr;
  NodeEx* file_copy = nullptr;
  // Non-recursive copies: the whole certificate from the memory tree, and its first child (the TBS
  // part) from the file tree.
  ASSERT_EQ(DuplicateNodeEx(from_memory.get(), &data_copy, false), QUZO_OK);
  ASSERT_EQ(DuplicateNodeEx(from_file->vetNodes[0], &file_copy, false), QUZO_OK);
  const uint8_t label[] = {'a', 'b', 'c'};
  std::vector<NodePtr> children;
  children.push_back(Leaf(0x04, label));
  children.push_back(NodePtr(data_copy));
  children.push_back(NodePtr(file_copy));
  NodePtr seq = Constructed(0x30, std::move(children));

  const Encoded mem = EncodeMemory(seq.get());
  ASSERT_EQ(mem.result, QUZO_OK);
  const Encoded out = EncodeFile(seq.get());
  ASSERT_EQ(out.result, QUZO_OK);
  EXPECT_EQ(mem.bytes, out.bytes);
  // The announced length counts the referenced values too.
  EXPECT_EQ(mem.bytes.size(), seq->GetTotalRequiredSize());
  const auto tbs = PackageWalk(cert);
  ASSERT_TRUE(tbs.has_value());
  Bytes body = {0x04, 0x03, 'a', 'b', 'c'};
  body.insert(body.end(), cert.begin(), cert.end());
  // The TBS part starts at offset 4 because the certificate's header is 30 82 plus two length
  // octets. (*tbs)[1] is that first child in pre-order.
  body.insert(body.end(), cert.begin() + 4, cert.begin() + 4 + (*tbs)[1].total_len);
  Bytes expected = PackageHeader(static_cast<int>(body.size()));
  // The OCTET STRING header from the package is reused with its identifier overwritten as
  // SEQUENCE.
  expected[0] = 0x30;
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(mem.bytes, expected);
  EXPECT_EQ(PackageSequenceRoundTrip(mem.bytes), mem.bytes);
}

TEST(WriterSourceTest, BerChildKeepsItsFormInsideABuiltParent) {
  // A copy of streamed BER (indefinite lengths) added to a built SEQUENCE:
  // the parent counts the child as written, so the announced length holds.
  const Bytes ber = Pkcs7StreamedBer();
  ASSERT_TRUE(PackageReadsPkcs7(ber));
  NodePtr parsed;
  ASSERT_EQ(ParseMemory(ber, &parsed), QUZO_OK);
  NodeEx* copy = nullptr;
  ASSERT_EQ(DuplicateNodeEx(parsed.get(), &copy, true), QUZO_OK);
  std::vector<NodePtr> children;
  children.push_back(NodePtr(copy));
  NodePtr seq = Constructed(0x30, std::move(children));
  const Encoded mem = EncodeMemory(seq.get());
  ASSERT_EQ(mem.result, QUZO_OK);
  EXPECT_EQ(mem.bytes.size(), seq->GetTotalRequiredSize());
  Bytes expected = PackageHeader(static_cast<int>(ber.size()));
  expected[0] = 0x30;
  expected.insert(expected.end(), ber.begin(), ber.end());
  EXPECT_EQ(mem.bytes, expected);
  EXPECT_EQ(EncodeFile(seq.get()).bytes, expected);
}

TEST(WriterSourceTest, FileHeldValueLargerThanOneChunk) {
  // An OCTET STRING of 3 MiB + 1000 bytes, copied in two chunks.
  const Bytes value = SeededBytes(static_cast<size_t>(ASN1_FILE_COPY_CHUNK_SIZE) + 1000, 5);
  NodePtr leaf = Leaf(0x04, value);
  const Encoded source = EncodeMemory(leaf.get());
  ASSERT_EQ(source.result, QUZO_OK);
  FilePtr file;
  NodePtr parsed;
  ASSERT_EQ(ParseFile(source.bytes, 0, &file, &parsed), QUZO_OK);
  EXPECT_EQ(EncodeFile(parsed.get()).bytes, source.bytes);
  EXPECT_EQ(EncodeMemory(parsed.get()).bytes, source.bytes);
}

TEST(WriterSourceTest, SourceFileCutShortIsAReadFault) {
  const Bytes value = SeededBytes(5000, 6);
  NodePtr leaf = Leaf(0x04, value);
  const Encoded source = EncodeMemory(leaf.get());
  FilePtr file;
  NodePtr parsed;
  ASSERT_EQ(ParseFile(source.bytes, 0, &file, &parsed), QUZO_OK);
  // Cuts the source file to 100 bytes, so the value, held by reference to the file, can no longer
  // be read whole by either writer.
  ASSERT_EQ(ftruncate(fileno(file.get()), 100), 0);
  EXPECT_EQ(EncodeMemory(parsed.get()).result, QUZO_E_READ_FAULT);
  EXPECT_EQ(EncodeFile(parsed.get()).result, QUZO_E_READ_FAULT);
}

TEST(WriterSourceTest, ValueRangeOutsideItsSourceIsRefused) {
  const uint8_t data[] = {0x04, 0x02, 0xaa, 0xbb};
  NodePtr root;
  ASSERT_EQ(ParseMemory(data, &root), QUZO_OK);
  // The value starts at offset 2, so 2 + 3 = 5 ends past the 4-byte source.
  root->ValueLength = 3;  // one byte past the buffer
  EXPECT_EQ(EncodeMemory(root.get()).result, QUZO_E_INVALIDARG);
  EXPECT_EQ(EncodeFile(root.get()).result, QUZO_E_INVALIDARG);
}

TEST(DuplicationTest, NonRecursiveCopyWritesTheSourceBytes) {
  const Bytes inputs[] = {CertificateDer(), Pkcs7StreamedBer()};
  for (const Bytes& input : inputs) {
    ASSERT_FALSE(input.empty());
    FilePtr file;
    NodePtr parsed;
    ASSERT_EQ(ParseFile(input, 0, &file, &parsed), QUZO_OK);
    NodeEx* copy = nullptr;
    ASSERT_EQ(DuplicateNodeEx(parsed.get(), &copy, false), QUZO_OK);
    NodePtr owned(copy);
    // A non-recursive copy has no children, yet it writes the full source bytes for both DER and
    // streamed BER input.
    EXPECT_TRUE(owned->vetNodes.empty());
    EXPECT_EQ(owned->Parent, nullptr);
    EXPECT_EQ(EncodeFile(copy).bytes, input);
  }
}

TEST(DuplicationTest, RecursiveCopyOutlivesTheTree) {
  const Bytes der = Pkcs7Der();
  NodePtr parsed;
  ASSERT_EQ(ParseMemory(der, &parsed), QUZO_OK);
  const auto shape = Flatten(*parsed);
  NodeEx* copy = nullptr;
  ASSERT_EQ(DuplicateNodeEx(parsed->vetNodes[1], &copy, true), QUZO_OK);
  NodePtr owned(copy);
  const NodeEx* original_child = parsed->vetNodes[1];
  // ValueStart minus the length octets minus 1 is the child's identifier offset, so the range
  // covers its whole TLV.
  const Bytes expected(der.begin() + original_child->ValueStart - 1 - original_child->LengthOctets,
                       der.begin() + original_child->ValueStart + original_child->ValueLength);
  // Resetting the original before encoding shows the copy depends on nothing in it.
  parsed.reset();  // AddressSanitizer reports any use of the released tree
  EXPECT_EQ(owned->Parent, nullptr);
  // The copy's children point to the copy, not to the released original.
  for (const NodeEx* child : owned->vetNodes) EXPECT_EQ(child->Parent, copy);
  EXPECT_EQ(EncodeMemory(copy).bytes, expected);
}

TEST(DuplicationTest, OwnedValueIsCopiedIntoItsOwnBuffer) {
  const Bytes octets = SeededBytes(200, 7);
  NodePtr seq = IntegerAndOctets(octets);
  const Encoded before = EncodeMemory(seq.get());
  NodeEx* copy = nullptr;
  ASSERT_EQ(DuplicateNodeEx(seq.get(), &copy, true), QUZO_OK);
  NodePtr owned(copy);
  ASSERT_EQ(owned->vetNodes.size(), 2u);
  EXPECT_NE(owned->vetNodes[1]->Value, seq->vetNodes[1]->Value);
  // Flipping a byte of the original's value must not reach the copy's own buffer.
  seq->vetNodes[1]->Value[0] ^= 0xff;  // the copy does not see it
  seq.reset();
  EXPECT_EQ(EncodeMemory(copy).bytes, before.bytes);
}

TEST(DuplicationTest, NullAndTooDeepAreRefused) {
  NodeEx* copy = nullptr;
  EXPECT_EQ(DuplicateNodeEx(nullptr, &copy, true), QUZO_E_FAIL);
  NodePtr deep = NestedSequences(MAX_RECURSIVE_DEEP_LEVEL + 1);
  // The recursive copy stops at the depth limit and leaves the output null.
  EXPECT_EQ(DuplicateNodeEx(deep.get(), &copy, true), QUZO_E_FAIL);
  EXPECT_EQ(copy, nullptr);
  // A non-recursive copy takes only the root, so the same tree's depth does not matter.
  EXPECT_EQ(DuplicateNodeEx(deep.get(), &copy, false), QUZO_OK);
  delete copy;
}

}  // namespace
}  // namespace smkernel::test
