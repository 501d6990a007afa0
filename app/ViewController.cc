/*
 * Drives the window's label from three entry points: loading shows the product name, a preferences
 * answer shows the instructions or the error text, and closing hands off to the application.
 * Instances come only from Create, because the preferences request captures a shared pointer
 * obtained through shared_from_this.
 */
#include "app/ViewController.h"

#include <optional>

#include "app/ExtensionIdentifier.h"
#include "app/HostManifest.h"

namespace vantiro_app {

// Checked at compile time, so an invalid identifier stops the build.
static_assert(IsValidHostName(kExtensionIdentifier), "browsers would refuse this host name");

std::shared_ptr<ViewController> ViewController::Create(ExtensionPreferences& preferences,
                                                       Application& application) {
  // make_shared cannot reach the private constructor, so the pointer is built from new here;
  // shared_from_this needs this shared owner to exist.
  return std::shared_ptr<ViewController>(new ViewController(preferences, application));
}

void ViewController::viewDidLoad() { SetLabel(kProductName); }

void ViewController::OpenExtensionPreferences() {
  // The completion holds a strong reference: the answer may arrive after the
  // window has let go of its controller, and must still find it.
  std::shared_ptr<ViewController> self = shared_from_this();
  preferences_.ShowPreferencesForExtension(kExtensionIdentifier,
                                           [self](const std::optional<PreferencesError>& error) {
                                             if (error.has_value()) {
                                               self->last_answer_ = Answer::kError;
                                               self->SetLabel(error->LocalizedDescription());
                                             } else {
                                               self->last_answer_ = Answer::kInstructions;
                                               self->SetLabel(kInstructionText);
                                             }
                                           });
}

void ViewController::closeApp() { application_.Terminate(); }

void ViewController::SetLabel(std::string_view text) {
  // Before the window connects its field, label updates are silently dropped.
  if (appNameLabel != nullptr) appNameLabel->SetStringValue(text);
}

}  // namespace vantiro_app
