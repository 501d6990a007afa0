// The page's pipe to the host program: the host's log lines reach the driver
// whole, in the order the host wrote them between its replies, and the
// session transcript of `make run` prints each on a line of its own.
#include "tests/e2e/host_pipe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vantiro_e2e {
namespace {

using nlohmann::json;

constexpr int kTimeoutMs = 30000;

json Envelope(const std::string& name, const json& user_info) {
  return {{"name", name}, {"userInfo", user_info}, {"page", "t"}};
}

TEST(HostPipeTest, LogLinesArriveWholeAndInOrderBetweenReplies) {
  HostPipe host;
  std::string error;
  ASSERT_TRUE(host.Start(VANTIRO_EXTENSION_PATH, &error)) << error;
  std::vector<std::string> events;
  host.SetLogSink([&](const std::string& line) { events.push_back("log: " + line); });

  // All sent before any reply is read: only the order of the host's own
  // writes can put the events in order.
  ASSERT_TRUE(host.Send(Envelope("Insert", {{"zodHandleId", "pw"}, {"key", "x"}})));
  ASSERT_TRUE(host.Send(Envelope("start", json::object())));
  ASSERT_TRUE(host.SendRaw("not json"));
  ASSERT_TRUE(host.Send(Envelope("call", {{"detail", "pw##getVersion##"}})));
  for (int i = 0; i < 2; ++i) {
    const std::optional<json> reply = host.Receive(kTimeoutMs, &error);
    ASSERT_TRUE(reply.has_value()) << error;
    events.push_back("reply: " + (*reply)["userInfo"].value("key", "?"));
  }
  EXPECT_EQ(host.Finish(), 0);
  EXPECT_EQ(host.TrailingOutput(), "");
  EXPECT_EQ(events, (std::vector<std::string>{"log: Message: Insert key zodHandleId", "reply: initQivs",
                                              "log: VantiroExtension: skipped a message: not-json",
                                              "reply: getVersion"}));
}

// The demonstration session (`make run`): the host's line for the mistyped
// "Insert" stands on its own labelled line right after that message, and no
// other line carries it.
TEST(BankSessionTranscriptTest, HostLogLineStandsOnItsOwnLine) {
  const std::string command = std::string(BANK_SESSION_PATH) + " " + VANTIRO_EXTENSION_PATH;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  EXPECT_EQ(line, "");
  EXPECT_EQ(::pclose(pipe), 0);

  const std::string logged = "Message: Insert key zodHandleId";
  std::vector<size_t> carrying;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(logged) != std::string::npos) carrying.push_back(i);
  }
  ASSERT_EQ(carrying.size(), 1u);
  const size_t at = carrying[0];
  EXPECT_EQ(lines[at], "  host log: " + logged);
  ASSERT_GT(at, 0u);
  EXPECT_TRUE(lines[at - 1].starts_with("page -> Insert ")) << lines[at - 1];
}

}  // namespace
}  // namespace vantiro_e2e
