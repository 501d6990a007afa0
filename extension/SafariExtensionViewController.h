// The registry of protected fields and the operations the page messages run
// on them. One process-wide controller (sharedController) keeps every field
// of every page from its first mention until the process ends; tests make
// their own controllers with recording layers.
//
// Not thread-safe: page messages reach the controller one at a time.
#ifndef EXTENSION_SAFARI_EXTENSION_VIEW_CONTROLLER_H_
#define EXTENSION_SAFARI_EXTENSION_VIEW_CONTROLLER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "extension/ZodProperty.h"
#include "libs/smkernel/ResultCodes.h"
#include "platform/DiagnosticLog.h"
#include "platform/InputPattern.h"
#include "platform/SecureInput.h"

namespace vantiro_extension {

// Codes the page receives, as decimal text, when a step of
// "getEncryptedResult" fails.
inline constexpr uint32_t EXT_ERR_INPUT_LENGTH = 0x20061001;
inline constexpr uint32_t EXT_ERR_ENCRYPTED_VALUE = 0x20061002;
inline constexpr uint32_t EXT_ERR_CLIENT_RANDOM = 0x20061003;
inline constexpr uint32_t EXT_ERR_SERVER_RANDOM = 0x20061004;
inline constexpr uint32_t EXT_ERR_PARAMETER_COUNT = 0x20061005;

// The field that carries the device fingerprint's server random.
inline constexpr std::string_view kDeviceFingerprintId = "DeviceFingerprint";
// The pattern the verdict matches the value against when the page set none.
inline constexpr std::string_view kDefaultVerifyRegex = "[a-z0-9A-Z]";
// The most bytes the secure input core keeps in a value (InsertCharacter
// refuses more); a key that would pass it is refused before any pattern
// search.
inline constexpr int64_t kMaxValueBytes = 1024;

// The most fields one registry (one page) holds. A page has a handful of
// protected fields; the bound keeps a page that invents ids from growing the
// host's memory, and the core's handle list with it, without end.
inline constexpr size_t kMaxFieldsPerPage = 256;

// The most distinct compiled input patterns the fields of one registry (one
// page) hold at a time. Fields setting the same text share one, and a page
// has a handful of rules; the bound keeps a page that sets a different
// pattern in each field from holding 256 of them (each up to a few hundred
// kilobytes compiled). A field setting one more gets a pattern that refuses
// every key.
inline constexpr size_t kMaxInputPatternsPerPage = 16;

// What "getCipherAttributes" learns about a value.
struct CipherAttributes {
  bool has_upper = false;      // attribute 0: an upper-case letter is present
  bool has_lower = false;      // 1: a lower-case letter is present
  bool has_digit = false;      // 2: a digit is present
  bool has_other = false;      // 3: another printable character is present
  bool is_one_run = false;     // 4: the whole value is one ascending or descending run
  bool all_equal = false;      // 5: all characters are equal
  int32_t longest_run = 0;     // 6: longest ascending or descending run of one kind
  int32_t longest_repeat = 0;  // 7: longest repetition of one character

  // The number of character classes present (upper, lower, digit, other).
  long classCount() const { return has_upper + has_lower + has_digit + has_other; }
};

// The services the controller and the message handler take from the
// platform. Every reference must outlive the controller.
struct ExtensionLayers {
  vantiro_platform::SecureInput& secure_input;
  vantiro_platform::DiagnosticLog& log;
  vantiro_platform::InputPatternEngine& patterns;
  // The MAC address text of the primary interface.
  std::function<std::string()> mac_address;
  // Makes a core handle (InitializeZODHandle unless a test fails it).
  std::function<QUZO_RESULT(void**)> make_handle;
};

class SafariExtensionViewController {
 public:
  // The popover's preferred size, in points.
  static constexpr int kPopoverWidth = 320;
  static constexpr int kPopoverHeight = 240;

  // An empty registry using `layers`, holding at most `max_fields` fields. A
  // null make_handle or mac_address selects the real one.
  explicit SafariExtensionViewController(ExtensionLayers layers, size_t max_fields = kMaxFieldsPerPage);
  // Releases every field's handle.
  ~SafariExtensionViewController();

  SafariExtensionViewController(const SafariExtensionViewController&) = delete;
  SafariExtensionViewController& operator=(const SafariExtensionViewController&) = delete;

  // The process-wide controller with the process's layers, made on the first
  // call (thread-safe) and never destroyed: the core's own registry may be
  // gone by the time static destructors run, so the host releases the fields
  // explicitly with releaseAllFields before it ends.
  static SafariExtensionViewController& sharedController();

