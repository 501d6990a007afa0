// The host program's start: command line, process hardening, the split of
// standard output, and the message loop.
#ifndef EXTENSION_HOST_HOST_MAIN_H_
#define EXTENSION_HOST_HOST_MAIN_H_

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "extension/host/PageSessions.h"
#include "platform/DiagnosticLog.h"

namespace vantiro_host {

struct HostOptions {
  bool help = false;
  bool lines = false;
  // The first argument that is neither ours nor one a browser passes.
  std::optional<std::string> bad_argument;
};

// Reads the arguments after the program name. Browsers start a host with
// arguments of their own (Chromium: the caller's origin
// "chrome-extension://<id>/"; Firefox: the manifest's path and the
// extension's id; Chromium on some systems "--parent-window=<n>"): those are
// accepted and ignored. Any other argument starting with '-' is refused.
HostOptions ParseHostArguments(std::span<const char* const> args);

// What --help prints.
std::string_view HostUsageText();

// Makes the process non-dumpable (no ptrace attach by other processes of the
// user, no /proc/<pid>/mem), forbids core files, and ignores SIGPIPE so a
// vanished reader shows as a failed write. False when one of them failed.
[[nodiscard]] bool HardenProcess();

// The descriptors the loop uses.
struct MessageFds {
  int in = -1;
  int out = -1;
};

// Takes standard input and output for messages only: keeps private
// duplicates of fd 0 and fd 1 (close-on-exec) and points fd 0 at /dev/null
// and fd 1 at standard error, so a stray print or read from any layer can
// neither corrupt nor consume a message. None when a descriptor could not be
// set up.
std::optional<MessageFds> TakeMessageStreams();

// Makes the dispatcher's scopes; called after the streams are taken, so
// whatever it prints lands on standard error.
using SessionsFactory = std::function<std::unique_ptr<PageSessions>(vantiro_platform::DiagnosticLog& log)>;

// The whole program: returns the exit status.
int HostMain(int argc, const char* const* argv, const SessionsFactory& make_sessions);

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_HOST_MAIN_H_
