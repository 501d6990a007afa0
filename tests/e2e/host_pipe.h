// The page's side of the host program's line protocol: starts the program
// with `--lines` on two pipes, writes one JSON envelope per line to its
// standard input and reads one per line from its standard output.
//
// The program's standard error shares the pipe of its standard output, so
// its diagnostic lines arrive in the order it wrote them, between the
// replies (each is written whole with one write(2), and the program answers
// one message at a time). A line starting with '{' is a reply; any other line
// is a log line, handed to the log sink before the replies written after it.
#ifndef TESTS_E2E_HOST_PIPE_H_
#define TESTS_E2E_HOST_PIPE_H_

#include <sys/types.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantiro_e2e {

class HostPipe {
 public:
  HostPipe() = default;
  HostPipe(const HostPipe&) = delete;
  HostPipe& operator=(const HostPipe&) = delete;
  // Closes the pipes and reaps the program if Finish() was not called.
  ~HostPipe();

  // Starts `program --lines`. False (with the reason in `error`) when the
  // pipes or the process could not be made.
  [[nodiscard]] bool Start(const std::string& program, std::string* error);

  // Writes `envelope` as one line. False when the program no longer reads.
  [[nodiscard]] bool Send(const nlohmann::json& envelope);
  // Writes `line` as it is (for input that is not a valid envelope).
  [[nodiscard]] bool SendRaw(const std::string& line);

  // Where log lines go, one call per line without its line end, as they
  // arrive. By default they are kept for TakeLogLines().
  void SetLogSink(std::function<void(const std::string& line)> sink) { log_sink_ = std::move(sink); }
  // The log lines kept since the last call (default sink only).
  std::vector<std::string> TakeLogLines();

  // The next reply the program writes, parsed, after handing the log lines
  // before it to the log sink; none at end of output, on a reply that is not
  // JSON, or when nothing arrives within `timeout_ms`.
  std::optional<nlohmann::json> Receive(int timeout_ms, std::string* error);

  // Closes the program's input (its end of session) and waits for it to
  // exit. The exit status, or -1 when it was ended by a signal.
  int Finish();
  // The running program's process id, -1 when none runs.
  pid_t pid() const { return pid_; }
  // What the program wrote after the last reply Receive() returned, except
  // whole log lines (those go to the log sink).
  const std::string& TrailingOutput() const { return pending_; }

 private:
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  // Hands every whole log line at the front of pending_ to the log sink.
  void TakeLeadingLogLines();

  std::string pending_;  // bytes read past the last complete line
  std::function<void(const std::string&)> log_sink_;
  std::vector<std::string> log_lines_;
};

}  // namespace vantiro_e2e

#endif  // TESTS_E2E_HOST_PIPE_H_