  ExtensionLayers& layers() { return layers_; }

  // Releases every field (and its handle); the ids may be used again later.
  void releaseAllFields();

  // Whether the fields named by `ids` (repeats count once) exist or can
  // still be made without passing the registry's bound.
  bool hasRoomFor(std::initializer_list<std::string_view> ids) const;

  // The field's handle, creating the field on first use. A field whose handle
  // can't be made, or that would pass the bound, is not registered, and null
  // is returned.
  void* initZodHandle(const std::string& id);
  // The field's handle, or null for an id never seen; never creates.
  void* getZodHandleOrNull(const std::string& id) const;
  // The field, or null for an id never seen; never creates (tests).
  ZodProperty* fieldOrNull(const std::string& id) const;
  size_t numFields() const { return fields_.size(); }
  // The distinct compiled input patterns the fields hold (tests).
  size_t numInputPatterns() const { return input_patterns_.size(); }

  // The value's length in bytes; 0 when it can't be read.
  int32_t getInputLength(const std::string& id);
  // Appends `character` (UTF-8, its whole byte count) when the field's rules
  // allow it. Returns the new length, the unchanged length when refused, or
  // -1 when the core failed. A null character is refused.
  int64_t insertCharacter(const std::string& id, const std::string* character);
  // Removes the last character (all its bytes). Returns the new length or -1.
  int64_t deleteCharacter(const std::string& id);
  // Empties the value; a failure is not reported.
  void clear(const std::string& id);

  // The four setters store the value in the field and nothing else (the
  // input pattern compiled, the verify pattern as text when the core reads
  // it). Each returns false only when the field could not be created.
  bool setMaxLength(const std::string& id, int64_t max_length);
  bool setMinLength(const std::string& id, int64_t min_length);
  bool setInputRegex(const std::string& id, std::string_view input_regex);
  bool setVerifyRegex(const std::string& id, std::string_view verify_regex);

  // Stores the Base64 server random: 0, or EXT_ERR_SERVER_RANDOM.
  uint32_t setServerRandom(const std::string& id, const std::string& server_random);
  // The same for the field "DeviceFingerprint".
  uint32_t initDeviceFingerprintHandle(const std::string& server_random);

  // The encrypted value as Base64 text, or nullopt with *error_code set to
  // EXT_ERR_INPUT_LENGTH or EXT_ERR_ENCRYPTED_VALUE (untouched on success).
  std::optional<std::string> getEncryptedValue(const std::string& id, int32_t cipherType,
                                               int32_t outputValueType, uint32_t* error_code);
  // The client random encrypted to the Base64 public key, or nullopt with
  // *error_code = EXT_ERR_CLIENT_RANDOM.
  std::optional<std::string> getEncryptedClientRandom(const std::string& id, int32_t cipherType,
                                                      const std::string& public_key, uint32_t* error_code);

  // True exactly when both fields hold the same value; an unknown other id is
  // not created and gives false.
  bool checkInputValueMatch(const std::string& id, const std::string& another_id);
  // The verdict text "pattern^weak^length", or a core code in decimal.
  std::string verifyPassword(const std::string& id);
  // The Base64 hash text, or "get hash value failed, code %d".
  std::string GetPasswordHash(const std::string& id);
  // Fills `attributes` and returns 0, or returns the core's code (signed) and
  // leaves `attributes` alone.
  int32_t getCipherAttributes(const std::string& id, CipherAttributes& attributes);
  // The MAC address text; both arguments are ignored and no field is made.
  std::string getMacAddress(std::string_view parameters, std::string_view handle_id);

 private:
  ZodProperty* field(const std::string& id);

  // Looks ids up by string_view without copying them.
  struct IdHash {
    using is_transparent = void;
    size_t operator()(std::string_view id) const { return std::hash<std::string_view>()(id); }
  };

  ExtensionLayers layers_;
  size_t max_fields_;
  // Keyed by id, compared byte for byte. The hash is not seeded, so a page
  // can choose colliding ids; the bound keeps the longest chain short.
  std::unordered_map<std::string, std::unique_ptr<ZodProperty>, IdHash, std::equal_to<>> fields_;
  // How many fields hold each compiled input pattern.
  std::unordered_map<const vantiro_platform::InputPattern*, size_t> input_patterns_;
};

}  // namespace vantiro_extension

#endif  // EXTENSION_SAFARI_EXTENSION_VIEW_CONTROLLER_H_
