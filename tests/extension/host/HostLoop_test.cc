// The host's loop over a stand-in dispatcher: golden transcripts, ending in
// order, and what reaches the log.
#include "extension/host/HostLoop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/RecordingDiagnosticLog.h"
#include "tests/extension/host/FakeSessions.h"
#include "tests/extension/host/ScriptedStreams.h"
#include "tests/extension/host/TranscriptFile.h"

namespace vantiro_host {
namespace {

using vantiro_host_test::Append;
using vantiro_host_test::Bytes;
using vantiro_host_test::FakeSessions;
using vantiro_host_test::Frame;
using vantiro_host_test::Header;
using vantiro_host_test::ScriptedSink;
using vantiro_host_test::ScriptedSource;
using vantiro_host_test::SplitFrames;

// Collects one loop run: the exit status, the reply bodies split from the written frames, the log
// lines and the dispatcher's call record.
struct LoopRun {
  int status;
  std::vector<std::string> replies;
  std::vector<std::string> logs;
  std::vector<std::string> calls;
};

// Both the source and the sink get the same chunk size and EINTR rhythm. out_capacity caps how
// many bytes the sink accepts.
LoopRun RunFrames(const std::vector<uint8_t>& input, size_t read_chunk = SIZE_MAX, int eintr_every = 0,
                  size_t out_capacity = SIZE_MAX) {
  ScriptedSource source(input, read_chunk, eintr_every);
  ScriptedSink sink(read_chunk, eintr_every, out_capacity);
  FrameReader reader(source);
  FrameWriter writer(sink);
  FakeSessions sessions;
  vantiro_platform::RecordingDiagnosticLog log;
  LoopRun run;
  run.status = RunHostLoop(reader, writer, sessions, log);
  // SplitFrames sets `whole` only if the output ends on a frame boundary. With a capped sink a
  // cut-off frame is expected, so the check is skipped then.
  bool whole = false;
  run.replies = SplitFrames(sink.written, whole);
  EXPECT_TRUE(whole || out_capacity != SIZE_MAX) << "output does not end on a frame boundary";
  run.logs = log.lines;
  run.calls = sessions.calls;
  return run;
}

class TranscriptTest : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Fake, TranscriptTest, testing::Values("fake_basic", "fake_scoping", "fake_cut"));

// Each transcript is played whole, then again with the bytes arriving (and
// leaving) a few at a time with interruptions in between.
TEST_P(TranscriptTest, HostAnswersAsRecorded) {
  const vantiro_host_test::Transcript t =
      vantiro_host_test::ReadTranscript(std::string(HOST_TRANSCRIPT_DIR) + "/" + GetParam() + ".txt");
  // The split run uses 3-byte chunks with EINTR on every second call, and must give exactly the
  // same status, replies and logs as the whole run.
  for (const size_t chunk : {SIZE_MAX, size_t{3}}) {
    SCOPED_TRACE(chunk == SIZE_MAX ? "whole" : "split");
    const LoopRun run = RunFrames(t.input, chunk, chunk == SIZE_MAX ? 0 : 2);
    EXPECT_EQ(run.status, t.exit_status);
    EXPECT_EQ(run.replies, t.outputs);
    EXPECT_EQ(run.logs, t.logs);
    // Whatever the transcript contains, the last dispatcher call must be close-all.
    ASSERT_FALSE(run.calls.empty());
    EXPECT_EQ(run.calls.back(), "close-all");
  }
}

// However the input ends, every page's fields are released exactly once, at
// the end.
struct EndCase {
  // end_errno 0 ends the input normally, and a non-zero value makes the source fail with that
  // errno. cut appends an incomplete frame.
  const char* what;
  int end_errno;
  bool cut;
  int status;
};

class LoopEndTest : public testing::TestWithParam<EndCase> {};

// Input cut inside a frame still exits with kExitOk; only a read error gives kExitIoError.
INSTANTIATE_TEST_SUITE_P(Ends, LoopEndTest,
                         testing::Values(EndCase{"end", 0, false, kExitOk}, EndCase{"cut", 0, true, kExitOk},
                                         EndCase{"error", EIO, false, kExitIoError}),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.what; });

