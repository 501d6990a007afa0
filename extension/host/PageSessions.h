// What the host needs of the page-message dispatcher: one field registry per
// page scope.
//
// The field registry is keyed only by the field id the page chooses, so
// without scopes any page could name another page's field and, for example,
// have its value encrypted under a key of its own choosing. Each page token
// therefore gets a registry of its own; messages without a token share one.
#ifndef EXTENSION_HOST_PAGE_SESSIONS_H_
#define EXTENSION_HOST_PAGE_SESSIONS_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantiro_host {

class PageSessions {
 public:
  virtual ~PageSessions() = default;

  // Handles one page message in the registry of `scope` (none: the scope of
  // messages without a token), made on first use. Returns the reply's
  // dictionary (the reply is always named "message"), or none for no reply
  // (also when the bound on pages or on a page's fields refuses the message).
  virtual std::optional<nlohmann::json> Dispatch(const std::optional<std::string>& scope,
                                                 const std::string& name, const nlohmann::json& userInfo) = 0;

  // Releases every field of `scope`; a later message starts it afresh.
  // Harmless for a scope never used.
  virtual void ClosePage(const std::string& scope) = 0;

  // Releases every field of every scope. Called once when the input ends.
  virtual void CloseAll() = 0;
};

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_PAGE_SESSIONS_H_
