// Internet passwords in the desktop keychain, through the freedesktop.org
// Secret Service API (libsecret): one item per server, holding the account
// name as an attribute and the password as the secret.
#ifndef PLATFORM_KEYCHAIN_H_
#define PLATFORM_KEYCHAIN_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/sm/common/secret_buffer.h"
#include "platform/DiagnosticLog.h"

namespace vantiro_platform {

enum class KeychainStatus {
  kOk,
  kItemNotFound,
  kInvalidArgument,  // a server or account name that is not UTF-8 text
  kUnavailable,      // no Secret Service, or it refused (locked, no session bus)
};

// The status as a fixed log name ("ok", "item-not-found", ...).
LogName KeychainStatusName(KeychainStatus status);

class Keychain {
 public:
  // The schema name stored with every item (the "xdg:schema" attribute), so
  // lookups and removals never touch another program's items.
  static constexpr char kSchemaName[] = "com.vantiro.InternetPassword";
  static constexpr char kServerAttribute[] = "server";
  static constexpr char kAccountAttribute[] = "account";

  // `collection`: the alias of the collection that new items go to, "default"
  // (the user's login keyring) or "session" (kept in memory until logout).
  explicit Keychain(std::string collection = "default") : collection_(std::move(collection)) {}

  // Removes the server's item, then stores a new one. Server and account
  // must be UTF-8 text without zero bytes; the password is kept as given.
  KeychainStatus Save(std::string_view server, std::string_view account, std::span<const uint8_t> password);
  // The server's password in `out_password` (cleared unless kOk).
  KeychainStatus Find(std::string_view server, smx::SecretBuffer& out_password);
  // Removes every item of the server; kItemNotFound when there was none.
  KeychainStatus Remove(std::string_view server);

 private:
  std::string collection_;
};

}  // namespace vantiro_platform

#endif  // PLATFORM_KEYCHAIN_H_
