#include "extension/host/HostLoop.h"

#include <string.h>

#include <cstddef>
#include <exception>
#include <utility>

#include "extension/host/Envelope.h"

namespace vantiro_host {
namespace {

using vantiro_platform::DiagnosticLog;
using vantiro_platform::LogName;

LogName ProblemName(EnvelopeProblem problem) {
  switch (problem) {
    case EnvelopeProblem::kNotJson:
      return "not-json";
    case EnvelopeProblem::kTooDeep:
      return "nested-too-deep";
    case EnvelopeProblem::kNotObject:
      return "not-an-object";
    case EnvelopeProblem::kBadName:
      return "no-name-text";
    case EnvelopeProblem::kBadUserInfo:
      return "userInfo-not-a-dictionary";
    case EnvelopeProblem::kBadPage:
      return "page-not-text-or-integer";
    case EnvelopeProblem::kUnknownControl:
      return "unknown-control";
    case EnvelopeProblem::kControlWithoutPage:
      return "control-without-page";
    case EnvelopeProblem::kControlAndName:
      return "control-and-name";
  }
  return "unknown";
}

// Bytes of stack cleared below the loop's frame after each message: several
// times what handling one message uses (about 7 KiB to parse, dispatch and
// answer a keystroke).
constexpr size_t kStackWipeLen = 64 * 1024;

// Clears kStackWipeLen bytes of stack below the caller's frame, where the
// message was parsed and its reply composed and written: frames that held a
// typed or pasted value (a string's inline buffer, registers saved by a
// callee) would otherwise keep it until something deeper overwrote them.
// A frame of its own (noinline), and not instrumented by AddressSanitizer,
// which would move the array onto a heap "fake stack".
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void WipeStackBelow() {
  unsigned char below[kStackWipeLen];
  explicit_bzero(below, sizeof below);
}

enum class Step { kGoOn, kStop };

// Handles one envelope. kStop when the reply could not be written.
Step Handle(Envelope& env, MessageWriter& out, PageSessions& sessions, DiagnosticLog& log) {
  if (env.kind == Envelope::Kind::kPageClosed) {
    sessions.ClosePage(*env.scope);
    return Step::kGoOn;
  }
  std::optional<nlohmann::json> reply;
  try {
    reply = sessions.Dispatch(env.scope, env.name, env.userInfo);
  } catch (const std::exception&) {
    // The dispatcher does not throw by contract; memory exhaustion can.
    log.WriteMessageLine("VantiroExtension: message failed:", env.name);
  }
  WipeTexts(env.userInfo);
  if (!reply.has_value()) return Step::kGoOn;

  std::optional<smx::SecretBuffer> encoded = EncodeReply(*reply, env.page);
  WipeTexts(*reply);
  if (!encoded.has_value()) {
    log.WriteMessageLine("VantiroExtension: reply not encodable:", env.name);
    return Step::kGoOn;
  }
  if (!out.Send(encoded->span())) {
    log.Write("VantiroExtension: output closed or failed");
    return Step::kStop;
  }
  return Step::kGoOn;
}

int Loop(MessageReader& in, MessageWriter& out, PageSessions& sessions, DiagnosticLog& log) {
  for (;;) {
    InMessage m = in.Next();
    switch (m.kind) {
      case InMessage::Kind::kEnd:
        return kExitOk;
      case InMessage::Kind::kTruncated:
        log.Write("VantiroExtension: input ended inside a message");
        return kExitOk;
      case InMessage::Kind::kError:
        log.Write("VantiroExtension: input read failed");
        return kExitIoError;
      case InMessage::Kind::kEmpty:
        log.Write("VantiroExtension: skipped a message:", {"empty"});
        continue;
      case InMessage::Kind::kTooLarge:
        log.Write("VantiroExtension: skipped a message:", {"too-large"});
        continue;
      case InMessage::Kind::kMessage:
        break;
    }
    EnvelopeParse parsed = ParseEnvelope(m.body.span());
    m.body.Clear();
    if (!parsed.envelope.has_value()) {
      WipeStackBelow();
      log.Write("VantiroExtension: skipped a message:", {ProblemName(parsed.problem)});
      continue;
    }
    const Step step = Handle(*parsed.envelope, out, sessions, log);
    WipeStackBelow();
    if (step == Step::kStop) return kExitIoError;
  }
}

}  // namespace

int RunHostLoop(MessageReader& in, MessageWriter& out, PageSessions& sessions, DiagnosticLog& log) {
  int status = kExitIoError;
  try {
    status = Loop(in, out, sessions, log);
  } catch (const std::exception&) {
    log.Write("VantiroExtension: stopped on an internal failure");
  }
  sessions.CloseAll();
  return status;
}

}  // namespace vantiro_host
