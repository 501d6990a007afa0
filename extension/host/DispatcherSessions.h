// Page scopes over the page-message dispatcher: one field registry
// (SafariExtensionViewController) per page token, made on first use and
// destroyed, with every field's core handle, when the page closes or the
// input ends. Messages without a token go to one registry given at
// construction (the process-wide one in the program), exactly as when there
// were no pages.
#ifndef EXTENSION_HOST_DISPATCHER_SESSIONS_H_
#define EXTENSION_HOST_DISPATCHER_SESSIONS_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "extension/SafariExtensionViewController.h"
#include "extension/host/PageSessions.h"

namespace vantiro_host {

class DispatcherSessions final : public PageSessions {
 public:
  // `unscoped` serves messages without a token, and lends its layers to
  // every page's registry; it must outlive this object.
  explicit DispatcherSessions(vantiro_extension::SafariExtensionViewController& unscoped);
  ~DispatcherSessions() override;

  std::optional<nlohmann::json> Dispatch(const std::optional<std::string>& scope, const std::string& name,
                                         const nlohmann::json& userInfo) override;
  void ClosePage(const std::string& scope) override;
  void CloseAll() override;

  // The registry of `scope`, or null when it has none now (for tests).
  const vantiro_extension::SafariExtensionViewController* PageOrNull(const std::string& scope) const;

 private:
  vantiro_extension::SafariExtensionViewController& Registry(const std::optional<std::string>& scope);

  vantiro_extension::SafariExtensionViewController& unscoped_;
  std::map<std::string, std::unique_ptr<vantiro_extension::SafariExtensionViewController>, std::less<>> pages_;
};

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_DISPATCHER_SESSIONS_H_
