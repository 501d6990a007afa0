// Page scopes over the page-message dispatcher: one field registry
// (SafariExtensionViewController) per page token, made on first use and
// destroyed, with every field's core handle, when the page closes or the
// input ends. Messages without a token go to one registry given at
// construction (the process-wide one in the program), exactly as when there
// were no pages.
#ifndef EXTENSION_HOST_DISPATCHER_SESSIONS_H_
#define EXTENSION_HOST_DISPATCHER_SESSIONS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "extension/SafariExtensionViewController.h"
#include "extension/host/PageSessions.h"

namespace vantiro_host {

// The most pages the host keeps fields for at once. A browser has few pages
// with protected fields open at a time, and the extension releases each one
// with "pageClosed"; the bound keeps page tokens from growing the host's
// memory without end.
inline constexpr size_t kMaxPages = 256;

struct SessionLimits {
  size_t max_pages = kMaxPages;
  size_t max_fields_per_page = vantiro_extension::kMaxFieldsPerPage;
};

class DispatcherSessions final : public PageSessions {
 public:
  // `unscoped` serves messages without a token, and lends its layers to
  // every page's registry; it must outlive this object. A message from a new
  // page when `limits.max_pages` pages are open gets no reply and one log
  // line; each page holds at most `limits.max_fields_per_page` fields.
  explicit DispatcherSessions(vantiro_extension::SafariExtensionViewController& unscoped,
                              SessionLimits limits = {});
  ~DispatcherSessions() override;

  std::optional<nlohmann::json> Dispatch(const std::optional<std::string>& scope, const std::string& name,
                                         const nlohmann::json& userInfo) override;
  void ClosePage(const std::string& scope) override;
  void CloseAll() override;

  // The registry of `scope`, or null when it has none now (for tests).
  const vantiro_extension::SafariExtensionViewController* PageOrNull(const std::string& scope) const;

 private:
  // The registry of `scope`, made on first use; null when a new page would
  // pass the bound.
  vantiro_extension::SafariExtensionViewController* Registry(const std::optional<std::string>& scope);

  // Looks tokens up by string_view without copying them.
  struct TokenHash {
    using is_transparent = void;
    size_t operator()(std::string_view token) const { return std::hash<std::string_view>()(token); }
  };

  vantiro_extension::SafariExtensionViewController& unscoped_;
  SessionLimits limits_;
  // The hash is not seeded, so tokens may collide on purpose; the bound keeps
  // the longest chain short.
  std::unordered_map<std::string, std::unique_ptr<vantiro_extension::SafariExtensionViewController>,
                     TokenHash, std::equal_to<>>
      pages_;
};

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_DISPATCHER_SESSIONS_H_
