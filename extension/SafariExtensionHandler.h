// The page-message dispatcher: a message name and its dictionary in, zero or
// one reply out, with the side effects on the field registry and on secure
// keyboard entry. The handler keeps no state of its own; every field lives in
// its SafariExtensionViewController.
#ifndef EXTENSION_SAFARI_EXTENSION_HANDLER_H_
#define EXTENSION_SAFARI_EXTENSION_HANDLER_H_

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "extension/SafariExtensionViewController.h"

namespace vantiro_extension {

// One reply to the page: always named "message"; the dictionary carries the
// reply's own name under "key".
struct PageReply {
  std::string name = "message";
  nlohmann::json userInfo = nlohmann::json::object();

  friend bool operator==(const PageReply&, const PageReply&) = default;
};

using MaybeReply = std::optional<PageReply>;

class SafariExtensionHandler {
 public:
  // A handler working on `controller` (by default the process-wide one).
  explicit SafariExtensionHandler(SafariExtensionViewController& controller);
  SafariExtensionHandler();

  // The entry point: handles one page message to completion. Never throws.
  MaybeReply messageReceivedWithName(std::string_view name, const nlohmann::json& userInfo);

  // The operations the entry point dispatches to.
  MaybeReply insertCharacter(const std::string& zodHandleId, const std::string* character);
  MaybeReply deleteCharacter(const std::string& zodHandleId);
  MaybeReply focus(const std::string& zodHandleId, const nlohmann::json& userInfo);
  MaybeReply blur(const std::string& zodHandleId);
  MaybeReply callFunctionFromPage(const std::string& zodHandleId, const std::string& function,
                                  const std::string& parameters);

  // The toolbar item does nothing when clicked.
  void toolbarItemClickedInWindow() {}
  // The toolbar item is always enabled and has no badge: calls `handler`
  // once with (true, "").
  void validateToolbarItemInWindow(
      const std::function<void(bool enabled, const std::string& badge)>& handler) {
    handler(true, std::string());
  }
  // The popover shows the shared controller.
  SafariExtensionViewController& popoverViewController() { return controller_; }

 private:
  MaybeReply Dispatch(std::string_view name, const nlohmann::json& userInfo);
  MaybeReply GetEncryptedResult(const std::string& zodHandleId, const std::string& parameters);
  MaybeReply GetCipherAttributesResult(const std::string& zodHandleId);
  // Whether the fields `ids` exist or fit in the registry; when they don't,
  // logs `name` once and the message gets no reply.
  bool HasRoomFor(std::string_view name, std::initializer_list<std::string_view> ids);
  // Logs why the message gets no reply (`reason`: one it can't read, with a
  // needed entry missing or of the wrong type, or one it doesn't know) with
  // its name and key names only.
  MaybeReply Refuse(const vantiro_platform::LogName& reason, std::string_view name,
                    const nlohmann::json& userInfo);

  SafariExtensionViewController& controller_;
};

}  // namespace vantiro_extension

#endif  // EXTENSION_SAFARI_EXTENSION_HANDLER_H_
