// The host program as a process: its command line, its hardening, and that
// standard output carries messages only. Each run happens in a child
// process with its own standard streams.
#include "extension/host/HostMain.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "extension/host/HostLoop.h"
#include "tests/extension/host/FakeSessions.h"
#include "tests/extension/host/ScriptedStreams.h"

namespace vantiro_host {
namespace {

using vantiro_host_test::Append;
using vantiro_host_test::FakeSessions;
using vantiro_host_test::Frame;
using vantiro_host_test::SplitFrames;

// Holds everything the child wrote to standard output and standard error, plus its exit status.
struct ChildRun {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Stops at the first failed or zero-length write, so bytes after an EPIPE are silently dropped.
// EINTR is not retried.
void WriteAllTo(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads until end of file or the first error, and returns whatever arrived up to then.
std::string ReadAllFrom(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

// Runs HostMain with `args` in a child whose standard input holds `input`.
ChildRun RunHost(std::vector<const char*> args, const std::vector<uint8_t>& input) {
  int in[2], out[2], err[2];
  // If any pipe cannot be made, the run returns a default ChildRun, whose status of -1 fails every
  // status check.
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child must close its copies of the pipe ends. Otherwise its own open write end of the
    // input pipe would keep it from ever seeing end of input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    // HostMain receives a full argv, with a program name first, unlike ParseHostArguments.
    args.insert(args.begin(), "VantiroExtension");
    const int status =
        HostMain(static_cast<int>(args.size()), args.data(),
                 [](vantiro_platform::DiagnosticLog&) { return std::make_unique<FakeSessions>(); });
    // _exit skips stdio flushing, so buffered output from HostMain or the scripted dispatcher
    // would be lost without this flush.
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Input, output and diagnostics are all small: well under a pipe's buffer.
  // A child that exits without reading (--help) makes the write fail with
  // EPIPE rather than end this test program.
  std::signal(SIGPIPE, SIG_IGN);
  // All input is written before the child's output is read. Closing the write end afterwards gives
  // the child its end of input.
  WriteAllTo(in[1], input);
  ::close(in[1]);
  ChildRun run;
  run.out = ReadAllFrom(out[0]);
  run.err = ReadAllFrom(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // A child killed by a signal leaves status at -1.
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  return run;
}

// Splits standard output into frames and fails the test if any bytes remain that are not a whole
// frame.
std::vector<std::string> Frames(const std::string& out) {
  bool whole = false;
  std::vector<std::string> frames = SplitFrames(std::vector<uint8_t>(out.begin(), out.end()), whole);
  EXPECT_TRUE(whole) << "standard output holds something that is not a frame";
  return frames;
}

// The print message writes through printf, std::cout and a raw write to descriptor 1. HostMain
// must send all three to standard error while frames still reach the real standard output, both
// with and without a page.
TEST(HostMainTest, StrayPrintsFromLayersNeverReachStandardOutput) {
  std::vector<uint8_t> in = Frame(R"({"name":"print"})");
  Append(in, Frame(R"({"name":"start","page":"p"})"));
  Append(in, Frame(R"({"name":"print","page":"p"})"));
  const ChildRun run = RunHost({}, in);
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(Frames(run.out),
            (std::vector<std::string>{R"({"name":"message","userInfo":{"key":"initQivs"},"page":"p"})"}));
  for (const char* stray : {"stray printf", "stray cout", "stray write"}) {
    EXPECT_NE(run.err.find(stray), std::string::npos) << stray << " did not reach standard error";
    EXPECT_EQ(run.out.find(stray), std::string::npos) << stray << " reached standard output";
  }
}

// The probe runs inside the dispatcher after HostMain's setup. Not dumpable reads as 0, a core
// limit of 0 means no core file, and SIGPIPE must be ignored.
TEST(HostMainTest, ProcessIsNotDumpableWritesNoCoreAndIgnoresSigpipe) {
  const ChildRun run =
      RunHost({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, Frame(R"({"name":"probe"})"));
  EXPECT_EQ(run.status, kExitOk);
  const std::vector<std::string> frames = Frames(run.out);
  ASSERT_EQ(frames.size(), 1u);
  const nlohmann::json info = nlohmann::json::parse(frames[0])["userInfo"];
  EXPECT_EQ(info["dumpable"], 0);
  EXPECT_EQ(info["core"], 0);
  EXPECT_EQ(info["sigpipe_ignored"], true);
}

// In line mode a numeric page is echoed as the number 7, and the reply ends with a single line
// end.
TEST(HostMainTest, LinesOptionSpeaksOneEnvelopePerLine) {
  const std::string in = "{\"name\":\"start\",\"page\":7}\n";
  const ChildRun run = RunHost({"--lines"}, std::vector<uint8_t>(in.begin(), in.end()));
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.out, "{\"name\":\"message\",\"userInfo\":{\"key\":\"initQivs\"},\"page\":7}\n");
}

// Standard output must be exactly the usage text, so the start frame on standard input gets no
// reply.
TEST(HostMainTest, HelpGoesToStandardOutputAndReadsNoInput) {
  const ChildRun run = RunHost({"--help"}, Frame(R"({"name":"start"})"));
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.out, std::string(HostUsageText()));
}

// An unknown option writes nothing to standard output. Standard error must name the offending
// argument, and the exit status is kExitUsage.
TEST(HostMainTest, UnknownOptionIsAUsageError) {
  const ChildRun run = RunHost({"--frames"}, {});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("--frames"), std::string::npos);
}

struct ArgumentsCase {
  std::vector<const char*> args;
  bool help;
  bool lines;
  // Holds the first argument ParseHostArguments refuses.
  const char* bad;  // null: none
};

class HostArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

// The cases show that non-option positional arguments pass, and so does "--parent-window=0". A
// dash-led id after a manifest path is also accepted. "-h" sets help, and "--lines --help" sets
// both. "--line" is not taken as a prefix of "--lines" and is reported ahead of the later "-x". A
// lone "-" is refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HostArgumentsTest,
    testing::Values(
        ArgumentsCase{{}, false, false, nullptr},
        // What Chromium-family browsers pass.
        ArgumentsCase{{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, false, false, nullptr},
        ArgumentsCase{{"chrome-extension://x/", "--parent-window=0"}, false, false, nullptr},
        // What Firefox passes: the manifest's path and the extension's id.
        ArgumentsCase{
            {"/home/u/.mozilla/native-messaging-hosts/com.vantiro.extension.json", "vantiro@example.com"},
            false,
            false,
            nullptr},
        // A Firefox id may start with a dash.
        ArgumentsCase{
            {"/home/u/.mozilla/native-messaging-hosts/com.vantiro.extension.json", "-vantiro@example.com"},
            false,
            false,
            nullptr},
        ArgumentsCase{{"--lines"}, false, true, nullptr}, ArgumentsCase{{"-h"}, true, false, nullptr},
        ArgumentsCase{{"--lines", "--help"}, true, true, nullptr},
        ArgumentsCase{{"--line", "-x"}, false, false, "--line"}, ArgumentsCase{{"-"}, false, false, "-"}));

TEST_P(HostArgumentsTest, AreReadAsBrowsersAndPeoplePassThem) {
  // ParseHostArguments receives only the arguments, with no program name in front.
  const HostOptions options = ParseHostArguments(GetParam().args);
  EXPECT_EQ(options.help, GetParam().help);
  EXPECT_EQ(options.lines, GetParam().lines);
  if (GetParam().bad == nullptr) {
    EXPECT_FALSE(options.bad_argument.has_value());
  } else {
    EXPECT_EQ(options.bad_argument, std::string(GetParam().bad));
  }
}

}  // namespace
}  // namespace vantiro_host
