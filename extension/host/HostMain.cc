/*
 * Starts the host: reads the command line, then either prints usage or hardens the process, moves
 * the message streams onto private descriptors, and runs the message loop over them in the chosen
 * wire format. The order matters: arguments are handled while fd 1 is still the real standard
 * output, hardening comes before any message is read, and the dispatcher is made only after fd 1
 * points at standard error. At the end the dispatcher is destroyed and both private descriptors
 * are closed before the status is returned.
 */
#include "extension/host/HostMain.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "extension/host/ByteStream.h"
#include "extension/host/Framing.h"
#include "extension/host/HostLoop.h"

namespace vantiro_host {
namespace {

// Printed to standard output for --help, and to standard error after an unknown option.
constexpr std::string_view kUsage =
    "Usage: VantiroExtension [--lines]\n"
    "\n"
    "The native-messaging host of the Vantiro browser extension. The browser\n"
    "starts it; it carries page messages between the extension and the\n"
    "protected-field dispatcher.\n"
    "\n"
    "Messages (default): each message on standard input and output is a\n"
    "4-byte length in the machine's native byte order followed by that many\n"
    "bytes of UTF-8 JSON. Incoming messages over 65536 bytes are skipped whole;\n"
    "messages of length zero and invalid JSON are skipped. Diagnostics go to\n"
    "standard error and never contain message content.\n"
    "\n"
    "  in:   {\"name\": NAME, \"userInfo\": {...}, \"page\": TOKEN}\n"
    "  out:  {\"name\": \"message\", \"userInfo\": {...}, \"page\": TOKEN}\n"
    "\n"
    "\"page\" is optional: a text or an integer chosen by the extension for\n"
    "each page, echoed in the reply. Fields are kept per page token, so a\n"
    "page never reaches another page's fields; messages without a token\n"
    "share one set of fields. The extension (never a page) releases a page's\n"
    "fields with {\"control\": \"pageClosed\", \"page\": TOKEN}. A message\n"
    "gets zero or one reply.\n"
    "\n"
    "At end of input every field is released and the program exits with\n"
    "status 0; 1 means reading or writing failed, 2 a bad command line.\n"
    "\n"
    "Options:\n"
    "  --lines   one JSON envelope per line in and out, for people and scripts\n"
    "  --help    print this text and exit\n"
    "\n"
    "Arguments that browsers pass to a host (an extension origin, a manifest\n"
    "path, an extension id) are accepted and ignored.\n";

// A dash-led argument a browser may pass: Chromium's parent window, or a
// Firefox extension id, which may itself start with '-' but always holds an
// '@' (or is a braced GUID, which does not start with '-').
bool IsBrowserOption(std::string_view arg) {
  // Any dash-led argument that holds an '@' anywhere is accepted, so "-x@y" passes while "-x" is
  // refused.
  return arg.starts_with("--parent-window=") || arg.find('@') != std::string_view::npos;
}

// Duplicates `fd` above the standard descriptors, close-on-exec.
int PrivateDuplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// dup2 is retried only while it fails with EINTR; any other result is returned as it is.
int DuplicateOnto(int from, int to) {
  for (;;) {
    const int r = ::dup2(from, to);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

HostOptions ParseHostArguments(std::span<const char* const> args) {
  HostOptions options;
  for (const char* raw : args) {
    // A null entry reads as an empty argument, which matches no option and is ignored.
    const std::string_view arg = raw == nullptr ? std::string_view() : std::string_view(raw);
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--lines") {
      options.lines = true;
    } else if (arg.starts_with("-") && !IsBrowserOption(arg) && !options.bad_argument.has_value()) {
      options.bad_argument = std::string(arg);
    }
  }
  return options;
}

std::string_view HostUsageText() { return kUsage; }

bool HardenProcess() {
  // Each step runs even when an earlier one failed, and the result is false if any of the three
  // failed.
  bool ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  const struct rlimit no_core = {0, 0};
  ok = (::setrlimit(RLIMIT_CORE, &no_core) == 0) && ok;
  ok = (std::signal(SIGPIPE, SIG_IGN) != SIG_ERR) && ok;
  return ok;
}

std::optional<MessageFds> TakeMessageStreams() {
  // Whatever stdio holds for fd 1 belongs to the old standard output.
  std::fflush(stdout);
  MessageFds fds;
  // The duplicates are made before fd 0 and fd 1 are replaced, so they still refer to the streams
  // the browser connected.
  fds.in = PrivateDuplicate(STDIN_FILENO);
  fds.out = PrivateDuplicate(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Because of short-circuit order, the redirects run only once both duplicates and /dev/null are
  // open, and fd 1 is redirected only after fd 0 succeeded.
  const bool ok = fds.in >= 0 && fds.out >= 0 && null_fd >= 0 && DuplicateOnto(null_fd, STDIN_FILENO) >= 0 &&
                  DuplicateOnto(STDERR_FILENO, STDOUT_FILENO) >= 0;
  // /dev/null is no longer needed on its own descriptor once it has been duplicated onto fd 0.
  if (null_fd >= 0) ::close(null_fd);
  if (!ok) {
    if (fds.in >= 0) ::close(fds.in);
    if (fds.out >= 0) ::close(fds.out);
    return std::nullopt;
  }
  return fds;
}

int HostMain(int argc, const char* const* argv, const SessionsFactory& make_sessions) {
  // Skips the program name; when argc is 0 the span is empty.
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          argc > 0 ? static_cast<size_t>(argc - 1) : 0);
  const HostOptions options = ParseHostArguments(args);
  // --help takes precedence over an unknown option because it is checked first.
  if (options.help) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    std::fflush(stdout);
    return kExitOk;
  }
  if (options.bad_argument.has_value()) {
    std::fprintf(stderr, "VantiroExtension: unknown option \"%s\"\n\n", options.bad_argument->c_str());
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return kExitUsage;
  }

  vantiro_platform::StderrDiagnosticLog log;
  // Hardening happens before the streams are taken, so a refusal here leaves fd 0 and fd 1
  // unchanged.
  if (!HardenProcess()) {
    log.Write("VantiroExtension: cannot protect the process memory; not starting");
    return kExitIoError;
  }
  const std::optional<MessageFds> fds = TakeMessageStreams();
  if (!fds.has_value()) {
    log.Write("VantiroExtension: cannot set up the message streams");
    return kExitIoError;
  }

  std::unique_ptr<PageSessions> sessions = make_sessions(log);
  FdSource source(fds->in);
  FdSink sink(fds->out);
  int status;
  if (options.lines) {
    LineReader reader(source);
    LineWriter writer(sink);
    status = RunHostLoop(reader, writer, *sessions, log);
  } else {
    FrameReader reader(source);
    FrameWriter writer(sink);
    status = RunHostLoop(reader, writer, *sessions, log);
  }
  // The dispatcher is destroyed before the descriptors are closed; RunHostLoop has already
  // released every page's fields.
  sessions.reset();
  ::close(fds->in);
  ::close(fds->out);
  return status;
}

}  // namespace vantiro_host
