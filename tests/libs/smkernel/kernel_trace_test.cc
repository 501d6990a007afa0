// The kernel's step lines: their exact forms, their bound of 511 characters,
// and how KernelTrace hands them to the logging facade.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <new>
#include <string>

#include "libs/smkernel/KernelTrace.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"
#include "tests/libs/smkernel/trace_recorder.h"

namespace {

using smkernel::ComposeFailedLine;
using smkernel::ComposeOkLine;
using smkernel::ComposeOpensslFailedLine;
using smkernel::KernelTrace;
using smkernel::kTraceLineSize;
using smkernel::TraceLine;
using smkernel::test::ClearTraceRecords;
using smkernel::test::TraceRecords;

// Chooses which of the three Compose*Line functions builds a line.
enum class Form { kOk, kFailed, kOpenssl };

// Defaults give lines well under the bound; a test overrides just the member it is about.
// QUZO_E_INVALIDARG appears in the lines as 0x80070057.
struct LineFields {
  std::string file = "libs/smkernel/Misc.cc";
  int line = 42;
  std::string function = "GetFileSize_Ex";
  std::string step = "fseek(SEEK_END)";
  QUZO_RESULT code = QUZO_E_INVALIDARG;
  std::string reason = "0 != nRet";
  std::string library_error = "error:0308010C:digital envelope routines::unsupported";
};

// kOpenssl leaves the switch and reaches the final return, so every path returns a line.
TraceLine Compose(Form form, const LineFields& f) {
  switch (form) {
    case Form::kOk:
      return ComposeOkLine(f.file.c_str(), f.line, f.function.c_str(), f.step.c_str());
    case Form::kFailed:
      return ComposeFailedLine(f.file.c_str(), f.line, f.function.c_str(), f.step.c_str(), f.code,
                               f.reason.c_str());
    case Form::kOpenssl:
      break;
  }
  return ComposeOpensslFailedLine(f.file.c_str(), f.line, f.function.c_str(), f.step.c_str(), f.code,
                                  f.reason.c_str(), f.library_error.c_str());
}

// Supplies the parameter-name parts, which gtest needs to be alphanumeric.
const char* FormName(Form form) {
  switch (form) {
    case Form::kOk:
      return "Ok";
    case Form::kFailed:
      return "Failed";
    case Form::kOpenssl:
      break;
  }
  return "Openssl";
}

struct ExactCase {
  Form form;
  const char* expected;
};

class TraceLineExactTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(TraceLineExactTest, ShortFieldsGiveTheExactLine) {
  const TraceLine line = Compose(GetParam().form, LineFields{});
  EXPECT_STREQ(line.data(), GetParam().expected);
}

// The OK form writes "(42)]:(" while both failure forms write "(42):](", each exactly as the
// kernel composes it.
INSTANTIATE_TEST_SUITE_P(
    Forms, TraceLineExactTest,
    ::testing::Values(
        ExactCase{Form::kOk, "[libs/smkernel/Misc.cc(42)]:(GetFileSize_Ex -- fseek(SEEK_END))\t\t--OK\n"},
        ExactCase{Form::kFailed,
                  "[libs/smkernel/Misc.cc(42):](GetFileSize_Ex -- fseek(SEEK_END))\t\t--Failed:(0x80070057) "
                  "[Reason:0 != nRet]\n"},
        ExactCase{Form::kOpenssl,
                  "[libs/smkernel/Misc.cc(42):](GetFileSize_Ex -- fseek(SEEK_END))\t\t--Failed:(0x80070057) "
                  "[Reason:0 != nRet] Openssl error:0308010C:digital envelope routines::unsupported\n"}),
    [](const ::testing::TestParamInfo<ExactCase>& info) -> std::string { return FormName(info.param.form); });

// Which field is made huge, and the start of the line that must survive.
struct LongCase {
  // Used only to build the test name.
  const char* field_name;
  Form form;
  // A pointer to member lets one test body fill whichever LineFields string the case names.
  std::string LineFields::*field;
  // Ends in "xxxx" right where the huge field starts, so everything before that field must survive
  // unchanged.
  const char* kept_prefix;
};

class TraceLineLongTest : public ::testing::TestWithParam<LongCase> {};

TEST_P(TraceLineLongTest, HugeFieldIsCutAndLineStaysBounded) {
  const LongCase& c = GetParam();
  LineFields fields;
  // 100000 characters far exceed kTraceLineSize, forcing the cut.
  fields.*c.field = std::string(100000, 'x');
  const TraceLine line = Compose(c.form, fields);

  // strnlen is bounded by the array size, so a missing terminator can't make it read past the
  // line.
  const size_t len = strnlen(line.data(), line.size());
  // The line fills the buffer except for the terminator, kTraceLineSize - 1 characters.
  ASSERT_EQ(len, kTraceLineSize - 1);
  EXPECT_EQ(line[len - 1], '\n');
  // The newline is kept as the last character even though a field was cut, and no other newline
  // appears.
  EXPECT_EQ(std::string(line.data(), len).find('\n'), len - 1);
  EXPECT_EQ(std::string(line.data(), std::strlen(c.kept_prefix)), c.kept_prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TraceLineLongTest,
    ::testing::Values(
        LongCase{"File", Form::kOk, &LineFields::file, "[xxxx"},
        LongCase{"Function", Form::kOk, &LineFields::function, "[libs/smkernel/Misc.cc(42)]:(xxxx"},
        LongCase{"Step", Form::kOk, &LineFields::step, "[libs/smkernel/Misc.cc(42)]:(GetFileSize_Ex -- xxxx"},
        LongCase{"File", Form::kFailed, &LineFields::file, "[xxxx"},
        LongCase{"Step", Form::kFailed, &LineFields::step,
                 "[libs/smkernel/Misc.cc(42):](GetFileSize_Ex -- xxxx"},
        LongCase{"Reason", Form::kFailed, &LineFields::reason,
                 "[libs/smkernel/Misc.cc(42):](GetFileSize_Ex -- fseek(SEEK_END))\t\t--Failed:"
                 "(0x80070057) [Reason:xxxx"},
        LongCase{"File", Form::kOpenssl, &LineFields::file, "[xxxx"},
        LongCase{"Reason", Form::kOpenssl, &LineFields::reason,
                 "[libs/smkernel/Misc.cc(42):](GetFileSize_Ex -- fseek(SEEK_END))\t\t--Failed:"
                 "(0x80070057) [Reason:xxxx"},
        LongCase{"LibraryError", Form::kOpenssl, &LineFields::library_error,
                 "[libs/smkernel/Misc.cc(42):](GetFileSize_Ex -- fseek(SEEK_END))\t\t--Failed:"
                 "(0x80070057) [Reason:0 != nRet] Openssl xxxx"}),
    [](const ::testing::TestParamInfo<LongCase>& info) -> std::string {
      // Gives names such as OkLongFile or OpensslLongLibraryError.
      return std::string(FormName(info.param.form)) + "Long" + info.param.field_name;
    });

// Every byte after the terminator is zero, so no leftover text follows the line in the fixed
// buffer.
TEST(TraceLineTest, LineIsFollowedByZeroBytes) {
  const TraceLine line = ComposeOkLine("a.cc", 1, "F", "s");
  const size_t len = std::strlen(line.data());
  for (size_t i = len; i < line.size(); ++i) {
    ASSERT_EQ(line[i], '\0') << "byte " << i;
  }
}

// Fields are copied as text, not used as format strings: "%s", "%n" and "%%" come out exactly as
// given.
TEST(TraceLineTest, PercentSignsInFieldsAreWrittenUnchanged) {
  LineFields fields;
  fields.step = "100% %s %n %d";
  fields.reason = "%08x%%";
  const TraceLine line = Compose(Form::kFailed, fields);
  EXPECT_STREQ(line.data(),
               "[libs/smkernel/Misc.cc(42):](GetFileSize_Ex -- 100% %s %n %d)\t\t--Failed:(0x80070057) "
               "[Reason:%08x%%]\n");
}

TEST(TraceLineTest, NullFieldsAreNamed) {
  // Each null pointer is written as "(null)"; QUZO_E_FAIL appears as 0xffffffff.
  const TraceLine line = ComposeFailedLine(nullptr, 7, nullptr, nullptr, QUZO_E_FAIL, nullptr);
  EXPECT_STREQ(line.data(), "[(null)(7):]((null) -- (null))\t\t--Failed:(0xffffffff) [Reason:(null)]\n");
}

class KernelTraceTest : public ::testing::Test {
 protected:
  // Clearing first makes the records of a test start at index 0.
  void SetUp() override { ClearTraceRecords(); }
  // Removes errors left by the failed fetches so they can't reach the next test.
  void TearDown() override { ERR_clear_error(); }
};

// Each text reaches the facade as the argument of the fixed format "%s", so its percent signs are
// never interpreted. Both calls return QUZO_LOG_E_NOT_INITIALIZED here yet still leave a record,
// and a null text is recorded as empty.
TEST_F(KernelTraceTest, TraceInfoAndTraceErrorPassTheLineAsAnArgument) {
  EXPECT_EQ(TraceInfo("50% done %s"), QUZO_LOG_E_NOT_INITIALIZED);
  EXPECT_EQ(TraceError("%n%n"), QUZO_LOG_E_NOT_INITIALIZED);
  TraceInfo(nullptr);
  const auto& records = TraceRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, TRACE_INFO);
  EXPECT_EQ(records[0].format, "%s");
  EXPECT_EQ(records[0].text, "50% done %s");
  EXPECT_EQ(records[1].level, TRACE_ERROR);
  EXPECT_EQ(records[1].format, "%s");
  EXPECT_EQ(records[1].text, "%n%n");
  EXPECT_EQ(records[2].text, "");
}

TEST_F(KernelTraceTest, StepLinesNameTheCallersFileAndLine) {
  const KernelTrace trace("Operation");
  const std::string file = __FILE__;

  // __LINE__ + 1 names the line of the call below, which must appear in the record: the caller's
  // file and line, not KernelTrace's.
  const int ok_line = __LINE__ + 1;
  trace.Ok("Step 100%");
  const int failed_line = __LINE__ + 1;
  EXPECT_EQ(trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == p"), QUZO_E_INVALIDARG);

  const auto& records = TraceRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, TRACE_INFO);
  EXPECT_EQ(records[0].format, "%s");
  EXPECT_EQ(records[0].text,
            "[" + file + "(" + std::to_string(ok_line) + ")]:(Operation -- Step 100%)\t\t--OK\n");
  EXPECT_EQ(records[1].level, TRACE_ERROR);
  EXPECT_EQ(records[1].format, "%s");
  EXPECT_EQ(records[1].text,
            "[" + file + "(" + std::to_string(failed_line) +
                "):](Operation -- Check parameter)\t\t--Failed:(0x80070057) [Reason:NULL == p]\n");
}

// The failed fetch leaves an error in the queue; OpensslFailed appends its ERR_error_string_n text
// and leaves the queue as it was, so the last error is unchanged afterwards. Only the tail is
// compared, since the start holds this file's path and line.
TEST_F(KernelTraceTest, OpensslFailureAddsTheLatestErrorAndLeavesTheQueue) {
  const KernelTrace trace("Operation");
  ASSERT_EQ(EVP_MD_fetch(nullptr, "no-such-digest", nullptr), nullptr);
  const unsigned long error = ERR_peek_last_error();
  ASSERT_NE(error, 0u);
  char library_text[256];
  ERR_error_string_n(error, library_text, sizeof(library_text));

  EXPECT_EQ(trace.OpensslFailed("EVP_MD_fetch", QUZO_E_FAIL, "NULL == pMd"), QUZO_E_FAIL);
  EXPECT_EQ(ERR_peek_last_error(), error);
  const auto& records = TraceRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, TRACE_ERROR);
  const std::string tail =
      "](Operation -- EVP_MD_fetch)\t\t--Failed:(0xffffffff) [Reason:NULL == pMd] Openssl " +
      std::string(library_text) + "\n";
  ASSERT_GE(records[0].text.size(), tail.size());
  EXPECT_EQ(records[0].text.substr(records[0].text.size() - tail.size()), tail);
}

