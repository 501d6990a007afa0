// "Showing the extension's preferences" on Linux: the extension is ready for
// a browser when that browser's native-messaging host manifest for the
// extension's identifier is installed and names a host program that can run.
// There is no preference pane to open; the answer says whether the browsers
// will find the host.
#ifndef APP_NATIVE_HOST_PREFERENCES_H_
#define APP_NATIVE_HOST_PREFERENCES_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Browser.h"
#include "app/ExtensionPreferences.h"
#include "app/HostManifest.h"

namespace vantiro_app {

// The answer for the manifests found at `locations` (`checks[i]` belongs to
// `locations[i]`): an error when any manifest is present but unusable (the
// first such, since that browser would fail to start the host), or when none
// is present; none (success) when at least one is valid and none is broken.
std::optional<PreferencesError> JudgeManifests(std::string_view identifier,
                                               std::span<const ManifestLocation> locations,
                                               std::span<const ManifestCheck> checks);

class NativeHostPreferences : public ExtensionPreferences {
 public:
  // Checks the manifests at `locations`. A non-empty `setup_problem` (the
  // locations could not be found) is the answer to every request instead.
  NativeHostPreferences(std::vector<ManifestLocation> locations, std::string setup_problem)
      : locations_(std::move(locations)), setup_problem_(std::move(setup_problem)) {}

  // Reads the manifests again on every call and answers before returning.
  void ShowPreferencesForExtension(std::string_view identifier, Completion completion) override;

 private:
  std::vector<ManifestLocation> locations_;
  std::string setup_problem_;
};

}  // namespace vantiro_app

#endif  // APP_NATIVE_HOST_PREFERENCES_H_
