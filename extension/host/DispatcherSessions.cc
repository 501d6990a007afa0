/*
 * Routes each page message to a field registry chosen by its scope token. With no token the
 * unscoped registry serves it; a token gets its own registry, made on first use with the unscoped
 * one's layers and the per-page field bound. Dispatch runs a fresh handler per message and returns
 * only the reply's userInfo. ClosePage and CloseAll destroy registries, releasing their fields'
 * core handles.
 */
#include "extension/host/DispatcherSessions.h"

#include <utility>

#include "extension/SafariExtensionHandler.h"

namespace vantiro_host {

using vantiro_extension::SafariExtensionHandler;
using vantiro_extension::SafariExtensionViewController;

DispatcherSessions::DispatcherSessions(SafariExtensionViewController& unscoped, SessionLimits limits)
    : unscoped_(unscoped), limits_(limits) {}

DispatcherSessions::~DispatcherSessions() = default;

SafariExtensionViewController* DispatcherSessions::Registry(const std::optional<std::string>& scope) {
  if (!scope.has_value()) return &unscoped_;
  auto found = pages_.find(*scope);
  if (found == pages_.end()) {
    // Only a new token meets this bound; a page already open is found above even when max_pages
    // are open.
    if (pages_.size() >= limits_.max_pages) return nullptr;
    auto page =
        std::make_unique<SafariExtensionViewController>(unscoped_.layers(), limits_.max_fields_per_page);
    // The iterator from emplace replaces the failed lookup, so the new registry is returned.
    found = pages_.emplace(*scope, std::move(page)).first;
  }
  return found->second.get();
}

std::optional<nlohmann::json> DispatcherSessions::Dispatch(const std::optional<std::string>& scope,
                                                           const std::string& name,
                                                           const nlohmann::json& userInfo) {
  SafariExtensionViewController* registry = Registry(scope);
  if (registry == nullptr) {
    unscoped_.layers().log.WriteMessageLine("Page limit reached:", name);
    return std::nullopt;
  }
  // The handler keeps no state: one per message, on the page's registry.
  SafariExtensionHandler handler(*registry);
  vantiro_extension::MaybeReply reply = handler.messageReceivedWithName(name, userInfo);
  // No reply and the page limit both give nullopt.
  if (!reply.has_value()) return std::nullopt;
  return std::move(reply->userInfo);
}

// Erasing an unknown scope does nothing.
void DispatcherSessions::ClosePage(const std::string& scope) {
  // Destroying the registry releases each field's core handle.
  pages_.erase(scope);
}

void DispatcherSessions::CloseAll() {
  pages_.clear();
  // The unscoped registry stays alive; only its fields go, so later unscoped messages start empty.
  unscoped_.releaseAllFields();
}

const SafariExtensionViewController* DispatcherSessions::PageOrNull(const std::string& scope) const {
  const auto found = pages_.find(scope);
  return found == pages_.end() ? nullptr : found->second.get();
}

}  // namespace vantiro_host
