// A pasted password must not stay readable on the host's stack once the
// messages that carried it are answered. The host program runs here in a
// child process, through the same entry (HostMain), the same dispatcher, the
// same wiping heap (WipeOnFree.cc) and the same link options as the built
// program. The child's first message is an "insert" whose key is a whole
// pasted value (echoed in the reply), then "clear" and one more message; once
// the host waits for the next message, a second thread of the child reads the
// process's [stack] mapping through /proc/self/mem and looks for any 8 bytes
// of the value.
//
// The host makes itself non-dumpable, after which /proc/self files belong to
// root: the child opens them before it starts the host.
//
// Under AddressSanitizer, write(2) goes through the sanitizer's interceptor
// and locals through its fake stacks, so the lazy-binding case shows in the
// plain builds only; the test still runs there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "extension/SafariExtensionViewController.h"
#include "extension/host/DispatcherSessions.h"
#include "extension/host/HostMain.h"
#include "tests/extension/host/ScriptedStreams.h"

namespace vantiro_host {
namespace {

// 96 characters, within the field's default maximum of 100 bytes, so the
// host takes the paste and echoes it in its reply.
constexpr std::string_view kPasted =
    "Vq8ZtR3mXk1LpW7nBy5HcJ2dFs9GaQ4eKu6TxN0oYiPl8MwE3rSv7UbDz1CjAh5fIg2OkLq9WnRt4Xy6ZmPs0BvHe3JdKaGu";
// How many bytes of the value make a find. No 8 bytes of it occur on a stack
// by chance.
constexpr size_t kWindow = 8;
// A text the child keeps in its own frame, above the host's: the scan must
// find it, or it proves nothing.
constexpr std::string_view kCanary = "stack-scan-canary:7f3a91c2e5d84b60";

constexpr int kNumReplies = 3;
constexpr int kTimeoutMs = 30000;

std::vector<uint8_t> Messages() {
  using vantiro_host_test::Frame;
  std::vector<uint8_t> in = Frame(R"({"name":"insert","userInfo":{"zodHandleId":"pw","key":")" +
                                  std::string(kPasted) + R"("},"page":"t"})");
  vantiro_host_test::Append(in, Frame(R"({"name":"call","userInfo":{"detail":"pw##clear##"},"page":"t"})"));
  vantiro_host_test::Append(in,
                            Frame(R"({"name":"call","userInfo":{"detail":"pw##getVersion##"},"page":"t"})"));
  return in;
}

struct ProcFiles {
  int mem = -1;
  int maps = -1;
  int syscall = -1;  // the main thread's
};

// The whole of a /proc file from its start.
std::string ReadProcFile(int fd) {
  std::string text;
  char buffer[4096];
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Reads `num_frames` whole frames from `fd`; false when the output ends first.
bool ReadFrames(int fd, int num_frames) {
  FdSource source(fd);
  for (int i = 0; i < num_frames; ++i) {
    uint32_t len = 0;
    if (ReadFull(source, {reinterpret_cast<uint8_t*>(&len), sizeof len}).status !=
        ReadFullResult::Status::kFull) {
      return false;
    }
    std::vector<uint8_t> body(len);
    if (ReadFull(source, body).status != ReadFullResult::Status::kFull) return false;
  }
  return true;
}

// Waits until the main thread sleeps in read(2): its syscall file starts
// with the call's number.
bool WaitForMainThreadReading(int syscall_fd) {
  const std::string reading = std::to_string(SYS_read) + " ";
  for (int i = 0; i < kTimeoutMs; ++i) {
    if (ReadProcFile(syscall_fd).starts_with(reading)) return true;
    ::usleep(1000);
  }
  return false;
}

// The [stack] mapping's bounds, from /proc/self/maps.
std::optional<std::pair<uintptr_t, uintptr_t>> StackRange(int maps_fd) {
  const std::string maps = ReadProcFile(maps_fd);
  const size_t at = maps.find("[stack]");
  if (at == std::string::npos) return std::nullopt;
  const size_t line = maps.rfind('\n', at);
  unsigned long low = 0, high = 0;
  if (std::sscanf(maps.c_str() + (line == std::string::npos ? 0 : line + 1), "%lx-%lx", &low, &high) != 2) {
    return std::nullopt;
  }
  return std::pair<uintptr_t, uintptr_t>(low, high);
}

// What the scan found, as one line for the parent.
std::string Scan(const ProcFiles& files) {
  const auto range = StackRange(files.maps);
  if (!range) return "no stack mapping";
  std::vector<uint8_t> stack(range->second - range->first);
  const ssize_t n = ::pread(files.mem, stack.data(), stack.size(), static_cast<off_t>(range->first));
  if (n != static_cast<ssize_t>(stack.size())) return "stack not readable";
  const std::string_view bytes(reinterpret_cast<const char*>(stack.data()), stack.size());
  const bool canary = bytes.find(kCanary) != std::string_view::npos;
  int num_found = 0;
  std::string where;
  for (size_t i = 0; i + kWindow <= kPasted.size(); ++i) {
    const size_t at = bytes.find(kPasted.substr(i, kWindow));
    if (at != std::string_view::npos) {
      ++num_found;
      // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict)
      // on a literal + std::string.
      if (where.size() < 200) {
        where.append(" ").append(std::to_string(i)).append("@top-").append(std::to_string(stack.size() - at));
      }
    }
  }
  std::string report = "canary ";
  report.append(canary ? "found" : "missing").append(", ").append(std::to_string(num_found));
  return report.append(" pieces of the value").append(where);
}

// The child: sets up the streams and the scanner, then runs the host. Never
// returns; the scanner ends the process. Not instrumented by
// AddressSanitizer, which would keep the canary in a heap "fake stack".
[[noreturn]] __attribute__((no_sanitize("address"))) void RunHostAndScan(int result_fd) {
  volatile char canary[kCanary.size()];
  for (size_t i = 0; i < kCanary.size(); ++i) canary[i] = kCanary[i];

  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) ::_exit(3);
  const std::vector<uint8_t> messages = Messages();
  // The write end stays open: after these the host waits for more. Written
  // with writev, so the host's own first write(2) is its first in the
  // process, as in the program.
  iovec whole{const_cast<uint8_t*>(messages.data()), messages.size()};
  if (::writev(in[1], &whole, 1) != static_cast<ssize_t>(messages.size())) ::_exit(3);
  if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(3);
  ::close(in[0]);
  ::close(out[1]);

  ProcFiles files;
  files.mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  files.maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  files.syscall =
      ::open(("/proc/self/task/" + std::to_string(::getpid()) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
  if (files.mem < 0 || files.maps < 0 || files.syscall < 0) ::_exit(3);

  std::thread scanner([files, result_fd, reply_fd = out[0]] {
    std::string result;
    if (!ReadFrames(reply_fd, kNumReplies)) {
      result = "the host did not answer";
    } else if (!WaitForMainThreadReading(files.syscall)) {
      result = "the host did not go back to reading";
    } else {
      result = Scan(files);
    }
    (void)!::write(result_fd, result.data(), result.size());
    ::_exit(0);
  });
  scanner.detach();

  const char* const argv[] = {"VantiroExtension", nullptr};
  (void)HostMain(1, argv, [](vantiro_platform::DiagnosticLog&) {
    return std::make_unique<DispatcherSessions>(
        vantiro_extension::SafariExtensionViewController::sharedController());
  });
  (void)canary[0];
  ::pause();
  ::_exit(4);
}

TEST(HostStackTest, PastedValueIsGoneFromTheStackAfterTheReply) {
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(result[0]);
    RunHostAndScan(result[1]);
  }
  ::close(result[1]);
  std::string report;
  pollfd pfd{result[0], POLLIN, 0};
  while (::poll(&pfd, 1, kTimeoutMs) > 0) {
    char buffer[512];
    const ssize_t n = ::read(result[0], buffer, sizeof buffer);
    if (n <= 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  ::close(result[0]);
  ::kill(pid, SIGKILL);
  (void)::waitpid(pid, nullptr, 0);
  EXPECT_EQ(report, "canary found, 0 pieces of the value");
}

}  // namespace
}  // namespace vantiro_host
