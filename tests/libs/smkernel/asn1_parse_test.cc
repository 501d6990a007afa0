// The ASN.1 tree engine's parser: one table of inputs parsed from memory and
// from a FILE (which must give the same tree), the nesting and node limits,
// and DER and BER made by the package (certificate, PKCS#7) walked by the
// package's own element reader for reference.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

struct ParseCase {
  const char* name;
  const char* hex;
  bool ok;
  uint8_t root_tag = 0;
  size_t num_children = 0;
  int64_t value_len = 0;    // as the node holds it: end-of-contents octets included
  int64_t content_len = 0;  // ContentLength()
};

// Lengths and forms follow X.690 §8.1.3 (length octets) and §8.1.5
// (end-of-contents); the leaf rule is the engine's: tags below 0x20 and [0]
// to [15] primitive are leaves, every other tag is read for children.
const ParseCase kParseCases[] = {
    {"EmptySequence", "3000", true, 0x30, 0, 0, 0},
    {"TrailingBytesIgnored", "3000ff", true, 0x30, 0, 0, 0},
    {"BerIndefiniteOneChild", "30800201050000", true, 0x30, 1, 5, 3},
    {"BerIndefiniteEmpty", "30800000", true, 0x30, 0, 2, 0},
    {"BerIndefiniteNested", "3080308000000000", true, 0x30, 1, 6, 4},
    {"BerIndefiniteInsideDefinite", "30043080 0000", true, 0x30, 1, 4, 4},
    {"BerIndefiniteOverrunsParent", "30033080 0000", false},
    {"BerIndefiniteWithoutEnd", "3080020105", false},
    {"BerIndefiniteOnPrimitive", "048001020000", false},
    {"BerIndefiniteOnContextPrimitive", "8080010000", false},
    {"ShortLengthOverrunsInput", "0405aabb", false},
    {"ChildrenPastParent", "3003020201 02", false},
    {"ChildrenExact", "3004020201 02", true, 0x30, 1, 4, 4},
    {"SequenceOverrunsInput", "30030201", false},
    {"ChildHeaderCutByParentEnd", "30010200", false},
    {"FourLengthOctetsNonMinimal", "048400000001aa", true, 0x04, 0, 1, 1},
    {"FiveLengthOctets", "04850000000001aa", false},
    {"NineLengthOctets", "0489000000000000000001aa", false},
    {"MaximalFourOctetLength", "0484ffffffff", false},
    {"ReservedLengthOctet", "04ff00", false},
    {"LongFormCutShort", "048201", false},
    {"HighTagNumberForm", "1f0100", false},
    {"HighTagNumberFormConstructed", "3f0100", false},
    {"OctetStringHoldingDerIsLeaf", "0403020105", true, 0x04, 0, 3, 3},
    {"ContextPrimitiveZeroIsLeaf", "8003020105", true, 0x80, 0, 3, 3},
    {"ContextPrimitiveFifteenIsLeaf", "8f03aabbcc", true, 0x8f, 0, 3, 3},
    {"ContextConstructedZeroHasChildren", "a003020105", true, 0xa0, 1, 3, 3},
    {"ContextPrimitiveSixteenHasChildren", "9003020105", true, 0x90, 1, 3, 3},
    {"ContextConstructedWithGarbage", "a003aabbcc", false},
    {"SequenceOfNull", "30020500", true, 0x30, 1, 2, 2},
    {"EmptyInput", "", false},
    {"IdentifierOnly", "30", false},
};

class ParseTableTest : public testing::TestWithParam<ParseCase> {};

std::string Stripped(const char* hex) {
  std::string out;
  for (const char* p = hex; *p != '\0'; ++p) {
    if (*p != ' ') out += *p;
  }
  return out;
}

