// What the ASN.1 tree engine reports through the trace call: the root
// failure lines of both parsers, the level line, the writers' failing steps
// and the node print.
#include <gtest/gtest.h>

#include <string>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"

namespace smkernel::test {
namespace {

// Whether some record at `level` contains `text`.
bool Traced(int level, const std::string& text) {
  // Searches every record since the last ClearTraceRecords, so each test clears before the call it
  // checks.
  for (const TraceRecord& record : TraceRecords()) {
    if (record.level == level && record.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(Asn1TraceTest, RootFailuresNameTheirSource) {
  // An OCTET STRING announcing 5 value bytes when only 1 follows, so the root's value end lies
  // past the input.
  const uint8_t bad[] = {0x04, 0x05, 0x00};
  ClearTraceRecords();
  NodePtr root;
  EXPECT_EQ(ParseMemory(bad, &root), QUZO_E_FAIL);
  EXPECT_TRUE(Traced(TRACE_ERROR, "Parse ASN.1 root node failed"));
  EXPECT_TRUE(Traced(TRACE_ERROR, "value end position is greater than end position"));
  ClearTraceRecords();
  FilePtr file;
  EXPECT_EQ(ParseFile(bad, 0, &file, &root), QUZO_E_FAIL);
  // The file parser writes "ASN1" where the memory parser writes "ASN.1". That spelling is the
  // only thing telling the two root failures apart.
  EXPECT_TRUE(Traced(TRACE_ERROR, "Parse ASN1 root node failed"));
}

TEST(Asn1TraceTest, InnerFailureAndLevelLine) {
  // A SEQUENCE holding one NULL parses successfully and reports the level line at depth 0.
  const uint8_t ok[] = {0x30, 0x02, 0x05, 0x00};
  ClearTraceRecords();
  NodePtr root;
  ASSERT_EQ(ParseMemory(ok, &root), QUZO_OK);
  EXPECT_TRUE(Traced(TRACE_INFO, "Current recursive deep level:0"));
  // The root's 3-byte value holds an INTEGER that announces 2 bytes but has only 1 left inside the
  // SEQUENCE, so the failure is in the inner TLV.
  const uint8_t bad[] = {0x30, 0x03, 0x02, 0x02, 0x01, 0x02};
  ClearTraceRecords();
  EXPECT_EQ(ParseMemory(bad, &root), QUZO_E_FAIL);
  EXPECT_TRUE(Traced(TRACE_ERROR, "ParseASN1TLVEx failed"));
  EXPECT_TRUE(Traced(TRACE_ERROR, "(DecodeASN1MemoryEx -- ParseNodeEx)"));
}

TEST(Asn1TraceTest, WriterLimitsAreTracedWithTheirSteps) {
  // One level over the limit fails at the depth check. The trace line ends with the result code in
  // hex.
  NodePtr deep = NestedSequences(MAX_RECURSIVE_DEEP_LEVEL + 1);
  ClearTraceRecords();
  EXPECT_EQ(EncodeMemory(deep.get()).result, QUZO_E_ASN1_TOO_DEEP);
  EXPECT_TRUE(
      Traced(TRACE_ERROR, "(EncodeASN1ToMemory -- Check recursive deep level)\t\t--Failed:(0xa0071102)"));
  NodePtr large = HeaderOnly(0x04, 0);
  // The one-byte buffer is never read. The lengths alone push the required size past the memory
  // limit, so the size check refuses first.
  large->Value = new u8[1]();
  large->HeldLength = MAX_ASN1_DATA_MEMORY_SIZE;
  large->ValueLength = MAX_ASN1_DATA_MEMORY_SIZE;
  ClearTraceRecords();
  EXPECT_EQ(EncodeMemory(large.get()).result, QUZO_E_ASN1_TOO_LARGE);
  EXPECT_TRUE(Traced(TRACE_ERROR, "(EncodeASN1ToMemory -- Check ASN.1 data size)"));
  EXPECT_TRUE(Traced(TRACE_ERROR, "[Reason:MAX_ASN1_DATA_MEMORY_SIZE < nCurrentRequiredLength]"));
}

TEST(Asn1TraceTest, PrintNodeTracesTagLengthAndStart) {
  const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x05};
  NodePtr root;
  ASSERT_EQ(ParseMemory(der, &root), QUZO_OK);
  ClearTraceRecords();
  // The INTEGER child: tag 2, value length 1, and its value at offset 4 (30 03 02 01 | 05).
  PrintNodeEx(root->vetNodes[0]);
  EXPECT_TRUE(Traced(TRACE_INFO, "Primitive ASN.1 value"));
  EXPECT_TRUE(Traced(TRACE_INFO, "Tag:0x2  ;Value Length:0x1   ;Value Start Position:0x4"));
  ClearTraceRecords();
  PrintNodeEx(root.get());
  // The root is constructed, so no primitive line is expected for it.
  EXPECT_FALSE(Traced(TRACE_INFO, "Primitive ASN.1 value"));
}

// The writers' and the duplicator's steps, each traced under its name, the
// failing one with its reason.
class Asn1EngineStepTest : public testing::TestWithParam<StepCase> {};

// Each case runs its call and passes the expected result, function name, step name and reason to
// ExpectStepTraced.
TEST_P(Asn1EngineStepTest, IsTracedUnderItsName) { ExpectStepTraced(GetParam()); }

QUZO_RESULT EncodeSmallTree() {
  const uint8_t value[] = {5};
  NodePtr leaf = Leaf(0x02, value);
  return EncodeMemory(leaf.get()).result;
}

QUZO_RESULT DuplicateSmallTree() {
  const uint8_t value[] = {5};
  NodePtr leaf = Leaf(0x02, value);
  NodeEx* copy = nullptr;
  const QUZO_RESULT result = DuplicateNodeEx(leaf.get(), &copy, true);
  // The copy is owned by the caller and freed here, so only the result code is returned.
  delete copy;
  return result;
}

// The fields are name, call, expected result, function, step and reason. A null reason marks a
// step that succeeds and so carries no failure reason.
const StepCase kEngineStepCases[] = {
    {"MemoryWithoutNode",
     [] {
       u8* out = nullptr;
       int len = 0;
       return EncodeASN1ToMemory(nullptr, &out, &len, nullptr);
     },
     QUZO_E_FAIL, "EncodeASN1ToMemory", "Check parameter",
     "NULL == pNode || NULL == ppEncodedData || NULL == pnEncodedDataSize"},
    {"FileWithoutStream",
     [] {
       int len = 0;
       NodePtr leaf = HeaderOnly(0x04, 0);
       return EncodeASN1ToFile(leaf.get(), nullptr, &len, nullptr);
     },
     QUZO_E_FAIL, "EncodeASN1ToFile", "Check parameter",
     "NULL == pNode || NULL == fpOutFile || NULL == pnEncodedDataSize"},
    {"TooDeep",
     [] {
       NodePtr deep = NestedSequences(MAX_RECURSIVE_DEEP_LEVEL + 1);
       return EncodeMemory(deep.get()).result;
     },
     QUZO_E_ASN1_TOO_DEEP, "EncodeASN1ToMemory", "Check recursive deep level",
     "*pnCurrentDeepLevel > MAX_RECURSIVE_DEEP_LEVEL"},
    {"Allocated", EncodeSmallTree, QUZO_OK, "EncodeASN1ToMemory", "New memory", nullptr},
    {"DuplicateNothing",
     [] {
       NodeEx* copy = nullptr;
       return DuplicateNodeEx(nullptr, &copy, true);
     },
     QUZO_E_FAIL, "DuplicateNodeEx", "Check parameter", "NULL == pExistingNode"},
    {"Duplicated", DuplicateSmallTree, QUZO_OK, "DuplicateNodeEx", "new NodeEx()", nullptr},
};

// StepCaseName gives each instance the case's name as its test suffix.
INSTANTIATE_TEST_SUITE_P(Steps, Asn1EngineStepTest, testing::ValuesIn(kEngineStepCases), StepCaseName);

}  // namespace
}  // namespace smkernel::test