TEST_P(LoopEndTest, ReleasesEveryPageOnceAtTheEnd) {
  // One set is scoped to page "p" (scope "s:p") and one has no page (recorded as "-"), so both
  // kinds of store exist when the loop ends.
  std::vector<uint8_t> in = Frame(R"({"name":"set","userInfo":{"zodHandleId":"x","value":"v"},"page":"p"})");
  Append(in, Frame(R"({"name":"set","userInfo":{"zodHandleId":"x","value":"v"}})"));
  // Two header bytes with no more input, so the reader reports truncation.
  if (GetParam().cut) Append(in, {0x01, 0x00});
  ScriptedSource source(in, SIZE_MAX, 0, GetParam().end_errno);
  ScriptedSink sink;
  FrameReader reader(source);
  FrameWriter writer(sink);
  FakeSessions sessions;
  vantiro_platform::RecordingDiagnosticLog log;
  EXPECT_EQ(RunHostLoop(reader, writer, sessions, log), GetParam().status);
  // No ClosePage call appears. Both stores are released only by the single close-all, and
  // afterwards nothing is left.
  EXPECT_EQ(sessions.calls, (std::vector<std::string>{"dispatch s:p set", "dispatch - set", "close-all"}));
  EXPECT_TRUE(sessions.stores.empty());
}

TEST(HostLoopTest, VanishedReaderEndsTheLoopAndReleasesEverything) {
  std::vector<uint8_t> in;
  for (int i = 0; i < 3; ++i) Append(in, Frame(R"({"name":"start"})"));
  // The first framed reply is longer than 10 bytes, so its send fails. The loop stops before
  // dispatching the other two starts and still calls close-all.
  const LoopRun run = RunFrames(in, SIZE_MAX, 0, 10);  // room for less than one reply
  EXPECT_EQ(run.status, kExitIoError);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"dispatch - start", "close-all"}));
  EXPECT_EQ(run.logs, (std::vector<std::string>{"VantiroExtension: output closed or failed"}));
}

// The throwing message gets no reply, and its log line carries only the message name, never its
// dictionary. The next message is answered as usual.
TEST(HostLoopTest, DispatcherFailureIsLoggedByNameAndTheLoopGoesOn) {
  std::vector<uint8_t> in = Frame(R"({"name":"throw","userInfo":{"key":"SECRET"}})");
  Append(in, Frame(R"({"name":"start"})"));
  const LoopRun run = RunFrames(in);
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.replies, (std::vector<std::string>{R"({"name":"message","userInfo":{"key":"initQivs"}})"}));
  EXPECT_EQ(run.logs, (std::vector<std::string>{"VantiroExtension: message failed: throw"}));
}

// Values travel in the dictionaries and in broken frames; no log line may
// carry any of them.
TEST(HostLoopTest, LogsNeverCarryMessageContent) {
  // The six inputs each produce one log line: a list as page, trailing text, text that is not
  // JSON, a dispatcher throw, an unknown control, and a 70000-byte frame over the limit.
  std::vector<uint8_t> in;
  for (const char* body : {R"({"name":"start","userInfo":{"key":"SECRET"},"page":[1]})",
                           R"({"name":"set","userInfo":{"key":"SECRET"} SECRET)", R"(SECRET)",
                           R"({"name":"throw","userInfo":{"key":"SECRET","SECRET":1}})",
                           R"({"control":"SECRET","page":"SECRET"})"}) {
    Append(in, Frame(body));
  }
  Append(in, Header(70000));
  Append(in, std::vector<uint8_t>(70000, 'S'));
  const LoopRun run = RunFrames(in);
  EXPECT_EQ(run.logs.size(), 6u);
  for (const std::string& line : run.logs) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

// The "not json" line is skipped with a log line and no reply. The last line has no line end but
// is still answered.
TEST(HostLoopTest, LinesModeAnswersLineForLine) {
  ScriptedSource source(Bytes("{\"name\":\"start\",\"page\":\"t\"}\nnot json\n{\"name\":\"start\"}"));
  ScriptedSink sink;
  LineReader reader(source);
  LineWriter writer(sink);
  FakeSessions sessions;
  vantiro_platform::RecordingDiagnosticLog log;
  EXPECT_EQ(RunHostLoop(reader, writer, sessions, log), kExitOk);
  EXPECT_EQ(std::string(sink.written.begin(), sink.written.end()),
            "{\"name\":\"message\",\"userInfo\":{\"key\":\"initQivs\"},\"page\":\"t\"}\n"
            "{\"name\":\"message\",\"userInfo\":{\"key\":\"initQivs\"}}\n");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"VantiroExtension: skipped a message: not-json"}));
}

}  // namespace
}  // namespace vantiro_host
