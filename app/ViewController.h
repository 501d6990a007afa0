// The controller of the application's window.
//
// The window holds one text field, the label, and offers two actions: open
// the extension's preferences, and close the application. The controller
// holds no state of its own besides the label's connection: what the user
// sees is the label's text, which the preferences' answer replaces.
#ifndef APP_VIEW_CONTROLLER_H_
#define APP_VIEW_CONTROLLER_H_

#include <memory>
#include <string_view>

#include "app/AppDelegate.h"
#include "app/ExtensionPreferences.h"
#include "app/TextField.h"

namespace vantiro_app {

// The product name, shown when the window has loaded.
inline constexpr std::string_view kProductName = "Vantiro";

// Shown when the preferences were opened: tick "Vantiro", then click the
// button at the top right to close.
inline constexpr std::string_view kInstructionText = "勾选 Vantiro 后请点击右上角按钮关闭";

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  // What the last answer of the preferences was, for the exit status of the
  // command-line program. The user sees it only through the label.
  enum class Answer { kNone, kInstructions, kError };

  // The controller lives in a shared pointer so that a pending preferences
  // request can keep it alive until its completion has run.
  static std::shared_ptr<ViewController> Create(ExtensionPreferences& preferences, Application& application);

  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The window's label. Not owned: the window owns the field and connects it
  // here; while it is null, setting the label does nothing.
  TextField* appNameLabel = nullptr;

  // Called once the window is loaded: shows the product name.
  void viewDidLoad();

  // Asks for the extension's preferences. When the answer comes, the label
  // shows the instruction text, or the error's description as it stands
  // (the format "%@"). Every call asks again; the last answer wins.
  void OpenExtensionPreferences();

  // Ends the application.
  void closeApp();

  Answer last_answer() const { return last_answer_; }

 private:
  ViewController(ExtensionPreferences& preferences, Application& application)
      : preferences_(preferences), application_(application) {}

  void SetLabel(std::string_view text);

  ExtensionPreferences& preferences_;
  Application& application_;
  Answer last_answer_ = Answer::kNone;
};

}  // namespace vantiro_app

#endif  // APP_VIEW_CONTROLLER_H_
