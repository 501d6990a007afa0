// Secure keyboard entry: while a protected field has the focus, other
// processes must not be able to observe keystrokes. The extension turns it on
// when a field gains the focus and off when a field loses it.
#ifndef PLATFORM_SECURE_INPUT_H_
#define PLATFORM_SECURE_INPUT_H_

#include <functional>

#include "platform/DiagnosticLog.h"

namespace vantiro_platform {

class SecureInput {
 public:
  virtual ~SecureInput() = default;

  // Turns secure keyboard entry on. Failures are not reported.
  virtual void Enable() = 0;
  // Turns secure keyboard entry off. Failures are not reported.
  virtual void Disable() = 0;
};

// The Linux stand-in. A windowless process has no way to keep other X11 or
// Wayland clients from reading the keyboard, so this keeps the on/off state
// only: it acts on real changes alone (turning on twice is one change), says
// once, through the diagnostic log, that it has no operating-system effect
// here, and turns off when destroyed.
class LinuxSecureInput final : public SecureInput {
 public:
  // `on_change` (may be empty) is called with the new state on each real
  // change, including the final turning off. `log` must outlive this object.
  explicit LinuxSecureInput(DiagnosticLog& log, std::function<void(bool)> on_change = {});
  ~LinuxSecureInput() override;

  LinuxSecureInput(const LinuxSecureInput&) = delete;
  LinuxSecureInput& operator=(const LinuxSecureInput&) = delete;

  void Enable() override;
  void Disable() override;

  bool enabled() const { return enabled_; }

 private:
  void Change(bool on);

  DiagnosticLog& log_;
  std::function<void(bool)> on_change_;
  bool enabled_ = false;
  bool told_ = false;
};

// The process's secure keyboard entry, logging to standard error. Built on
// first use and destroyed at process exit (after main returns or exit()),
// which turns it off.
SecureInput& ProcessSecureInput();

}  // namespace vantiro_platform

#endif  // PLATFORM_SECURE_INPUT_H_
