// The kernel's small helpers: measuring a stream, splitting a text, and
// writing bytes as hexadecimal.
#include "libs/smkernel/Misc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/libs/smkernel/trace_recorder.h"

// Copies made by the kernel go through here (the program is linked with
// -Wl,--wrap=strndup and -Wl,--wrap=strdup); a test can make the n-th copy
// of a piece, or the next copy of a whole text, from now fail.
namespace {
// -1 turns the failure off; otherwise it counts strndup calls still allowed. Example: 2 lets two
// copies through, fails the third, and leaves the counter at -1, so later copies succeed again.
int copies_until_failure = -1;
// One-shot: the next strdup fails and the flag resets itself.
bool fail_text_copy = false;
}  // namespace

// With --wrap, calls to strndup reach __wrap_strndup, and __real_strndup reaches the C library's
// strndup.
extern "C" char* __real_strndup(const char* s, size_t n);
extern "C" char* __wrap_strndup(const char* s, size_t n) {
  // The post-decrement checks the old value, so 0 fails this very call.
  if (copies_until_failure >= 0 && copies_until_failure-- == 0) {
    return nullptr;
  }
  return __real_strndup(s, n);
}

extern "C" char* __real_strdup(const char* s);
extern "C" char* __wrap_strdup(const char* s) {
  if (fail_text_copy) {
    fail_text_copy = false;
    return nullptr;
  }
  return __real_strdup(s);
}

namespace {

// Written into outputs before a call, so a test can tell the call left them unwritten.
constexpr unsigned int kUntouched = 0xDEADBEEFu;

// A file under /tmp of a given size (sparse beyond its written bytes),
// removed again by the destructor.
class TempFile {
 public:
  // mkstemp writes the unique name back into path and returns an open descriptor; ftruncate sets
  // the size without writing data. If fdopen fails the descriptor is closed and get() returns
  // null, which every test checks before use.
  explicit TempFile(off_t size) {
    char path[] = "/tmp/smkernel_misc_test_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
      ADD_FAILURE() << "mkstemp failed";
      return;
    }
    path_ = path;
    if (ftruncate(fd, size) != 0) {
      ADD_FAILURE() << "ftruncate failed";
    }
    file_ = fdopen(fd, "r+b");
    if (file_ == nullptr) {
      close(fd);
    }
  }
  // fclose also closes the descriptor; path_ stays empty when mkstemp failed, so nothing is
  // unlinked then.
  ~TempFile() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
    if (!path_.empty()) {
      unlink(path_.c_str());
    }
  }
  // Copies would close and unlink the same file twice.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  FILE* get() const { return file_; }

 private:
  std::string path_;
  FILE* file_ = nullptr;
};

// Each null argument gives QUZO_E_INVALIDARG, and a valid output stays untouched.
TEST(GetFileSizeTest, NullArgumentsAreRefused) {
  TempFile file(10);
  ASSERT_NE(file.get(), nullptr);
  unsigned int size = kUntouched;
  EXPECT_EQ(GetFileSize_Ex(nullptr, &size), QUZO_E_INVALIDARG);
  EXPECT_EQ(size, kUntouched);
  EXPECT_EQ(GetFileSize_Ex(file.get(), nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetFileSize_Ex(nullptr, nullptr), QUZO_E_INVALIDARG);
}

TEST(GetFileSizeTest, WrittenFileIsMeasuredAndRewound) {
  TempFile file(0);
  ASSERT_NE(file.get(), nullptr);
  const std::string content(100, 'z');
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file.get()), content.size());
  ASSERT_EQ(std::ftell(file.get()), 100);  // still buffered, position at the end

  unsigned int size = kUntouched;
  // The measured 100 bytes include those still in the stdio buffer, and the stream ends at offset
  // 0 instead of its earlier 100.
  ASSERT_EQ(GetFileSize_Ex(file.get(), &size), QUZO_OK);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(ftello(file.get()), 0);
}

