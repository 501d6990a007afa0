/*
 * Runs the host program as a child process, with its standard input on one pipe and its standard
 * output and standard error merged on a second pipe. Start makes the pipes and spawns the child.
 * Send and SendRaw each write one newline-terminated line. Receive polls and reads into pending_,
 * hands leading lines that do not start with '{' on as log lines, then parses the first '{' line
 * as JSON. Finish closes the input, drains the remaining output into pending_ and reaps the child;
 * the destructor calls Finish when a child still runs.
 */
#include "tests/e2e/host_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "extension/host/ByteStream.h"

extern char** environ;

namespace vantiro_e2e {
namespace {

// Sets fd to -1 after closing it, so Finish and the destructor can both call this without closing
// the same number twice.
void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

HostPipe::~HostPipe() {
  if (pid_ > 0) {
    (void)Finish();
  }
  CloseFd(to_host_);
  CloseFd(from_host_);
}

bool HostPipe::Start(const std::string& program, std::string* error) {
  int in_pipe[2];   // driver -> host standard input
  int out_pipe[2];  // host standard output -> driver
  // Both pipes are close-on-exec, so the child keeps only the ends duplicated onto descriptors 0,
  // 1 and 2, and the driver's own ends do not leak into it.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    // Only the first pipe exists at this point, so only its two ends are closed before reporting.
    close(in_pipe[0]);
    close(in_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the new descriptors 0 and 1 only.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  // Standard error goes to the output pipe as well, which is what lets Receive see log lines
  // interleaved with replies.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDERR_FILENO);

  std::string lines_flag = "--lines";
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), lines_flag.data(), nullptr};
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends whether or not the spawn worked; if it kept the write end
  // of the output pipe, reads would never see end of output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_host_ = in_pipe[1];
  from_host_ = out_pipe[0];
  // posix_spawn returns the error number rather than setting errno, hence strerror(rc).
  if (rc != 0) {
    pid_ = -1;
    *error = "cannot start " + program + ": " + std::strerror(rc);
    CloseFd(to_host_);
    CloseFd(from_host_);
    return false;
  }
  // A host that dies mid-session shows as a failed write, not a dead driver.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool HostPipe::Send(const nlohmann::json& envelope) { return SendRaw(envelope.dump()); }

bool HostPipe::SendRaw(const std::string& line) {
  if (to_host_ < 0) return false;
  const std::string text = line + "\n";
  vantiro_host::FdSink sink(to_host_);
  return vantiro_host::WriteAll(sink, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::vector<std::string> HostPipe::TakeLogLines() {
  std::vector<std::string> lines;
  lines.swap(log_lines_);
  return lines;
}

void HostPipe::TakeLeadingLogLines() {
  for (;;) {
    const size_t eol = pending_.find('\n');
    // Stops at the first incomplete line or at a line starting with '{', because a reply must stay
    // in pending_ for Receive to parse.
    if (eol == std::string::npos || pending_.starts_with('{')) {
      return;
    }
    std::string line = pending_.substr(0, eol);
    pending_.erase(0, eol + 1);
    if (log_sink_) {
      log_sink_(line);
    } else {
      log_lines_.push_back(std::move(line));
    }
  }
}

std::optional<nlohmann::json> HostPipe::Receive(int timeout_ms, std::string* error) {
  for (;;) {
    TakeLeadingLogLines();
    const size_t eol = pending_.find('\n');
    if (eol != std::string::npos) {
      const std::string line = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      // The line is already removed from pending_, so after a malformed reply is reported the next
      // call moves on to the following line.
      nlohmann::json parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (parsed.is_discarded()) {
        *error = "reply is not JSON: " + line;
        return std::nullopt;
      }
      return parsed;
    }
    if (from_host_ < 0) {
      *error = "host output closed";
      return std::nullopt;
    }
    pollfd pfd{from_host_, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeout_ms);
    // A signal that interrupts poll or read is retried rather than being taken as a timeout or as
    // end of output.
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // The timeout covers each wait separately, so a reply that arrives in several chunks can take
    // longer than timeout_ms in total.
    if (ready == 0) {
      *error = "no reply within " + std::to_string(timeout_ms) + " ms";
      return std::nullopt;
    }
    char buffer[4096];
    const ssize_t n = read(from_host_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero bytes means end of output; closing the descriptor makes later calls fail at once with
    // "host output closed".
    if (n <= 0) {
      *error = "host output ended";
      CloseFd(from_host_);
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

int HostPipe::Finish() {
  CloseFd(to_host_);
  // With no child started there is nothing to wait for; the input has still been closed above.
  if (pid_ <= 0) {
    return -1;
  }
  // Whatever the program still writes is kept for TrailingOutput(); reading
  // it to the end also keeps a full pipe from blocking its exit.
  while (from_host_ >= 0) {
    char buffer[4096];
    const ssize_t n = read(from_host_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      CloseFd(from_host_);
      break;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  // Log lines written after the last reply are handed on here; whatever remains, such as an unread
  // reply or an unterminated line, stays in pending_ for TrailingOutput.
  TakeLeadingLogLines();
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  CloseFd(from_host_);
  // Only a normal exit yields its status; a failed waitpid and a death by signal both give -1.
  if (r < 0 || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace vantiro_e2e
