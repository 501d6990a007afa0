/*
 * Keeps an on/off flag for secure keyboard entry. Enable and Disable reach Change only on a real
 * change, and Change logs its notice once and passes the new state to the optional callback.
 */
#include "platform/SecureInput.h"

#include <utility>

namespace vantiro_platform {

LinuxSecureInput::LinuxSecureInput(DiagnosticLog& log, std::function<void(bool)> on_change)
    : log_(log), on_change_(std::move(on_change)) {}

LinuxSecureInput::~LinuxSecureInput() {
  if (enabled_) {
    Change(false);
  }
}

void LinuxSecureInput::Enable() {
  if (!enabled_) {
    Change(true);
  }
}

void LinuxSecureInput::Disable() {
  if (enabled_) {
    Change(false);
  }
}

void LinuxSecureInput::Change(bool on) {
  if (!told_) {
    told_ = true;
    log_.Write("Secure keyboard entry has no operating-system effect on this platform");
  }
  enabled_ = on;
  if (on_change_) {
    on_change_(on);
  }
}

SecureInput& ProcessSecureInput() {
  // The log is built before the input, so it is destroyed after it and the destructor's final
  // Change can still write.
  static StderrDiagnosticLog log;
  static LinuxSecureInput secure_input(log);
  return secure_input;
}

}  // namespace vantiro_platform
