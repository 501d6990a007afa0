// ByteWriter: fixed capacity (exact fit, one byte short), sticky failure,
// growable storage, length-prefixed children on their limits, and DER
// elements against OpenSSL's own encoder.
#include "crypto/sm/common/byte_writer.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/vector_file.h"

namespace smx {
namespace {

using test::FromHex;
using test::ToHex;
using Bytes = std::vector<uint8_t>;

// Upper-case hex, as the expected values below are written.
std::string Hex(std::span<const uint8_t> s) { return test::ToUpperHex(s); }

// ---------------------------------------------------------------------------
// One write of each kind into fixed room.

enum class WriteOp { kU8, kU16, kU24, kU32, kBytes, kSpace };

struct WriteCase {
  const char* name;
  WriteOp op;
  const char* expected;  // what the write produces, big-endian
};

// Performs the single write selected by `op` and returns the writer's own result. For kSpace it
// also checks that the reserved bytes read as zero, then sets only the first and last of them,
// which is why the space case expects C100C3.
bool Write(ByteWriter* w, WriteOp op) {
  const Bytes bytes = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  std::span<uint8_t> space;
  switch (op) {
    case WriteOp::kU8:
      return w->AddU8(0xA1);
    case WriteOp::kU16:
      return w->AddU16(0xA1A2);
    case WriteOp::kU24:
      return w->AddU24(0xA1A2A3);
    case WriteOp::kU32:
      return w->AddU32(0xA1A2A3A4);
    case WriteOp::kBytes:
      return w->AddBytes(bytes);
    case WriteOp::kSpace:
      // The span is used only after a successful reservation. On failure the function returns
      // before indexing it.
      if (!w->AddSpace(&space, 3)) return false;
      EXPECT_EQ(Hex(space), "000000");
      space[0] = 0xC1;
      space[2] = 0xC3;
      return true;
  }
  // Reached only if `op` holds a value outside the enumerators, which reports failure.
  return false;
}

class FixedWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FixedWriteTest, ExactFitSucceeds) {
  const WriteCase& c = GetParam();
  const Bytes expected = FromHex(c.expected);
  // The writer sees one byte less than `room` holds, and every byte starts as 0xEE. The trailing
  // byte therefore shows any write past the capacity.
  Bytes room(expected.size() + 1, 0xEE);
  ByteWriter w(std::span<uint8_t>(room).first(expected.size()));
  ASSERT_TRUE(Write(&w, c.op));
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.size(), expected.size());
  EXPECT_EQ(Hex(std::span(room).first(expected.size())), c.expected);
  EXPECT_EQ(room.back(), 0xEE) << "wrote past the room";
  // Full now: even an empty write still succeeds, one byte more fails.
  EXPECT_TRUE(w.AddBytes({}));
  EXPECT_FALSE(w.AddU8(0));
  EXPECT_FALSE(w.ok());
}

TEST_P(FixedWriteTest, OneByteShortWritesNothingAndSticks) {
  const WriteCase& c = GetParam();
  const size_t need = FromHex(c.expected).size();
  Bytes room(need, 0xEE);
  // The writer gets one byte less than the write needs, while `room` keeps the full size. For u32,
  // need is 4 and the view is 3, so even a partial write would show as a changed byte in `room`.
  ByteWriter w(std::span<uint8_t>(room).first(need - 1));
  EXPECT_FALSE(Write(&w, c.op));
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.size(), 0u);
  EXPECT_EQ(room, Bytes(need, 0xEE)) << "a failed write changed the room";
  // The room left would take a single byte, but the writer has failed.
  EXPECT_FALSE(w.AddU8(0x01));
  EXPECT_FALSE(w.AddBytes({}));
  EXPECT_FALSE(w.Flush());
  // The first byte still reads 0xEE, so none of the refused writes reached the storage.
  EXPECT_EQ(room[0], 0xEE);
}