TEST_P(ParseTableTest, MemoryAndFileAgree) {
  const ParseCase& c = GetParam();
  const Bytes input = smx::test::FromHex(Stripped(c.hex));
  NodePtr mem_root;
  // A one-byte heap copy: an empty vector has no data pointer.
  Bytes storage = input;
  storage.reserve(1);
  ASSERT_EQ(ParseMemory(std::span<const uint8_t>(storage.data(), storage.size()), &mem_root) == QUZO_OK,
            c.ok);
  FilePtr file;
  NodePtr file_root;
  // The stream is positioned elsewhere: parsing starts at offset 0 anyway.
  ASSERT_EQ(ParseFile(input, static_cast<long>(input.size() / 2), &file, &file_root) == QUZO_OK, c.ok);
  if (!c.ok) {
    if (mem_root && file_root) {
      EXPECT_EQ(Flatten(*mem_root), Flatten(*file_root));
    }
    return;
  }
  ASSERT_TRUE(mem_root && file_root);
  EXPECT_EQ(mem_root->Tag, c.root_tag);
  EXPECT_EQ(mem_root->vetNodes.size(), c.num_children);
  EXPECT_EQ(mem_root->ValueLength, c.value_len);
  EXPECT_EQ(mem_root->ContentLength(), c.content_len);
  EXPECT_EQ(mem_root->TotalLength, 1 + mem_root->LengthOctets + c.value_len);
  EXPECT_EQ(mem_root->InfiniteLength, 0);
  EXPECT_EQ(mem_root->FileLength, static_cast<int64_t>(input.size()));
  EXPECT_EQ(mem_root->Data, storage.data());
  EXPECT_EQ(file_root->File, file.get());
  EXPECT_EQ(Flatten(*mem_root), Flatten(*file_root));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ParseTableTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           return std::string(info.param.name);
                         });

// `levels` nested SEQUENCEs around an empty one, headers from the package.
Bytes NestedDer(int levels) {
  Bytes der = {0x30, 0x00};
  for (int i = 1; i < levels; ++i) {
    Bytes outer(static_cast<size_t>(ASN1_object_size(1, static_cast<int>(der.size()), V_ASN1_SEQUENCE)));
    unsigned char* p = outer.data();
    ASN1_put_object(&p, 1, static_cast<int>(der.size()), V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    std::copy(der.begin(), der.end(), p);
    der = std::move(outer);
  }
  return der;
}

TEST(ParseLimitsTest, AcceptsOneHundredTwentySevenLevelsAndRefusesOneMore) {
  for (const auto& [levels, ok] : {std::pair{127, true}, std::pair{128, false}}) {
    SCOPED_TRACE(levels);
    const Bytes der = NestedDer(levels);
    NodePtr root;
    EXPECT_EQ(ParseMemory(der, &root) == QUZO_OK, ok);
    FilePtr file;
    NodePtr file_root;
    EXPECT_EQ(ParseFile(der, 0, &file, &file_root) == QUZO_OK, ok);
    ASSERT_TRUE(root);
    if (ok) {
      EXPECT_EQ(Flatten(*root).size(), static_cast<size_t>(levels));
    }
  }
}

// A SEQUENCE of `count` NULLs with a four-octet length.
Bytes SequenceOfNulls(uint32_t count) {
  const uint32_t len = 2 * count;
  Bytes der = {0x30,
               0x84,
               static_cast<uint8_t>(len >> 24),
               static_cast<uint8_t>(len >> 16),
               static_cast<uint8_t>(len >> 8),
               static_cast<uint8_t>(len)};
  der.reserve(der.size() + len);
  for (uint32_t i = 0; i < count; ++i) {
    der.push_back(0x05);
    der.push_back(0x00);
  }
  return der;
}

TEST(ParseLimitsTest, NodeBudgetCountsTheRoot) {
  // The root and 999,999 children are the budget; one more child fails.
  const Bytes within = SequenceOfNulls(static_cast<uint32_t>(MAX_ASN1_PARSED_NODES - 1));
  NodePtr root;
  ASSERT_EQ(ParseMemory(within, &root), QUZO_OK);
  EXPECT_EQ(root->vetNodes.size(), static_cast<size_t>(MAX_ASN1_PARSED_NODES - 1));
  root.reset();
  const Bytes beyond = SequenceOfNulls(static_cast<uint32_t>(MAX_ASN1_PARSED_NODES));
  EXPECT_EQ(ParseMemory(beyond, &root), QUZO_E_FAIL);
  ASSERT_TRUE(root);  // the partial tree, for the caller to release
  EXPECT_EQ(root->vetNodes.size(), static_cast<size_t>(MAX_ASN1_PARSED_NODES - 1));
}

TEST(ParseLimitsTest, MillionsOfNullsStopAtTheBudget) {
  // 52,428,800 bytes (26 million NULLs), the writer's limit, and 60 MiB
  // beyond it: the node budget, not the size, stops the parse.
  for (const size_t size : {static_cast<size_t>(MAX_ASN1_DATA_MEMORY_SIZE), size_t{60} << 20}) {
    SCOPED_TRACE(size);
    const Bytes der = SequenceOfNulls(static_cast<uint32_t>((size - 6) / 2));
    ASSERT_EQ(der.size(), size);
    NodePtr root;
    EXPECT_EQ(ParseMemory(der, &root), QUZO_E_FAIL);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->vetNodes.size(), static_cast<size_t>(MAX_ASN1_PARSED_NODES - 1));
  }
}

