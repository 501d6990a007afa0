/*
 * Tests the recording fake of the secure-input switch and LinuxSecureInput. LinuxSecureInput calls
 * its change callback only when the requested state differs from the current one. It turns itself
 * off on destruction if still on, and writes one diagnostic line on its first real enable.
 */
#include "platform/SecureInput.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"

namespace vantiro_platform {
namespace {

using Call = RecordingSecureInput::Call;

TEST(RecordingSecureInputTest, RecordsEveryCallInOrder) {
  RecordingSecureInput secure_input;
  secure_input.Enable();
  secure_input.Enable();
  secure_input.Disable();
  EXPECT_EQ(secure_input.num_enables(), 2u);
  EXPECT_EQ(secure_input.num_disables(), 1u);
  // The fake keeps every call, repeats included, unlike LinuxSecureInput, which drops repeats.
  EXPECT_EQ(secure_input.calls, (std::vector<Call>{Call::kEnable, Call::kEnable, Call::kDisable}));
}

// Each step asks for a state; `changes` lists the real changes seen so far.
struct Step {
  bool enable;
  std::vector<bool> changes;
};

TEST(LinuxSecureInputTest, ActsOnlyOnRealChangesAndTurnsOffWhenDestroyed) {
  const std::vector<Step> steps = {
      {false, {}},                  // already off
      {true, {true}},               // off -> on
      {true, {true}},               // already on
      {true, {true}},               //
      {false, {true, false}},       // on -> off
      {false, {true, false}},       // already off
      {true, {true, false, true}},  // on again, left on
  };
  RecordingDiagnosticLog log;
  std::vector<bool> changes;
  {
    // The inner scope ends the object before the check below. The final false there comes from the
    // destructor, because the last step left the switch on.
    LinuxSecureInput secure_input(log, [&changes](bool on) { changes.push_back(on); });
    for (size_t i = 0; i < steps.size(); ++i) {
      steps[i].enable ? secure_input.Enable() : secure_input.Disable();
      EXPECT_EQ(changes, steps[i].changes) << "after step " << i;
      EXPECT_EQ(secure_input.enabled(), steps[i].enable) << "after step " << i;
    }
  }
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
  // Said once, with no value in it.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("no operating-system effect"), std::string::npos);
}

TEST(LinuxSecureInputTest, SaysNothingAndChangesNothingWhenNeverTurnedOn) {
  RecordingDiagnosticLog log;
  int changes = 0;
  {
    LinuxSecureInput secure_input(log, [&changes](bool) { ++changes; });
    // A Disable while already off is no change, so neither the callback nor the log is touched,
    // and the destructor has nothing to turn off.
    secure_input.Disable();
  }
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace vantiro_platform