struct SizeCase {
  const char* name;
  off_t file_size;
  QUZO_RESULT code;
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

class GetFileSizeSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Starting halfway through the file shows the stream is rewound to 0 on success; on failure the
// output keeps the sentinel.
TEST_P(GetFileSizeSizeTest, SizeUpTo32BitsIsMeasured) {
  const SizeCase& c = GetParam();
  TempFile file(c.file_size);
  ASSERT_NE(file.get(), nullptr);
  // Start from somewhere in the middle.
  ASSERT_EQ(fseeko(file.get(), c.file_size / 2, SEEK_SET), 0);

  unsigned int size = kUntouched;
  EXPECT_EQ(GetFileSize_Ex(file.get(), &size), c.code);
  if (c.code == QUZO_OK) {
    EXPECT_EQ(size, static_cast<unsigned int>(c.file_size));
    EXPECT_EQ(ftello(file.get()), 0);
  } else {
    EXPECT_EQ(size, kUntouched);
  }
}

// 2^32, the first size a 32-bit unsigned int can't hold; k4GiB - 1 is 4294967295, the largest that
// fits.
constexpr off_t k4GiB = off_t{1} << 32;

INSTANTIATE_TEST_SUITE_P(Sizes, GetFileSizeSizeTest,
                         ::testing::Values(SizeCase{"Empty", 0, QUZO_OK}, SizeCase{"OneByte", 1, QUZO_OK},
                                           SizeCase{"Page", 4096, QUZO_OK},
                                           SizeCase{"Largest32Bit", k4GiB - 1, QUZO_OK},
                                           SizeCase{"FourGiB", k4GiB, QUZO_E_FAIL},
                                           SizeCase{"FourGiBPlusOne", k4GiB + 1, QUZO_E_FAIL}),
                         CaseName<SizeCase>);

// A stream of 100 bytes whose seeks fail for one `whence`: SEEK_END fails the
// seek to the end, SEEK_CUR the position query (ftello asks for the current
// position), SEEK_SET the seek back to the start.
struct FailingSeek {
  // The whence whose seeks fail; position follows the seeks that succeed.
  int failing_whence;
  off64_t position = 0;
};

int FailingSeekFn(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<FailingSeek*>(cookie);
  if (whence == s->failing_whence) {
    return -1;
  }
  // The end is fixed at 100 whatever is read: SEEK_END with offset 0 sets position to 100.
  const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : 100;
  s->position = base + *offset;
  *offset = s->position;
  return 0;
}

// The stream has no bytes; every read sees end of file at once.
ssize_t NoRead(void*, char*, size_t) { return 0; }

class GetFileSizeSeekTest : public ::testing::TestWithParam<int> {};

TEST_P(GetFileSizeSeekTest, FailingSeekOrPositionQueryFails) {
  FailingSeek state{GetParam()};
  // The cookie lives on the stack and no close function is given, so fclose frees nothing of it.
  FILE* stream = fopencookie(&state, "r", cookie_io_functions_t{NoRead, nullptr, FailingSeekFn, nullptr});
  ASSERT_NE(stream, nullptr);
  unsigned int size = kUntouched;
  EXPECT_EQ(GetFileSize_Ex(stream, &size), QUZO_E_FAIL);
  EXPECT_EQ(size, kUntouched);
  // A failing position query leaves no error indicator behind: the -1 alone
  // must make the call fail.
  EXPECT_EQ(ferror(stream), 0);
  std::fclose(stream);
}

// One case per seek that GetFileSize_Ex makes, each failing a different step.
INSTANTIATE_TEST_SUITE_P(Whence, GetFileSizeSeekTest, ::testing::Values(SEEK_END, SEEK_CUR, SEEK_SET),
                         [](const ::testing::TestParamInfo<int>& info) -> std::string {
                           return info.param == SEEK_END   ? "SeekToEnd"
                                  : info.param == SEEK_CUR ? "Position"
                                                           : "SeekToStart";
                         });

struct SplitCase {
  const char* name;
  const char* text;
  const char* separator;
  QUZO_RESULT code;
  // Empty when the call adds no pieces.
  std::vector<std::string> pieces;  // appended after the entry already there
};

class SplitStringTest : public ::testing::TestWithParam<SplitCase> {};

// Copies the pieces into strings so gtest can compare and print them.
std::vector<std::string> Texts(const std::vector<char*>& v) {
  std::vector<std::string> out;
  for (const char* p : v) {
    out.emplace_back(p);
  }
  return out;
}

TEST_P(SplitStringTest, PiecesAreAppended) {
  const SplitCase& c = GetParam();
  // "before" is already there, showing SplitString appends to the vector and never clears it.
  std::vector<char*> pieces{strdup("before")};
  EXPECT_EQ(SplitString(c.text, c.separator, pieces), c.code);
  std::vector<std::string> expected{"before"};
  expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
  EXPECT_EQ(Texts(pieces), expected);
  // CleanupStringVector frees every piece and leaves the vector empty.
  CleanupStringVector(pieces);
  EXPECT_TRUE(pieces.empty());
}

// Empty pieces are dropped, a separator is matched leftmost first ("a:::b" with "::" gives "a" and
// ":b"), a null or empty text adds nothing with QUZO_OK, and a null or empty separator gives
// QUZO_E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitStringTest,
    ::testing::Values(SplitCase{"EmptyPiecesDropped", "a,,b,", ",", QUZO_OK, {"a", "b"}},
                      SplitCase{"LeadingSeparator", ",a", ",", QUZO_OK, {"a"}},
                      SplitCase{"OnlySeparators", ",,,", ",", QUZO_OK, {}},
                      SplitCase{"NoSeparator", "abc", ",", QUZO_OK, {"abc"}},
                      SplitCase{"NullText", nullptr, ",", QUZO_OK, {}},
                      SplitCase{"EmptyText", "", ",", QUZO_OK, {}},
                      SplitCase{"TwoCharSeparator", "x::y", "::", QUZO_OK, {"x", "y"}},
                      SplitCase{"LeftmostMatchFirst", "a:::b", "::", QUZO_OK, {"a", ":b"}},
                      SplitCase{"TrailingTwoCharSeparator", "x;;y;;", ";;", QUZO_OK, {"x", "y"}},
                      SplitCase{"NullSeparator", "abc", nullptr, QUZO_E_FAIL, {}},
                      SplitCase{"NullTextAndSeparator", nullptr, nullptr, QUZO_E_FAIL, {}},
                      SplitCase{"EmptySeparator", "abc", "", QUZO_E_FAIL, {}}),
    CaseName<SplitCase>);

