// ByteReader on the edges of every read: empty input, exact fit, one byte
// short, length fields larger than what remains, nested children, and ASN.1
// headers against ITU-T X.690 and against OpenSSL's own encoder.
#include "crypto/sm/common/byte_reader.h"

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
// Fixed-size integers and peeking.

struct IntCase {
  const char* name;
  const char* input;
  int width;  // 1, 2, 3 or 4 bytes
  bool ok;
  uint32_t value;
};

// Sentinel 0xEE values and writing *out only after success let the test see whether a failed read
// wrote output; widths 3 and 4 pass out straight to the reader, so those readers must leave it
// alone themselves.
bool ReadInt(ByteReader* r, int width, uint32_t* out) {
  switch (width) {
    case 1: {
      uint8_t v = 0xEE;
      if (!r->ReadU8(&v)) return false;
      *out = v;
      return true;
    }
    case 2: {
      uint16_t v = 0xEEEE;
      if (!r->ReadU16(&v)) return false;
      *out = v;
      return true;
    }
    case 3:
      return r->ReadU24(out);
    default:
      return r->ReadU32(out);
  }
}

class IntReadTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntReadTest, ReadsBigEndianOrFailsWithoutMoving) {
  const IntCase& c = GetParam();
  const Bytes input = FromHex(c.input);
  ByteReader r(input);
  // 0xDEADBEEF is a sentinel that must survive every failed read.
  uint32_t value = 0xDEADBEEF;
  ASSERT_EQ(ReadInt(&r, c.width, &value), c.ok);
  if (c.ok) {
    EXPECT_EQ(value, c.value);
    // A successful read advances by exactly the width, whatever bytes follow.
    EXPECT_EQ(r.remaining(), input.size() - static_cast<size_t>(c.width));
  } else {
    EXPECT_EQ(value, 0xDEADBEEFu) << "output written on failure";
    EXPECT_EQ(r.remaining(), input.size()) << "cursor moved on failure";
  }
}

