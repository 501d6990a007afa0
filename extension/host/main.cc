// VantiroExtension: the browser's native-messaging host for the extension's
// protected fields. See HostUsageText() (--help) for what it speaks.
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