// Each instantiation is named after its case, so a failure reads as, for example,
// Kinds/FixedWriteTest.ExactFitSucceeds/u32.
INSTANTIATE_TEST_SUITE_P(Kinds, FixedWriteTest,
                         ::testing::Values(WriteCase{"u8", WriteOp::kU8, "A1"},
                                           WriteCase{"u16", WriteOp::kU16, "A1A2"},
                                           WriteCase{"u24", WriteOp::kU24, "A1A2A3"},
                                           WriteCase{"u32", WriteOp::kU32, "A1A2A3A4"},
                                           WriteCase{"bytes", WriteOp::kBytes, "B1B2B3B4B5"},
                                           WriteCase{"space", WriteOp::kSpace, "C100C3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a zero-length span, zero-length writes and Flush still succeed. The first byte-sized write
// fails, and the writer stays failed.
TEST(ByteWriterTest, EmptyRoomTakesOnlyEmptyWrites) {
  ByteWriter w(std::span<uint8_t>{});
  EXPECT_TRUE(w.AddBytes({}));
  std::span<uint8_t> space;
  EXPECT_TRUE(w.AddSpace(&space, 0));
  EXPECT_TRUE(w.Flush());
  EXPECT_FALSE(w.AddU8(1));
  EXPECT_FALSE(w.ok());
}

// 0x1000000 is one past 0xFFFFFF, the largest value three bytes hold. The write fails, the failure
// sticks for later writes, and nothing reaches the vector.
TEST(ByteWriterTest, U24OutOfRangeFails) {
  Bytes out;
  ByteWriter w(&out);
  EXPECT_FALSE(w.AddU24(0x1000000));
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.AddU8(1));
  EXPECT_TRUE(out.empty());
}

// A default-constructed writer has no storage, so it reports failure before any write is
// attempted.
TEST(ByteWriterTest, UnattachedWriterRefusesWrites) {
  ByteWriter w;
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.AddU8(1));
  EXPECT_FALSE(w.Flush());
  EXPECT_EQ(w.size(), 0u);
}

// ---------------------------------------------------------------------------
// Growable storage.

TEST(ByteWriterTest, VectorAndSecretBufferGrowAndAppend) {
  // `vec` starts with two bytes and `secret` copies them, so the test shows both writers appending
  // after existing contents.
  Bytes vec = {0x01, 0x02};
  SecretBuffer secret{std::span<const uint8_t>(vec)};
  ByteWriter to_vec(&vec);
  ByteWriter to_secret(&secret);
  Bytes expected = {0x01, 0x02};
  // 5000 single-byte writes make the storage grow repeatedly. i * 7 truncated to uint8_t varies
  // from byte to byte, so a lost or reordered byte after a reallocation would change the result.
  for (int i = 0; i < 5000; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(to_vec.AddU8(b));
    ASSERT_TRUE(to_secret.AddU8(b));
    expected.push_back(b);
  }
  ASSERT_TRUE(to_vec.Flush());
  ASSERT_TRUE(to_secret.Flush());
  // size() is 5000, not 5002: it counts only what this writer added, not the two bytes already in
  // the vector.
  EXPECT_EQ(to_vec.size(), 5000u);
  EXPECT_EQ(vec, expected);
  EXPECT_TRUE(secret.Equals(expected));
}

// ---------------------------------------------------------------------------
// Length-prefixed children on the limits of their prefix.

struct PrefixCase {
  const char* name;
  // 1, 2 or 3: the width of the length prefix, which selects the u8, u16 or u24 variant.
  int prefix_len;
  size_t content_len;
  // Whether Flush is expected to succeed, that is, whether content_len fits in the prefix.
  bool ok;
};

class PrefixLimitTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixLimitTest, PrefixCountsTheContents) {
  const PrefixCase& c = GetParam();
  Bytes out;
  ByteWriter w(&out);
  ByteWriter child;
  bool added = false;
  switch (c.prefix_len) {
    case 1:
      added = w.AddU8LengthPrefixed(&child);
      break;
    case 2:
      added = w.AddU16LengthPrefixed(&child);
      break;
    // Covers prefix_len 3.
    default:
      added = w.AddU24LengthPrefixed(&child);
      break;
  }
  ASSERT_TRUE(added);
  const Bytes contents(c.content_len, 0x3C);
  // The child accepts contents beyond what its prefix can count. The overflow only shows at the
  // parent's Flush, when the length is written.
  ASSERT_TRUE(child.AddBytes(contents));
  EXPECT_EQ(child.size(), c.content_len);
  ASSERT_EQ(w.Flush(), c.ok);
  EXPECT_EQ(w.ok(), c.ok);
  // On overflow the root is failed and refuses any further write.
  if (!c.ok) {
    EXPECT_FALSE(w.AddU8(0));
    return;
  }
  // The expected prefix is content_len, big-endian, in prefix_len bytes. For u16_max, 65535 >> 8
  // gives FF and 65535 >> 0 gives FF, so the output is FFFF followed by the 65535 contents bytes.
  Bytes expected;
  for (int i = c.prefix_len - 1; i >= 0; --i)
    expected.push_back(static_cast<uint8_t>(c.content_len >> (8 * i)));
  expected.insert(expected.end(), contents.begin(), contents.end());
  EXPECT_EQ(out, expected);
}