// Each width is tried empty or one byte short, exact, and with trailing bytes; the high cases like
// FFFE00 check big-endian order and that the top bit is not sign-extended.
INSTANTIATE_TEST_SUITE_P(
    Edges, IntReadTest,
    ::testing::Values(
        IntCase{"u8_empty", "", 1, false, 0}, IntCase{"u8_exact", "A5", 1, true, 0xA5},
        IntCase{"u8_more", "A5FF", 1, true, 0xA5}, IntCase{"u16_empty", "", 2, false, 0},
        IntCase{"u16_short", "01", 2, false, 0}, IntCase{"u16_exact", "0102", 2, true, 0x0102},
        IntCase{"u16_high", "FFFE00", 2, true, 0xFFFE}, IntCase{"u24_short", "0102", 3, false, 0},
        IntCase{"u24_exact", "010203", 3, true, 0x010203}, IntCase{"u24_high", "FFFFFF", 3, true, 0xFFFFFF},
        IntCase{"u32_short", "010203", 4, false, 0}, IntCase{"u32_exact", "01020304", 4, true, 0x01020304},
        IntCase{"u32_high", "FFFFFFFE01", 4, true, 0xFFFFFFFE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteReaderTest, PeekDoesNotMoveAndFailsWhenEmpty) {
  const Bytes input = {0x42, 0x43};
  ByteReader r(input);
  uint8_t v = 0;
  // Peeking returns the next byte without consuming it, so remaining stays 2.
  ASSERT_TRUE(r.PeekU8(&v));
  EXPECT_EQ(v, 0x42);
  EXPECT_EQ(r.remaining(), 2u);
  ASSERT_TRUE(r.Skip(2));
  EXPECT_TRUE(r.empty());
  v = 7;
  // A failed peek leaves the output untouched at 7.
  EXPECT_FALSE(r.PeekU8(&v));
  EXPECT_EQ(v, 7);
  // A default-constructed reader behaves as empty input.
  ByteReader none;
  EXPECT_FALSE(none.PeekU8(&v));
  EXPECT_TRUE(none.ReadRest().empty());
}

// ---------------------------------------------------------------------------
// Runs of bytes: copied, as a sub-span, as a child, skipped.

enum class RunOp { kBytes, kSpan, kChild, kSkip };

struct RunCase {
  RunOp op;
  size_t available;
  size_t requested;
};

class RunReadTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunReadTest, TakesExactlyTheRequestedBytes) {
  const RunCase& c = GetParam();
  Bytes input(c.available);
  // Bytes are 1, 2, 3 and so on, so a view starting anywhere but the front would be caught.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i + 1);
  ByteReader r(input);
  // Comparing requested with available directly avoids any addition that SIZE_MAX could overflow.
  const bool fits = c.requested <= c.available;
  Bytes got;
  bool ok = false;
  switch (c.op) {
    case RunOp::kBytes: {
      Bytes out(c.requested, 0xEE);
      ok = r.ReadBytes(out);
      if (!ok) {
        // A failed copy must leave the destination buffer as filled.
        EXPECT_EQ(out, Bytes(c.requested, 0xEE)) << "copied on failure";
      }
      got = out;
      break;
    }
    case RunOp::kSpan: {
      std::span<const uint8_t> out;
      ok = r.ReadSpan(&out, c.requested);
      got.assign(out.begin(), out.end());
      if (ok) {
        // A span read must point into the input and not at a copy.
        EXPECT_EQ(out.data(), input.data()) << "not a view of the input";
      }
      break;
    }
    case RunOp::kChild: {
      ByteReader child;
      ok = r.ReadChild(&child, c.requested);
      const auto rest = child.ReadRest();
      got.assign(rest.begin(), rest.end());
      break;
    }
    case RunOp::kSkip:
      ok = r.Skip(c.requested);
      // Skip returns no bytes, so on success the expected prefix is taken from the input itself to
      // fit the common check below.
      got = ok ? Bytes(input.begin(), input.begin() + static_cast<ptrdiff_t>(c.requested)) : Bytes();
      break;
  }
  ASSERT_EQ(ok, fits);
  if (fits) {
    EXPECT_EQ(Hex(got), Hex(std::span(input).first(c.requested)));
    EXPECT_EQ(r.remaining(), c.available - c.requested);
  } else {
    // On any failure the cursor stays where it was.
    EXPECT_EQ(r.remaining(), c.available);
  }
}

std::vector<RunCase> RunCases() {
  std::vector<RunCase> cases;
  // The op in each entry is a placeholder overwritten below; the sizes cover zero from empty and
  // non-empty input, exact fit, one past the end, a partial read and SIZE_MAX.
  const RunCase sizes[] = {{RunOp::kBytes, 0, 0}, {RunOp::kBytes, 0, 1}, {RunOp::kBytes, 5, 5},
                           {RunOp::kBytes, 5, 6}, {RunOp::kBytes, 5, 2}, {RunOp::kBytes, 5, SIZE_MAX},
                           {RunOp::kBytes, 1, 0}};
  for (RunOp op : {RunOp::kBytes, RunOp::kSpan, RunOp::kChild, RunOp::kSkip}) {
    for (RunCase c : sizes) {
      // A copy cannot ask for SIZE_MAX bytes of room.
      if (op == RunOp::kBytes && c.requested == SIZE_MAX) continue;
      c.op = op;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Edges, RunReadTest, ::testing::ValuesIn(RunCases()));

// ---------------------------------------------------------------------------
// Length-prefixed children.

struct PrefixedCase {
  const char* name;
  int prefix_len;
  const char* input;
  bool ok;
  const char* contents;  // on success
  size_t remaining;      // on success
};

class LengthPrefixedTest : public ::testing::TestWithParam<PrefixedCase> {};

// The prefix is read as 1, 2 or 3 big-endian bytes, and exactly that many following bytes become
// the child.
TEST_P(LengthPrefixedTest, YieldsExactlyTheCountedBytes) {
  const PrefixedCase& c = GetParam();
  const Bytes input = FromHex(c.input);
  ByteReader r(input);
  ByteReader child;
  bool ok = false;
  switch (c.prefix_len) {
    case 1:
      ok = r.ReadU8LengthPrefixed(&child);
      break;
    case 2:
      ok = r.ReadU16LengthPrefixed(&child);
      break;
    default:
      ok = r.ReadU24LengthPrefixed(&child);
      break;
  }
  ASSERT_EQ(ok, c.ok);
  if (c.ok) {
    EXPECT_EQ(Hex(child.ReadRest()), Hex(FromHex(c.contents)));
    EXPECT_EQ(r.remaining(), c.remaining);
  } else {
    // A failed prefixed read must neither move the parent nor give the child any bytes.
    EXPECT_EQ(r.remaining(), input.size()) << "cursor moved on failure";
    EXPECT_TRUE(child.empty()) << "child set on failure";
  }
}

// u16_high_byte_counts has prefix 0100, i.e. 256, with one byte left, so it must fail and proves
// the first byte is the high one; u24_huge_length asks for FFFFFF, 16777215 bytes, from one
// remaining byte.
INSTANTIATE_TEST_SUITE_P(Edges, LengthPrefixedTest,
                         ::testing::Values(PrefixedCase{"u8_empty_input", 1, "", false, "", 0},
                                           PrefixedCase{"u8_zero_length", 1, "00", true, "", 0},
                                           PrefixedCase{"u8_exact", 1, "02AABB", true, "AABB", 0},
                                           PrefixedCase{"u8_trailing_left", 1, "01AABB", true, "AA", 1},
                                           PrefixedCase{"u8_one_past_end", 1, "03AABB", false, "", 0},
                                           PrefixedCase{"u8_max_length_short", 1, "FFAA", false, "", 0},
                                           PrefixedCase{"u16_prefix_cut", 2, "00", false, "", 0},
                                           PrefixedCase{"u16_exact", 2, "0002AABB", true, "AABB", 0},
                                           PrefixedCase{"u16_high_byte_counts", 2, "0100AA", false, "", 0},
                                           PrefixedCase{"u16_one_past_end", 2, "0003AABB", false, "", 0},
                                           PrefixedCase{"u24_prefix_cut", 3, "0000", false, "", 0},
                                           PrefixedCase{"u24_exact", 3, "000001AA", true, "AA", 0},
                                           PrefixedCase{"u24_huge_length", 3, "FFFFFFAA", false, "", 0},
                                           PrefixedCase{"u24_trailing_left", 3, "000000AABB", true, "", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ByteReaderTest, NestedChildrenStayInsideTheirParent) {
  // u16 length 5: { u8 length 2: AA BB, u8 length 1: CC }, then DD after.
  const Bytes input = FromHex("000502AABB01CCDD");
  ByteReader r(input);
  ByteReader outer;
  ASSERT_TRUE(r.ReadU16LengthPrefixed(&outer));
  ByteReader first;
  ByteReader second;
  ASSERT_TRUE(outer.ReadU8LengthPrefixed(&first));
  ASSERT_TRUE(outer.ReadU8LengthPrefixed(&second));
  EXPECT_EQ(Hex(first.ReadRest()), "AABB");
  EXPECT_EQ(Hex(second.ReadRest()), "CC");
  // The parent's byte after the child is out of the child's reach.
  uint8_t v = 0;
  // Both children used up all five bytes of the outer child, so it cannot reach DD.
  EXPECT_FALSE(outer.ReadU8(&v));
  EXPECT_FALSE(second.ReadU8(&v));
  // The parent still holds DD, showing that reading a child advanced it by exactly 2 + 5 bytes.
  ASSERT_TRUE(r.ReadU8(&v));
  EXPECT_EQ(v, 0xDD);
  EXPECT_TRUE(r.empty());
}

TEST(ByteReaderTest, ChildLengthBeyondItsParentFails) {
  // The inner length 3 fits the whole input but not the outer child of 2.
  const Bytes input = FromHex("0203AABBCC");
  ByteReader r(input);
  ByteReader outer;
  ASSERT_TRUE(r.ReadU8LengthPrefixed(&outer));
  ByteReader inner;
  EXPECT_FALSE(outer.ReadU8LengthPrefixed(&inner));
  // The failed inner read leaves the outer child at its two bytes.
  EXPECT_EQ(outer.remaining(), 2u);
}

// ---------------------------------------------------------------------------
// ASN.1 headers (ITU-T X.690 §8.1.2-§8.1.5, §10.1).

struct TlvCase {
  // One header case: identifier and length octets as hex, how many 0x5A content bytes follow, the
  // rules, and the expected tag and indefinite flag on success.
  const char* name;
  const char* header;  // identifier and length octets
  size_t content_len;  // content bytes appended after the header
  Asn1Rules rules;
  bool ok;
  DerTag tag;
  bool indefinite;
};

constexpr Asn1Rules kDer = Asn1Rules::kDer;
constexpr Asn1Rules kBer = Asn1Rules::kBer;
constexpr DerTag kOctets = der::kOctetString;
constexpr DerTag kNone{};

class TlvHeaderTest : public ::testing::TestWithParam<TlvCase> {};

TEST_P(TlvHeaderTest, ChecksIdentifierAndLengthOctets) {
  const TlvCase& c = GetParam();
  Bytes input = FromHex(c.header);
  const size_t header_len = input.size();
  // The 0x5A filler makes the content really present, so length checks compare against actual
  // remaining input.
  input.resize(input.size() + c.content_len, 0x5A);
  ByteReader r(input);
  TlvHeader header;
  // 12345 is a sentinel showing whether a failed read wrote into the header.
  header.content_len = 12345;
  ASSERT_EQ(r.ReadTlvHeader(&header, c.rules), c.ok);
  if (!c.ok) {
    EXPECT_EQ(r.remaining(), input.size()) << "cursor moved on failure";
    EXPECT_EQ(header.content_len, 12345u) << "header written on failure";
    return;
  }
  EXPECT_EQ(header.tag, c.tag);
  EXPECT_EQ(header.indefinite, c.indefinite);
  EXPECT_EQ(header.header_len, header_len);
  // An indefinite header reports zero content length, since its end is marked by end-of-contents.
  EXPECT_EQ(header.content_len, c.indefinite ? 0 : c.content_len);
  // On success only the header is consumed, so the content bytes all remain.
  EXPECT_EQ(r.remaining(), c.content_len);
}

// Tag values from X.690 §8.1.2: class in bits 8-7, constructed bit 6.
INSTANTIATE_TEST_SUITE_P(
    Edges, TlvHeaderTest,
    ::testing::Values(
        TlvCase{"empty_input", "", 0, kDer, false, kNone, false},
        TlvCase{"identifier_only", "30", 0, kDer, false, kNone, false},
        TlvCase{"empty_sequence", "3000", 0, kDer, true, der::kSequence, false},
        TlvCase{"short_form", "0403", 3, kDer, true, kOctets, false},
        TlvCase{"short_form_max", "047F", 127, kDer, true, kOctets, false},
        TlvCase{"one_past_end", "0404", 3, kDer, false, kNone, false},
        TlvCase{"long_form_128", "048180", 128, kDer, true, kOctets, false},
        TlvCase{"long_form_two_octets", "04820100", 256, kDer, true, kOctets, false},
        TlvCase{"long_form_for_127_der", "04817F", 127, kDer, false, kNone, false},
        TlvCase{"long_form_for_127_ber", "04817F", 127, kBer, true, kOctets, false},
        TlvCase{"leading_zero_octet_der", "04820080", 128, kDer, false, kNone, false},
        TlvCase{"leading_zero_octet_ber", "04820080", 128, kBer, true, kOctets, false},
        TlvCase{"eight_length_octets_ber", "04880000000000000002", 2, kBer, true, kOctets, false},
        TlvCase{"nine_length_octets", "0489000000000000000002", 2, kBer, false, kNone, false},
        TlvCase{"length_octets_cut", "048201", 0, kBer, false, kNone, false},
        TlvCase{"length_beyond_input", "0484FFFFFFFF", 16, kBer, false, kNone, false},
        TlvCase{"huge_length", "0488FFFFFFFFFFFFFFFF", 16, kBer, false, kNone, false},
        TlvCase{"reserved_length_octet", "04FF", 0, kBer, false, kNone, false},
        TlvCase{"indefinite_der", "3080", 2, kDer, false, kNone, false},
        TlvCase{"indefinite_ber", "3080", 2, kBer, true, der::kSequence, true},
        TlvCase{"indefinite_primitive", "0480", 2, kBer, false, kNone, false},
        TlvCase{"end_of_contents_ber", "0000", 0, kBer, true, der::kEndOfContents, false},
        TlvCase{"end_of_contents_der", "0000", 0, kDer, false, kNone, false},
        TlvCase{"end_of_contents_long_ber", "008100", 0, kBer, false, kNone, false},
        TlvCase{"end_of_contents_nonempty", "0001", 1, kBer, false, kNone, false},
        TlvCase{"context_constructed", "A003", 3, kDer, true, der::ContextSpecific(0, true), false},
        TlvCase{"application", "4100", 0, kDer, true, {TagClass::kApplication, false, 1}, false},
        TlvCase{"private_30", "DE00", 0, kDer, true, {TagClass::kPrivate, false, 30}, false},
        TlvCase{"high_form_31", "1F1F00", 0, kDer, true, {TagClass::kUniversal, false, 31}, false},
        TlvCase{"high_form_below_31", "1F1E00", 0, kBer, false, kNone, false},
        TlvCase{"high_form_leading_zero", "1F801F00", 0, kBer, false, kNone, false},
        TlvCase{"high_form_128", "9F810000", 0, kDer, true, der::ContextSpecific(128, false), false},
        TlvCase{"high_form_max", "BFFFFFFF7F00", 0, kDer, true, der::ContextSpecific(kMaxTagNumber, true),
                false},
        TlvCase{"high_form_five_octets", "BF818080800000", 0, kBer, false, kNone, false},
        TlvCase{"high_form_cut", "1F", 0, kBer, false, kNone, false},
        TlvCase{"high_form_unterminated", "1F81", 0, kBer, false, kNone, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteReaderTlvTest, WholeElementsAndExpectedTags) {
  // SEQUENCE { INTEGER 5, [0] { NULL } }, then a trailing OCTET STRING.
  const Bytes input = FromHex("30070201 05A00205 00040100");
  ByteReader r(input);
  DerTag tag;
  EXPECT_TRUE(r.PeekTag(&tag));
  EXPECT_EQ(tag, der::kSequence);
  ByteReader seq;
  // Asking for the wrong tag fails and leaves the cursor at the SEQUENCE.
  EXPECT_FALSE(r.ReadTlvWithTag(&seq, der::kSet));
  EXPECT_EQ(r.remaining(), input.size()) << "a wrong tag moved the cursor";
  ASSERT_TRUE(r.ReadTlvWithTag(&seq, der::kSequence));

  std::span<const uint8_t> element;
  TlvHeader header;
  ASSERT_TRUE(seq.ReadTlvElement(&element, &header));
  EXPECT_EQ(Hex(element), "020105");
  EXPECT_EQ(header.tag, der::kInteger);
  // INTEGER 5 has a two-byte header: one identifier octet, one length octet.
  EXPECT_EQ(header.header_len, 2u);
  ByteReader explicit_tag;
  ASSERT_TRUE(seq.ReadTlvWithTag(&explicit_tag, der::ContextSpecific(0, true)));
  ByteReader null_contents;
  ASSERT_TRUE(explicit_tag.ReadTlvWithTag(&null_contents, der::kNull));
  EXPECT_TRUE(null_contents.empty());
  EXPECT_TRUE(explicit_tag.empty());
  EXPECT_TRUE(seq.empty());

  ByteReader octets;
  ASSERT_TRUE(r.ReadTlv(&tag, &octets));
  EXPECT_EQ(tag, der::kOctetString);
  EXPECT_EQ(Hex(octets.ReadRest()), "00");
  EXPECT_TRUE(r.empty());
  // Reading again at the end fails.
  EXPECT_FALSE(r.ReadTlv(&tag, &octets));
}

TEST(ByteReaderTlvTest, WholeElementReadsRefuseIndefiniteLengths) {
  // BER SEQUENCE of indefinite length holding NULL, then end-of-contents.
  const Bytes input = FromHex("308005000000");
  for (Asn1Rules rules : {kDer, kBer}) {
    ByteReader r(input);
    DerTag tag;
    ByteReader contents;
    std::span<const uint8_t> element;
    TlvHeader header;
    // A whole-element read needs a definite length, so both calls fail under either rules and
    // leave the cursor unmoved.
    EXPECT_FALSE(r.ReadTlv(&tag, &contents, rules));
    EXPECT_FALSE(r.ReadTlvElement(&element, &header, rules));
    EXPECT_EQ(r.remaining(), input.size());
  }
  // Walking it header by header under BER.
  ByteReader r(input);
  TlvHeader header;
  ASSERT_TRUE(r.ReadTlvHeader(&header, kBer));
  EXPECT_TRUE(header.indefinite);
  // Header-by-header BER reading steps into the contents: NULL has no content bytes, so the next
  // header read lands on end-of-contents.
  ASSERT_TRUE(r.ReadTlvHeader(&header, kBer));
  EXPECT_EQ(header.tag, der::kNull);
  ASSERT_TRUE(r.ReadTlvHeader(&header, kBer));
  EXPECT_EQ(header.tag, der::kEndOfContents);
  EXPECT_TRUE(r.empty());
}

// OpenSSL's ASN1_put_object writes the identifier and length octets (DER
// lengths in their shortest form), an encoder independent of ours: every
// header it writes must read back as the same tag and length.
struct PutObjectCase {
  int xclass;
  TagClass tag_class;
};

TEST(ByteReaderTlvTest, ReadsWhatOpenSslEncodes) {
  const PutObjectCase classes[] = {{V_ASN1_UNIVERSAL, TagClass::kUniversal},
                                   {V_ASN1_APPLICATION, TagClass::kApplication},
                                   {V_ASN1_CONTEXT_SPECIFIC, TagClass::kContextSpecific},
                                   {V_ASN1_PRIVATE, TagClass::kPrivate}};
  // Tag numbers cross each identifier size: below 31 in one octet, then high form with one, two,
  // three and four number octets at 31, 128, 16384 and 0x200000.
  const int numbers[] = {1, 16, 30, 31, 127, 128, 16383, 16384, 0x1FFFFF, 0x200000};
  // Lengths cross each length form: short up to 127, then one, two and three long-form octets from
  // 128, 256 and 65536.
  const int lengths[] = {0, 1, 127, 128, 255, 256, 65535, 65536, 0x10000A};
  for (const PutObjectCase& cls : classes) {
    for (int number : numbers) {
      for (int constructed : {0, 1}) {
        for (int len : lengths) {
          SCOPED_TRACE(testing::Message() << "class " << cls.xclass << " tag " << number << " constructed "
                                          << constructed << " length " << len);
          // ASN1_object_size gives header plus content length; the buffer is filled with 0x77 so
          // the content bytes exist for the length check.
          const int total = ASN1_object_size(constructed, len, number);
          ASSERT_GT(total, len);
          Bytes encoding(static_cast<size_t>(total), 0x77);
          unsigned char* p = encoding.data();
          ASN1_put_object(&p, constructed, len, number, cls.xclass);
          // ASN1_put_object writes only the header and advances p, so the distance moved is the
          // header length.
          const size_t header_len = static_cast<size_t>(p - encoding.data());
          ByteReader r(encoding);
          TlvHeader header;
          ASSERT_TRUE(r.ReadTlvHeader(&header, kDer));
          EXPECT_EQ(header.tag, (DerTag{cls.tag_class, constructed != 0, static_cast<uint32_t>(number)}));
          EXPECT_EQ(header.header_len, header_len);
          EXPECT_EQ(header.content_len, static_cast<size_t>(len));
          EXPECT_FALSE(header.indefinite);
          // One content byte fewer: the length now runs past the end.
          ByteReader cut(std::span<const uint8_t>(encoding).first(encoding.size() - 1));
          // With zero length the cut would remove a header octet instead of a content byte, so
          // that case is not checked.
          if (len > 0) {
            EXPECT_FALSE(cut.ReadTlvHeader(&header, kDer));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace smx
