/*
 * Stores, looks up and deletes Internet passwords through libsecret's blocking calls, each item
 * keyed by a server attribute under one named schema. Each entry point checks its text with
 * IsAttributeText and builds a fresh attribute table that owns copies of its keys and values. It
 * then runs the libsecret call and maps the GError and result onto KeychainStatus. GLib objects
 * are held in unique_ptrs with matching deleters, so they are released on every return path. Save
 * calls Remove first, so each server keeps one item.
 */
#include "platform/Keychain.h"

#include <libsecret/secret.h>

#include <memory>

namespace vantiro_platform {
namespace {

// Static, so the pointer given to libsecret outlives each call; the nullptr entry ends the
// attribute list.
const SecretSchema* InternetPasswordSchema() {
  // The schema's name is matched on lookup (no SECRET_SCHEMA_DONT_MATCH_NAME).
  static const SecretSchema schema = {Keychain::kSchemaName,
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {Keychain::kServerAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {Keychain::kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// These deleters let unique_ptr release GLib and libsecret objects with their own free functions.
struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

// D-Bus strings must be UTF-8 and the attribute table holds C strings, so a
// name with a zero byte or invalid UTF-8 would be cut short or refused by
// GLib with a critical warning; refuse it here instead.
bool IsAttributeText(std::string_view text) {
  // Empty text is accepted without calling GLib; with an explicit length, g_utf8_validate fails on
  // invalid UTF-8 and on any zero byte inside it.
  if (text.empty()) return true;
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
}

Attributes NewAttributes() {
  // g_free as both destroy functions makes the table own the copies Insert puts in, so unref frees
  // them.
  return Attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

void Insert(GHashTable* table, const char* name, std::string_view value) {
  // g_strndup copies exactly value.size() bytes and adds a terminator, since a string_view need
  // not be terminated.
  g_hash_table_insert(table, g_strdup(name), g_strndup(value.data(), value.size()));
}

// An error outranks `found`: with a GError set the result is kUnavailable even if something came
// back.
KeychainStatus StatusOf(const std::unique_ptr<GError, ErrorDeleter>& error, bool found) {
  if (error) return KeychainStatus::kUnavailable;
  return found ? KeychainStatus::kOk : KeychainStatus::kItemNotFound;
}

}  // namespace

LogName KeychainStatusName(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::kOk:
      return "ok";
    case KeychainStatus::kItemNotFound:
      return "item-not-found";
    case KeychainStatus::kInvalidArgument:
      return "invalid-argument";
    case KeychainStatus::kUnavailable:
      return "unavailable";
  }
  return "unknown";
}

KeychainStatus Keychain::Save(std::string_view server, std::string_view account,
                              std::span<const uint8_t> password) {
  // Only Save takes an account, so only it checks one.
  if (!IsAttributeText(server) || !IsAttributeText(account)) return KeychainStatus::kInvalidArgument;
  // kOk and kItemNotFound both let the save go on; only kUnavailable stops it before anything is
  // stored.
  const KeychainStatus removed = Remove(server);
  if (removed == KeychainStatus::kUnavailable) return removed;

  Attributes attributes = NewAttributes();
  Insert(attributes.get(), kServerAttribute, server);
  Insert(attributes.get(), kAccountAttribute, account);
  // libsecret copies the bytes into its own non-pageable memory, which it
  // wipes on release.
  const std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_value_new(password.empty() ? "" : reinterpret_cast<const gchar*>(password.data()),
                       static_cast<gssize>(password.size()), "text/plain"));
  // The label is only what keyring viewers show; items are found by attributes. Server "imap"
  // gives "Vantiro: imap".
  const std::string label = "Vantiro: " + std::string(server);
  GError* raw_error = nullptr;
  // Only storing names a collection; Find and Remove match by schema and server alone.
  const gboolean stored =
      secret_password_storev_binary_sync(InternetPasswordSchema(), attributes.get(), collection_.c_str(),
                                         label.c_str(), value.get(), nullptr, &raw_error);
  // Wrapped right after the call, so the error is freed on every path.
  const std::unique_ptr<GError, ErrorDeleter> error(raw_error);
  return error || !stored ? KeychainStatus::kUnavailable : KeychainStatus::kOk;
}

KeychainStatus Keychain::Find(std::string_view server, smx::SecretBuffer& out_password) {
  // Cleared first, so any failure, invalid input included, leaves it empty.
  out_password.Clear();
  if (!IsAttributeText(server)) return KeychainStatus::kInvalidArgument;
  Attributes attributes = NewAttributes();
  Insert(attributes.get(), kServerAttribute, server);
  GError* raw_error = nullptr;
  const std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_password_lookupv_binary_sync(InternetPasswordSchema(), attributes.get(), nullptr, &raw_error));
  const std::unique_ptr<GError, ErrorDeleter> error(raw_error);
  const KeychainStatus status = StatusOf(error, value != nullptr);
  if (status == KeychainStatus::kOk) {
    gsize len = 0;
    // The bytes belong to `value`, so they are copied into the SecretBuffer before `value` is
    // released at the end of the scope.
    const gchar* bytes = secret_value_get(value.get(), &len);
    out_password = smx::SecretBuffer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes), len));
  }
  return status;
}

KeychainStatus Keychain::Remove(std::string_view server) {
  if (!IsAttributeText(server)) return KeychainStatus::kInvalidArgument;
  Attributes attributes = NewAttributes();
  Insert(attributes.get(), kServerAttribute, server);
  GError* raw_error = nullptr;
  const gboolean removed =
      secret_password_clearv_sync(InternetPasswordSchema(), attributes.get(), nullptr, &raw_error);
  const std::unique_ptr<GError, ErrorDeleter> error(raw_error);
  // clearv returns TRUE when it removed at least one matching item, so FALSE with no error becomes
  // kItemNotFound.
  return StatusOf(error, removed != FALSE);
}

}  // namespace vantiro_platform
