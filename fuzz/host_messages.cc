// The host's message loop over the real dispatcher and secure input core, fed
// what a browser and its pages could send. The first input byte chooses the
// wire format (even: one JSON envelope per line; odd: native-messaging frames
// of a 4-byte native-order length and the JSON); the rest is the stream.
// Whatever arrives:
// - the loop ends with status 0 when the input ends;
// - every reply is one whole JSON object {"name": "message", "userInfo":
//   {...}}, with "page" only as the envelope's third member;
// - at the end every field is released and no core handle is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ZODKit/Src/ZODHandleRegistry.h"
#include "extension/SafariExtensionViewController.h"
#include "extension/host/DispatcherSessions.h"
#include "extension/host/Framing.h"
#include "extension/host/HostLoop.h"
#include "platform/InputPattern.h"
#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"
#include "tests/extension/host/ScriptedStreams.h"

namespace {

// Enough for a session of a few dozen messages.
constexpr size_t kMaxInput = 16 * 1024;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckReply(std::string_view text) {
  const nlohmann::json reply = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  Check(reply.is_object());
  Check(reply.value("name", "") == "message");
  Check(reply.contains("userInfo") && reply["userInfo"].is_object());
  Check(reply.size() == 2 || (reply.size() == 3 && reply.contains("page")));
}

void CheckLines(std::string_view out) {
  while (!out.empty()) {
    const size_t end = out.find('\n');
    Check(end != std::string_view::npos);
    CheckReply(out.substr(0, end));
    out.remove_prefix(end + 1);
  }
}

void CheckFrames(const std::vector<uint8_t>& out) {
  bool whole = false;
  for (const std::string& body : vantiro_host_test::SplitFrames(out, whole)) {
    Check(!body.empty());
    CheckReply(body);
  }
  Check(whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const bool frames = (data[0] & 1) != 0;

  vantiro_platform::RecordingSecureInput secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  vantiro_platform::IcuInputPatternEngine patterns;
  vantiro_extension::SafariExtensionViewController unscoped(vantiro_extension::ExtensionLayers{
      secure_input, log, patterns, [] { return std::string("02:00:5e:10:00:01"); }, nullptr});
  vantiro_host::DispatcherSessions sessions(unscoped);

  vantiro_host_test::ScriptedSource source(std::vector<uint8_t>(data + 1, data + size));
  vantiro_host_test::ScriptedSink sink;
  int status;
  if (frames) {
    vantiro_host::FrameReader reader(source);
    vantiro_host::FrameWriter writer(sink);
    status = vantiro_host::RunHostLoop(reader, writer, sessions, log);
  } else {
    vantiro_host::LineReader reader(source);
    vantiro_host::LineWriter writer(sink);
    status = vantiro_host::RunHostLoop(reader, writer, sessions, log);
  }
  Check(status == vantiro_host::kExitOk);
  if (frames) {
    CheckFrames(sink.written);
  } else {
    CheckLines(std::string_view(reinterpret_cast<const char*>(sink.written.data()), sink.written.size()));
  }
  Check(unscoped.numFields() == 0);
  Check(GetZODHandleCounter() == 0);
  return 0;
}