TEST_F(KernelTraceTest, NewOperationStartsWithAnEmptyErrorQueue) {
  ASSERT_EQ(EVP_MD_fetch(nullptr, "no-such-digest", nullptr), nullptr);
  ASSERT_NE(ERR_peek_error(), 0u);
  // Constructing a KernelTrace empties the error queue, so earlier errors can't be blamed on the
  // new operation.
  const KernelTrace trace("Operation");
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// TRACE drops every line while logging is off, so none reaches it: the
// results and the error queue are as with logging on.
TEST_F(KernelTraceTest, WhileLoggingIsOffNoLineReachesTheFacade) {
  {
    // Logging stays off until this scope closes.
    const smkernel::test::ScopedLoggingOff off;
    const KernelTrace trace("Operation");
    trace.Ok("Step");
    EXPECT_EQ(trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == p"), QUZO_E_INVALIDARG);
    ASSERT_EQ(EVP_MD_fetch(nullptr, "no-such-digest", nullptr), nullptr);
    const unsigned long error = ERR_peek_last_error();
    EXPECT_EQ(trace.OpensslFailed("EVP_MD_fetch", QUZO_E_FAIL, "NULL == pMd"), QUZO_E_FAIL);
    EXPECT_EQ(ERR_peek_last_error(), error);
    // With logging off, Guarded still turns the exception into QUZO_E_FAIL.
    EXPECT_EQ(trace.Guarded([]() -> QUZO_RESULT { throw std::bad_alloc(); }), QUZO_E_FAIL);
    EXPECT_TRUE(TraceRecords().empty());
  }
  // Once the scope has closed, one Ok line is recorded again, showing logging is back on.
  const KernelTrace trace("Operation");
  trace.Ok("Step");
  ASSERT_EQ(TraceRecords().size(), 1u);
  EXPECT_NE(TraceRecords()[0].text.find("(Operation -- Step)"), std::string::npos);
}

// A plain result passes through with no record; an exception becomes QUZO_E_FAIL with one error
// line whose step is "Unexpected exception".
TEST_F(KernelTraceTest, GuardedTurnsAnExceptionIntoFailure) {
  const KernelTrace trace("Operation");
  EXPECT_EQ(trace.Guarded([] { return QUZO_E_BAD_ALGID; }), QUZO_E_BAD_ALGID);
  EXPECT_TRUE(TraceRecords().empty());

  EXPECT_EQ(trace.Guarded([]() -> QUZO_RESULT { throw std::bad_alloc(); }), QUZO_E_FAIL);
  const auto& records = TraceRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, TRACE_ERROR);
  EXPECT_NE(records[0].text.find("](Operation -- Unexpected exception)\t\t--Failed:(0xffffffff)"),
            std::string::npos)
      << records[0].text;
}

}  // namespace