class SplitStringCopyFailureTest : public ::testing::TestWithParam<int> {
 protected:
  // Resets the counter even when a failed assertion ended the test before the copy was reached.
  void TearDown() override { copies_until_failure = -1; }
};

// A copy that can't be made fails the call, and the pieces it had already
// made are released (the leak checker of the ASan build sees to that).
TEST_P(SplitStringCopyFailureTest, FailedCopyLeavesTheVectorAsItWas) {
  std::vector<char*> pieces{strdup("before")};
  // 0, 1 or 2 fails the copy of "a", "b" or "c", so pieces copied before the failure must be
  // dropped again.
  copies_until_failure = GetParam();
  EXPECT_EQ(SplitString("a,b,c", ",", pieces), QUZO_E_FAIL);
  EXPECT_EQ(Texts(pieces), std::vector<std::string>{"before"});
  CleanupStringVector(pieces);
}

INSTANTIATE_TEST_SUITE_P(FailingCopy, SplitStringCopyFailureTest, ::testing::Values(0, 1, 2));

// The text is copied whole before it is cut: that copy failing fails the
// call with its own step line and adds nothing.
TEST(SplitStringTextCopyTest, FailedCopyOfTheTextIsTracedAndAddsNothing) {
  std::vector<char*> pieces{strdup("before")};
  // Cleared just before the call, so the one record comes from SplitString.
  smkernel::test::ClearTraceRecords();
  fail_text_copy = true;
  EXPECT_EQ(SplitString("a,b,c", ",", pieces), QUZO_E_FAIL);
  fail_text_copy = false;
  EXPECT_EQ(Texts(pieces), std::vector<std::string>{"before"});
  CleanupStringVector(pieces);
  const auto& records = smkernel::test::TraceRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 1);
  const std::string tail =
      "(SplitString -- strdup(pszStr))\t\t--Failed:(0xffffffff) [Reason:NULL == pszCopy]\n";
  // The line names the step strdup(pszStr) with QUZO_E_FAIL shown as 0xffffffff.
  EXPECT_TRUE(records[0].text.ends_with(tail)) << records[0].text;
}