TEST(ParseLimitsTest, MemorySourceAboveTheWritersLimitParses) {
  // SEQUENCE { OCTET STRING (60 MiB) } 05 00: a buffer larger than what the
  // writer to memory allocates parses, and the bytes after it are left.
  const uint32_t len = uint32_t{60} << 20;
  Bytes der = {0x30, 0x84, 0x03, 0xC0, 0x00, 0x06, 0x04, 0x84, 0x03, 0xC0, 0x00, 0x00};
  ASSERT_EQ(len + 6, 0x03C00006u);
  der.resize(der.size() + len, 0xA5);
  der.insert(der.end(), {0x05, 0x00});
  NodePtr root;
  ASSERT_EQ(ParseMemory(der, &root), QUZO_OK);
  EXPECT_EQ(root->TotalLength, static_cast<int64_t>(der.size()) - 2);
  ASSERT_EQ(root->vetNodes.size(), 1u);
  EXPECT_EQ(root->vetNodes[0]->ValueStart, 12);
  EXPECT_EQ(root->vetNodes[0]->ValueLength, static_cast<int64_t>(len));
}

TEST(ParseArgumentsTest, NullArgumentsAreRefused) {
  const uint8_t der[] = {0x30, 0x00};
  NodeEx* root = nullptr;
  EXPECT_EQ(DecodeASN1MemoryEx(nullptr, 2, &root), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecodeASN1MemoryEx(der, 2, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecodeASN1FileEx(nullptr, &root), QUZO_E_INVALIDARG);
  EXPECT_EQ(root, nullptr);
}

TEST(ParseFileTest, StreamThatShrankAfterMeasuringFails) {
  // The stream claims 10 bytes but delivers 4: the announced contents are
  // not there.
  FilePtr stream = MeasuredStream({0x04, 0x08, 0xaa, 0xbb}, 10);
  NodeEx* root = nullptr;
  EXPECT_EQ(DecodeASN1FileEx(stream.get(), &root), QUZO_OK);
  NodePtr owned(root);
  // Parsing does not read a leaf's contents; writing it does, and fails.
  EXPECT_EQ(EncodeMemory(root).result, QUZO_E_READ_FAULT);
  EXPECT_EQ(EncodeFile(root).result, QUZO_E_READ_FAULT);
}

TEST(ParseFileTest, DefiniteLengthOfAllOnesIsNotTheIndefiniteMarker) {
  // A stream of 4 GiB + 5 bytes (measured; only the headers are read): a
  // SEQUENCE of length 0xFFFFFFFF holding an OCTET STRING that fills it.
  const uint64_t size = 6 + 0xFFFFFFFFull;
  FilePtr stream =
      MeasuredStream({0x30, 0x84, 0xff, 0xff, 0xff, 0xff, 0x04, 0x84, 0xff, 0xff, 0xff, 0xf9}, size);
  NodeEx* raw = nullptr;
  ASSERT_EQ(DecodeASN1FileEx(stream.get(), &raw), QUZO_OK);
  NodePtr root(raw);
  EXPECT_EQ(root->InfiniteLength, 0);
  EXPECT_EQ(root->ValueLength, 0xFFFFFFFFll);
  EXPECT_EQ(root->ContentLength(), 0xFFFFFFFFll);
  EXPECT_EQ(root->TotalLength, static_cast<int64_t>(size));
  EXPECT_EQ(root->FileLength, static_cast<int64_t>(size));
  ASSERT_EQ(root->vetNodes.size(), 1u);
  EXPECT_EQ(root->vetNodes[0]->ValueStart, 12);
  EXPECT_EQ(root->vetNodes[0]->ValueLength, 0xFFFFFFF9ll);
  // The encoding does not fit the FILE writer's int count.
  EXPECT_EQ(EncodeFile(root.get()).result, QUZO_E_ASN1_TOO_LARGE);
}

TEST(ParseFileTest, UnseekableStreamFails) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FilePtr reader(fdopen(fds[0], "rb"));
  const uint8_t der[] = {0x30, 0x00};
  ASSERT_EQ(write(fds[1], der, sizeof(der)), 2);
  close(fds[1]);
  NodeEx* root = nullptr;
  EXPECT_EQ(DecodeASN1FileEx(reader.get(), &root), QUZO_E_FAIL);
  EXPECT_EQ(root, nullptr);
}

