/*
 * Checks that page text reaches the diagnostic log only as a LogName. LogName::FromMessage keeps
 * printable ASCII and turns every other byte into '?': a line break, a space, an escape byte, each
 * UTF-8 byte. It shows empty input as two quote marks. KeyNamesOf yields a JSON object's key names
 * and never its values. Write puts a prefix and its names on one line, separated by single spaces.
 */
#include "platform/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/RecordingDiagnosticLog.h"

namespace vantiro_platform {
namespace {

struct NameCase {
  std::string in;
  std::string logged;
};

class MessageNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(MessageNameTest, IsPrintableAndShort) {
  EXPECT_EQ(LogName::FromMessage(GetParam().in).text(), GetParam().logged);
}

// The last two cases bracket the length cut: 64 'n' come back whole, while 65 come back as the
// first 64 followed by "...".
INSTANTIATE_TEST_SUITE_P(Names, MessageNameTest,
                         testing::Values(NameCase{"focus", "focus"}, NameCase{"", "\"\""},
                                         // A line break or escape sequence can't forge or hide log lines.
                                         NameCase{"a\nFake line\x1b[2J", "a?Fake?line?[2J"},
                                         // UTF-8 bytes are not passed through.
                                         NameCase{"\xc3\xa9t\xc3\xa9", "??t??"},
                                         NameCase{std::string(64, 'n'), std::string(64, 'n')},
                                         NameCase{std::string(65, 'n'), std::string(64, 'n') + "..."}));

TEST(DiagnosticLogTest, KeyNamesNeverIncludeValues) {
  // The values pw1 and s3cret must never reach the log; only the three key names may.
  const nlohmann::json message = {{"zodHandleId", "pw1"}, {"key", "s3cret"}, {"inputLength", 4}};
  RecordingDiagnosticLog log;
  log.Write("Message:", [&] {
    std::vector<LogName> names{LogName::FromMessage("Insert")};
    for (LogName& key : KeyNamesOf(message)) names.push_back(std::move(key));
    return names;
  }());
  ASSERT_EQ(log.lines.size(), 1u);
  // nlohmann::json keeps object keys sorted.
  EXPECT_EQ(log.lines[0], "Message: Insert inputLength key zodHandleId");
  // A bare string or an array has no keys, so its contents yield no names at all.
  EXPECT_TRUE(KeyNamesOf(nlohmann::json("s3cret")).empty());
  EXPECT_TRUE(KeyNamesOf(nlohmann::json::array({"s3cret"})).empty());
}

TEST(DiagnosticLogTest, StderrLogWritesOneLinePerCall) {
  StderrDiagnosticLog log;
  testing::internal::CaptureStderr();
  log.Write("Event");
  log.Write("Message:", {LogName::FromMessage("start"), LogName("and")});
  // A prefix without names gets no trailing space, and each call ends with exactly one newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Event\nMessage: start and\n");
}

}  // namespace
}  // namespace vantiro_platform