TEST(CleanupStringVectorTest, FreesEveryPieceAndSkipsNull) {
  // A null entry is skipped rather than freed; a second call on the empty vector changes nothing.
  std::vector<char*> pieces{strdup("a"), nullptr, strdup("b")};
  CleanupStringVector(pieces);
  EXPECT_TRUE(pieces.empty());
  CleanupStringVector(pieces);
  EXPECT_TRUE(pieces.empty());
}

struct HexCase {
  const char* name;
  std::vector<uint8_t> data;
  bool reversed;
  const char* text;
};

class ConvertBinaryDataTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ConvertBinaryDataTest, BytesBecomeUpperCaseHex) {
  const HexCase& c = GetParam();
  char* text = nullptr;
  // Each byte becomes two upper-case hex digits; reversed orders the bytes last to first but
  // leaves each byte's digits in place, so {0x0A, 0xFF} gives "FF0A".
  ASSERT_EQ(ConvertBinaryDataToString(c.data.data(), static_cast<int>(c.data.size()), &text, c.reversed),
            QUZO_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, c.text);
  // The text is allocated by the converter and freed here with delete[].
  delete[] text;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ConvertBinaryDataTest,
    ::testing::Values(
        HexCase{"TwoBytes", {0x0A, 0xFF}, false, "0AFF"},
        HexCase{"TwoBytesReversed", {0x0A, 0xFF}, true, "FF0A"}, HexCase{"Empty", {}, false, ""},
        HexCase{"EmptyReversed", {}, true, ""}, HexCase{"ZeroByteReversed", {0x00}, true, "00"},
        HexCase{"AllDigits", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, false, "0123456789ABCDEF"},
        HexCase{
            "AllDigitsReversed", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, true, "EFCDAB8967452301"}),
    CaseName<HexCase>);

TEST(ConvertBinaryDataTest, NullDataOfLengthZeroGivesEmptyText) {
  char* text = nullptr;
  // Null data is accepted when the length is 0, and an empty text is still allocated.
  ASSERT_EQ(ConvertBinaryDataToString(nullptr, 0, &text, false), QUZO_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  delete[] text;
}

TEST(ConvertBinaryDataTest, BadArgumentsAreRefused) {
  const uint8_t data[2] = {0x0A, 0xFF};
  char sentinel = 0;
  char* text = &sentinel;
  // Negative lengths, including INT32_MIN, and null data with a non-zero length are refused
  // without writing text, which still points at the sentinel.
  EXPECT_EQ(ConvertBinaryDataToString(data, -1, &text, false), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConvertBinaryDataToString(data, INT32_MIN, &text, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConvertBinaryDataToString(nullptr, 2, &text, false), QUZO_E_INVALIDARG);
  EXPECT_EQ(text, &sentinel);
  // A null output pointer is refused as well.
  EXPECT_EQ(ConvertBinaryDataToString(data, 2, nullptr, false), QUZO_E_INVALIDARG);
}

}  // namespace