// DER the package makes: its own element reader gives the same positions,
// memory and FILE parse alike, and the tree re-encodes byte for byte.
struct PackageInput {
  const char* name;
  Bytes (*make)();
  bool der;
};

class PackageDerTest : public testing::TestWithParam<PackageInput> {};

TEST_P(PackageDerTest, TreeMatchesThePackageAndReencodes) {
  const Bytes input = GetParam().make();
  ASSERT_FALSE(input.empty());
  NodePtr root;
  ASSERT_EQ(ParseMemory(input, &root), QUZO_OK);
  FilePtr file;
  NodePtr file_root;
  ASSERT_EQ(ParseFile(input, 3, &file, &file_root), QUZO_OK);
  EXPECT_EQ(Flatten(*root), Flatten(*file_root));
  EXPECT_EQ(root->TotalLength, static_cast<int64_t>(input.size()));
  if (GetParam().der) {
    const auto reference = PackageWalk(input);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(Flatten(*root), *reference);
    EXPECT_EQ(PackageSequenceRoundTrip(input), input);
  }
  // Both writers reproduce the source, BER forms included.
  EXPECT_EQ(EncodeMemory(root.get()).bytes, input);
  EXPECT_EQ(EncodeFile(file_root.get()).bytes, input);
}

const PackageInput kPackageInputs[] = {
    {"Certificate", CertificateDer, true},
    {"Pkcs7SignedData", Pkcs7Der, true},
    {"Pkcs7StreamedBer", Pkcs7StreamedBer, false},
};

INSTANTIATE_TEST_SUITE_P(Package, PackageDerTest, testing::ValuesIn(kPackageInputs),
                         [](const testing::TestParamInfo<PackageInput>& info) {
                           return std::string(info.param.name);
                         });

TEST(PackageBerTest, StreamedPkcs7HasIndefiniteNodesWithContentLengths) {
  const Bytes ber = Pkcs7StreamedBer();
  ASSERT_TRUE(PackageReadsPkcs7(ber));
  NodePtr root;
  ASSERT_EQ(ParseMemory(ber, &root), QUZO_OK);
  // The root is written with an indefinite length by the streaming writer.
  ASSERT_EQ(ber[1], 0x80);
  EXPECT_EQ(root->EndOfContentsOctets, 2);
  EXPECT_EQ(root->ValueLength, static_cast<int64_t>(ber.size()) - 2);
  EXPECT_EQ(root->ContentLength(), static_cast<int64_t>(ber.size()) - 4);
  int64_t children = 0;
  for (const NodeEx* child : root->vetNodes) children += child->TotalLength;
  EXPECT_EQ(children, root->ContentLength());
}

}  // namespace
}  // namespace smkernel::test
