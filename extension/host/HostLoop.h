// The host's message loop: reads envelopes, hands page messages to the
// dispatcher, writes its replies, and releases everything when the input
// ends.
#ifndef EXTENSION_HOST_HOST_LOOP_H_
#define EXTENSION_HOST_HOST_LOOP_H_

#include "extension/host/Framing.h"
#include "extension/host/PageSessions.h"
#include "platform/DiagnosticLog.h"

namespace vantiro_host {

// Process exit statuses.
inline constexpr int kExitOk = 0;       // the input ended
inline constexpr int kExitIoError = 1;  // reading or writing failed, or set-up failed
inline constexpr int kExitUsage = 2;    // bad command line

// Runs until the input ends or can no longer be read or written. Messages
// that can't be used (empty, too large, not a valid envelope) are logged by
// reason only and skipped; the loop goes on. Before returning, every field of
// every page is released (sessions.CloseAll()).
//
// Returns kExitOk at end of input (also when it ends inside a message: the
// browser has gone either way), kExitIoError on a read or write error.
int RunHostLoop(MessageReader& in, MessageWriter& out, PageSessions& sessions,
                vantiro_platform::DiagnosticLog& log);

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_HOST_LOOP_H_
