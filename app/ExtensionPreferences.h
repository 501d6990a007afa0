// The service that shows a browser extension's preferences.
//
// It takes the extension's identifier and calls the completion exactly once,
// with an error or with none. The completion may run before the call returns
// or later; callers must not rely on either.
#ifndef APP_EXTENSION_PREFERENCES_H_
#define APP_EXTENSION_PREFERENCES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantiro_app {

// Why the preferences could not be shown, worded for the user.
class PreferencesError {
 public:
  explicit PreferencesError(std::string description) : description_(std::move(description)) {}

  const std::string& LocalizedDescription() const { return description_; }

 private:
  std::string description_;
};

class ExtensionPreferences {
 public:
  using Completion = std::function<void(const std::optional<PreferencesError>& error)>;

  virtual ~ExtensionPreferences() = default;

  virtual void ShowPreferencesForExtension(std::string_view identifier, Completion completion) = 0;
};

}  // namespace vantiro_app

#endif  // APP_EXTENSION_PREFERENCES_H_
