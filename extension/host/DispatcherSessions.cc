#include "extension/host/DispatcherSessions.h"

#include <utility>

#include "extension/SafariExtensionHandler.h"

namespace vantiro_host {

using vantiro_extension::SafariExtensionHandler;
using vantiro_extension::SafariExtensionViewController;

DispatcherSessions::DispatcherSessions(SafariExtensionViewController& unscoped) : unscoped_(unscoped) {}

DispatcherSessions::~DispatcherSessions() = default;

SafariExtensionViewController& DispatcherSessions::Registry(const std::optional<std::string>& scope) {
  if (!scope.has_value()) return unscoped_;
  auto found = pages_.find(*scope);
  if (found == pages_.end()) {
    found = pages_.emplace(*scope, std::make_unique<SafariExtensionViewController>(unscoped_.layers())).first;
  }
  return *found->second;
}

std::optional<nlohmann::json> DispatcherSessions::Dispatch(const std::optional<std::string>& scope,
                                                           const std::string& name, const nlohmann::json& userInfo) {
  // The handler keeps no state: one per message, on the page's registry.
  SafariExtensionHandler handler(Registry(scope));
  vantiro_extension::MaybeReply reply = handler.messageReceivedWithName(name, userInfo);
  if (!reply.has_value()) return std::nullopt;
  return std::move(reply->userInfo);
}

void DispatcherSessions::ClosePage(const std::string& scope) {
  // Destroying the registry releases each field's core handle.
  pages_.erase(scope);
}

void DispatcherSessions::CloseAll() {
  pages_.clear();
  unscoped_.releaseAllFields();
}

const SafariExtensionViewController* DispatcherSessions::PageOrNull(const std::string& scope) const {
  const auto found = pages_.find(scope);
  return found == pages_.end() ? nullptr : found->second.get();
}

}  // namespace vantiro_host
