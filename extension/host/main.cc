// VantiroExtension: the browser's native-messaging host for the extension's
// protected fields. See HostUsageText() (--help) for what it speaks.
//
// Every block of this program's C++ heap is wiped when it is freed
// (WipeOnFree.cc replaces the global operator new and delete). The value a
// page types never exists whole in plain here, but each keystroke and each
// pasted value passes through C++ containers that copy it and let go of the
// old buffer: the JSON parser's token buffer, strings that grow by
// reallocation, the reply while it is composed. Finding and wiping each of
// those copies at its source is not possible inside the JSON library, so the
// allocator wipes every block instead.
//
// What it does not cover: memory that C libraries take with malloc directly,
// not through operator new. OpenSSL (its BIGNUMs, cipher contexts and
// buffers; the kernel and the core wipe their own secrets with
// OPENSSL_cleanse), ICU (the text an input or verify pattern is matched
// against, and the matcher's state) and log4cplus (lines being formatted,
// which never hold values) free such memory unwiped. Nor does it cover the
// stack (the message loop clears it below itself after each message) or
// memory the kernel holds (pipe buffers, swapped pages).
#include <memory>

#include "extension/SafariExtensionViewController.h"
#include "extension/host/DispatcherSessions.h"
#include "extension/host/HostMain.h"

int main(int argc, char** argv) {
  return vantiro_host::HostMain(argc, argv, [](vantiro_platform::DiagnosticLog&) {
    return std::make_unique<vantiro_host::DispatcherSessions>(
        vantiro_extension::SafariExtensionViewController::sharedController());
  });
}