// Each width is tried at zero or one byte, at its largest length, and at one past that. Only the
// one-past cases must fail.
INSTANTIATE_TEST_SUITE_P(
    Limits, PrefixLimitTest,
    ::testing::Values(PrefixCase{"u8_empty", 1, 0, true}, PrefixCase{"u8_max", 1, 255, true},
                      PrefixCase{"u8_over", 1, 256, false}, PrefixCase{"u16_empty", 2, 0, true},
                      PrefixCase{"u16_max", 2, 65535, true}, PrefixCase{"u16_over", 2, 65536, false},
                      PrefixCase{"u24_one", 3, 1, true}, PrefixCase{"u24_max", 3, 0xFFFFFF, true},
                      PrefixCase{"u24_over", 3, 0x1000000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Traced output: the root writes outer's u16 prefix 0005. Outer then holds first's prefix 02 with
// AABB, followed by second's prefix 01 with CC. The root's own DD comes last, giving
// 000502AABB01CCDD.
TEST(ByteWriterChildTest, NestedChildrenAndParentWritesFinaliseThem) {
  Bytes out;
  ByteWriter w(&out);
  ByteWriter outer;
  ASSERT_TRUE(w.AddU16LengthPrefixed(&outer));
  ByteWriter first;
  ASSERT_TRUE(outer.AddU8LengthPrefixed(&first));
  ASSERT_TRUE(first.AddU16(0xAABB));
  // Writing to `outer` finalises `first`.
  ByteWriter second;
  ASSERT_TRUE(outer.AddU8LengthPrefixed(&second));
  ASSERT_TRUE(second.AddU8(0xCC));
  // outer's size counts its children's prefixes as well as their contents: 1 + 2 + 1 + 1 = 5.
  EXPECT_EQ(outer.size(), 5u);
  // Writing to the root finalises both.
  ASSERT_TRUE(w.AddU8(0xDD));
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(Hex(out), "000502AABB01CCDD");
  // Once finalised, `first` reports no size and a failed state.
  EXPECT_EQ(first.size(), 0u);
  EXPECT_FALSE(first.ok());
}

// A write through a child that Flush already finalised is refused, and it also fails the root. The
// bytes already out, prefix 01 and contents 01, stay as they were.
TEST(ByteWriterChildTest, WriteThroughAFinalisedChildPoisonsTheRoot) {
  Bytes out;
  ByteWriter w(&out);
  ByteWriter child;
  ASSERT_TRUE(w.AddU8LengthPrefixed(&child));
  ASSERT_TRUE(child.AddU8(1));
  ASSERT_TRUE(w.Flush());
  EXPECT_FALSE(child.AddU8(2));
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.AddU8(3));
  EXPECT_EQ(Hex(out), "0101");
}

// Opening `b` finalises `a`. After `a`'s refused write, `b`'s write and the root's Flush fail as
// well.
TEST(ByteWriterChildTest, StaleChildCannotWriteIntoItsSuccessor) {
  Bytes out;
  ByteWriter w(&out);
  ByteWriter a;
  ByteWriter b;
  ASSERT_TRUE(w.AddU8LengthPrefixed(&a));
  ASSERT_TRUE(w.AddU8LengthPrefixed(&b));  // finalises `a`, opens `b` at the same depth
  EXPECT_FALSE(a.AddU8(0x11));
  EXPECT_FALSE(b.AddU8(0x22));
  EXPECT_FALSE(w.Flush());
}

// First block: a writer that already has its own storage cannot be taken as a child. The parent
// fails, while `other` stays usable. Second block: a child cannot be made its own child, and the
// attempt fails the root.
TEST(ByteWriterChildTest, AWriterCannotBecomeItsOwnChildOrTakeARoot) {
  Bytes out;
  Bytes other_out;
  {
    ByteWriter w(&out);
    ByteWriter other(&other_out);
    EXPECT_FALSE(w.AddU8LengthPrefixed(&other));
    EXPECT_FALSE(w.ok());
    EXPECT_TRUE(other.ok());
  }
  {
    ByteWriter w(&out);
    ByteWriter child;
    ASSERT_TRUE(w.AddU8LengthPrefixed(&child));
    EXPECT_FALSE(child.AddU8LengthPrefixed(&child));
    EXPECT_FALSE(w.ok());
  }
}

// The root has 4 bytes. The u8 prefix takes 1 and the first u16 takes 2, leaving 1, so the second
// u16 fails. That failure is then seen on the root.
TEST(ByteWriterChildTest, ChildFailureReachesTheRoot) {
  uint8_t room[4];
  ByteWriter w(room);
  ByteWriter child;
  ASSERT_TRUE(w.AddU8LengthPrefixed(&child));
  ASSERT_TRUE(child.AddU16(0x0102));
  EXPECT_FALSE(child.AddU16(0x0304));
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.Flush());
}

// ---------------------------------------------------------------------------
// DER elements. OpenSSL's ASN1_put_object writes the expected identifier and
// length octets (shortest form), independently of our encoder.

Bytes OpenSslHeader(int constructed, int len, int number, int xclass) {
  // ASN1_object_size returns header plus contents, so subtracting len leaves the header size.
  // ASN1_put_object advances its own copy `p` while writing, and `header` still owns the bytes.
  const int total = ASN1_object_size(constructed, len, number);
  Bytes header(static_cast<size_t>(total - len));
  unsigned char* p = header.data();
  ASN1_put_object(&p, constructed, len, number, xclass);
  return header;
}

struct DerCase {
  TagClass tag_class;
  // OpenSSL's class constant for the same class as tag_class, passed to ASN1_put_object.
  int xclass;
  uint32_t number;
  bool constructed;
};

TEST(ByteWriterDerTest, HeadersMatchOpenSsl) {
  // The tag numbers span the DER identifier forms. 30 is the last low-form number and 31 the first
  // high-form one. 128 and 16384 are the first numbers needing two and three base-128 octets.
  // kMaxTagNumber is the limit.
  const DerCase tags[] = {{TagClass::kUniversal, V_ASN1_UNIVERSAL, 4, false},
                          {TagClass::kUniversal, V_ASN1_UNIVERSAL, 16, true},
                          {TagClass::kApplication, V_ASN1_APPLICATION, 30, false},
                          {TagClass::kContextSpecific, V_ASN1_CONTEXT_SPECIFIC, 31, true},
                          {TagClass::kContextSpecific, V_ASN1_CONTEXT_SPECIFIC, 128, false},
                          {TagClass::kPrivate, V_ASN1_PRIVATE, 16384, true},
                          {TagClass::kPrivate, V_ASN1_PRIVATE, kMaxTagNumber, false}};
  // The lengths cover each length-form boundary. 127 is the last short form and 128 the first long
  // form. 255 and 256, 65535 and 65536, and 0x1000000 step from one to two, three and four length
  // octets.
  const size_t lengths[] = {0, 1, 127, 128, 255, 256, 65535, 65536, 0x1000000};
  for (const DerCase& t : tags) {
    for (size_t len : lengths) {
      SCOPED_TRACE(testing::Message() << "tag " << t.number << " length " << len);
      // The leading 0x99 shows the element is appended after existing bytes rather than
      // overwriting them.
      Bytes out = {0x99};  // appended after what is there
      ByteWriter w(&out);
      ByteWriter contents;
      ASSERT_TRUE(w.AddDerChild(&contents, {t.tag_class, t.constructed, t.number}));
      std::span<uint8_t> space;
      ASSERT_TRUE(contents.AddSpace(&space, len));
      // Marks the first and last contents bytes, so contents shifted wrongly when the header
      // widens at Flush would be caught.
      if (len > 0) {
        space.front() = 0xF0;
        space.back() = 0x0F;
      }
      ASSERT_TRUE(w.Flush());
      Bytes expected = {0x99};
      const Bytes header =
          OpenSslHeader(t.constructed ? 1 : 0, static_cast<int>(len), static_cast<int>(t.number), t.xclass);
      expected.insert(expected.end(), header.begin(), header.end());
      const size_t start = expected.size();
      expected.resize(start + len, 0);
      if (len > 0) {
        expected[start] = 0xF0;
        expected.back() = 0x0F;
      }
      ASSERT_EQ(out.size(), expected.size());
      // The header part is compared as hex for a readable message. The whole buffer, up to 16 MiB
      // of contents, is compared with == so a failure does not print it as hex.
      EXPECT_EQ(Hex(std::span(out).first(start)), Hex(std::span(expected).first(start)));
      EXPECT_TRUE(out == expected) << "contents moved wrongly";
    }
  }
}

TEST(ByteWriterDerTest, NestedElementsGrowingIntoLongForm) {
  // SEQUENCE { OCTET STRING (200 bytes), [0] { SEQUENCE (130 bytes) } }:
  // every length needs the long form once its contents are known.
  Bytes out;
  ByteWriter w(&out);
  ByteWriter seq;
  ByteWriter octets;
  ByteWriter tagged;
  ByteWriter inner;
  ASSERT_TRUE(w.AddDerChild(&seq, der::kSequence));
  ASSERT_TRUE(seq.AddDerChild(&octets, der::kOctetString));
  ASSERT_TRUE(octets.AddBytes(Bytes(200, 0x11)));
  ASSERT_TRUE(seq.AddDerChild(&tagged, der::ContextSpecific(0, true)));
  ASSERT_TRUE(tagged.AddDerChild(&inner, der::kSequence));
  ASSERT_TRUE(inner.AddBytes(Bytes(130, 0x22)));
  ASSERT_TRUE(w.Flush());

  // The expected value is built from the inside out. The inner header for 130 bytes is 30 81 82,
  // so tagged_len is 133. The octets header is 04 81 C8. seq_len is then 3 + 200 + 3 + 133 = 339,
  // which needs a two-octet long-form length.
  const Bytes inner_header = OpenSslHeader(1, 130, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  const int tagged_len = static_cast<int>(inner_header.size()) + 130;
  const Bytes tagged_header = OpenSslHeader(1, tagged_len, 0, V_ASN1_CONTEXT_SPECIFIC);
  const Bytes octets_header = OpenSslHeader(0, 200, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
  const int seq_len = static_cast<int>(octets_header.size() + 200 + tagged_header.size()) + tagged_len;
  Bytes expected = OpenSslHeader(1, seq_len, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  expected.insert(expected.end(), octets_header.begin(), octets_header.end());
  expected.insert(expected.end(), 200, 0x11);
  expected.insert(expected.end(), tagged_header.begin(), tagged_header.end());
  expected.insert(expected.end(), inner_header.begin(), inner_header.end());
  expected.insert(expected.end(), 130, 0x22);
  EXPECT_EQ(Hex(out), Hex(expected));
}

TEST(ByteWriterDerTest, FixedRoomTooSmallForTheLongForm) {
  // 04 81 80 and 128 content bytes need 131 bytes; 130 hold the contents
  // and a one-octet placeholder but not the long form.
  Bytes room(131, 0xEE);
  // The same room is used for both capacities: 130 bytes must fail, and 131 must succeed and begin
  // with 048180.
  for (size_t capacity : {size_t{130}, size_t{131}}) {
    ByteWriter w(std::span<uint8_t>(room).first(capacity));
    ByteWriter octets;
    ASSERT_TRUE(w.AddDerChild(&octets, der::kOctetString));
    ASSERT_TRUE(octets.AddBytes(Bytes(128, 0x44)));
    // AddBytes succeeded at both capacities, so the shortfall only appears here, when the final
    // length is known.
    EXPECT_EQ(w.Flush(), capacity == 131);
    if (capacity == 131) {
      EXPECT_EQ(Hex(std::span(room).first(3)), "048180");
    }
  }
}

// A tag number one past kMaxTagNumber is refused when the child is opened. The root fails and
// nothing is written.
TEST(ByteWriterDerTest, TagNumberBeyondTheLimitFails) {
  Bytes out;
  ByteWriter w(&out);
  ByteWriter child;
  EXPECT_FALSE(w.AddDerChild(&child, der::ContextSpecific(kMaxTagNumber + 1, false)));
  EXPECT_FALSE(w.ok());
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace smx
