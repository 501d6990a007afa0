/*
 * Turns each page message into at most one PageReply. messageReceivedWithName wraps Dispatch,
 * which sorts messages by name, checks the text entries they need, asks HasRoomFor before any step
 * that may create a field, and then calls the per-operation methods. Those methods forward to the
 * shared SafariExtensionViewController and build reply dictionaries through small helpers. A
 * "call" message carries an id, a function name and parameters joined by "##", which
 * callFunctionFromPage acts on. A refusal logs its reason and returns nullopt, and exceptions are
 * caught at the entry point.
 */
#include "extension/SafariExtensionHandler.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "extension/IntegerValue.h"

namespace vantiro_extension {
namespace {

using nlohmann::json;
using vantiro_platform::LogName;

// Sent back to the page unchanged by the "getVersion" function.
constexpr std::string_view kVersion = "5.2.1.1";

// The text entry `key` of the dictionary, or null when the dictionary is not
// an object or the entry is missing or not a text.
const std::string* TextEntry(const json& dictionary, const char* key) {
  if (!dictionary.is_object()) {
    return nullptr;
  }
  auto found = dictionary.find(key);
  // An entry that is not text counts as missing, so the get_ptr call below always yields a string.
  if (found == dictionary.end() || !found->is_string()) {
    return nullptr;
  }
  return found->get_ptr<const std::string*>();
}

// `text` cut at every occurrence of `separator`, left to right.
std::vector<std::string> Split(const std::string& text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Each search starts after the previous match. For example, "a##b##c" splits into "a", "b" and
  // "c", and "a####b" splits into "a", "" and "b".
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.emplace_back(text, start, at - start);
    start = at + separator.size();
  }
  // The tail after the last separator is always added, so there is one more part than separators
  // and the result is never empty.
  parts.emplace_back(text, start);
  return parts;
}

PageReply Reply(json userInfo) { return PageReply{"message", std::move(userInfo)}; }

PageReply LengthReply(const std::string& zodHandleId, int64_t inputLength) {
  return Reply({{"key", "updateKeyLength"}, {"zodHandleId", zodHandleId}, {"inputLength", inputLength}});
}

PageReply PropertyReply(const std::string& zodHandleId, const char* property, json value) {
  return Reply({{"key", "updateProperty"}, {"zodHandleId", zodHandleId}, {property, std::move(value)}});
}

PageReply ResultReply(const std::string& function, const std::string& zodHandleId, std::string result) {
  return Reply({{"key", function}, {"zodHandleId", zodHandleId}, {"result", std::move(result)}});
}

// Error codes are unsigned but reach the page as signed decimal, so a code with its top bit set
// shows as negative.
std::string Decimal(uint32_t code) { return std::to_string(static_cast<int32_t>(code)); }

// The page functions that register the field they name on first use
// ("getEncryptedResult" registers two and checks them itself).
bool MakesField(std::string_view function) {
  static constexpr std::string_view kFunctions[] = {
      "clear",          "setMaxLength",   "setMinLength",         "setInputRegex",
      "setVerifyRegex", "isWeakPassword", "checkInputValueMatch", "getCipherAttributes"};
  // Functions not listed here, such as "getVersion" and "getMacAddress", touch no field, so they
  // need no room check.
  return std::find(std::begin(kFunctions), std::end(kFunctions), function) != std::end(kFunctions);
}

}  // namespace

SafariExtensionHandler::SafariExtensionHandler(SafariExtensionViewController& controller)
    : controller_(controller) {}

// Binds to the process-wide controller, so every handler built this way shares one field registry.
SafariExtensionHandler::SafariExtensionHandler()
    : SafariExtensionHandler(SafariExtensionViewController::sharedController()) {}

MaybeReply SafariExtensionHandler::messageReceivedWithName(std::string_view name, const json& userInfo) {
  try {
    return Dispatch(name, userInfo);
  } catch (const std::exception&) {
    // Allocation failure or a JSON type error: the page gets no reply.
    controller_.layers().log.WriteMessageLine("Message failed:", name);
    return std::nullopt;
  }
}

MaybeReply SafariExtensionHandler::Refuse(const LogName& reason, std::string_view name,
                                          const json& userInfo) {
  controller_.layers().log.WriteMessageLine(reason, name, userInfo);
  return std::nullopt;
}

bool SafariExtensionHandler::HasRoomFor(std::string_view name, std::initializer_list<std::string_view> ids) {
  if (controller_.hasRoomFor(ids)) {
    return true;
  }
  controller_.layers().log.WriteMessageLine("Field limit reached:", name);
  return false;
}

MaybeReply SafariExtensionHandler::Dispatch(std::string_view name, const json& userInfo) {
  if (name == "start") {
    // The start handshake needs no field and no id, so it is answered before any entry is read.
    return Reply({{"key", "initQivs"}});
  }
  // Read once here; it is null when missing or not text, and each branch below deals with that in
  // its own way.
  const std::string* zodHandleId = TextEntry(userInfo, "zodHandleId");
  if (name == "blur") {
    // Leaving a field must end protected entry whatever the page sent: the id
    // is not used, so a missing or malformed one can't keep entry on.
    return blur(zodHandleId != nullptr ? *zodHandleId : std::string());
  }
  if (name == "insert" || name == "delete" || name == "focus") {
    const std::string* character = TextEntry(userInfo, "key");
    // Delete and focus need only the id. Insert also needs the character, and a "key" that is not
    // text makes the message malformed.
    if (zodHandleId == nullptr || (name == "insert" && character == nullptr)) {
      return Refuse("Malformed message:", name, userInfo);
    }
    // Checked before any controller call, because each of those calls may register the id as a new
    // field.
    if (!HasRoomFor(name, {*zodHandleId})) {
      return std::nullopt;
    }
    if (name == "insert") {
      return insertCharacter(*zodHandleId, character);
    }
    if (name == "delete") {
      return deleteCharacter(*zodHandleId);
    }
    return focus(*zodHandleId, userInfo);
  }
  if (name == "call") {
    const std::string* detail = TextEntry(userInfo, "detail");
    if (detail == nullptr) {
      return Refuse("Malformed message:", name, userInfo);
    }
    // For example, "f1##setMaxLength##12" gives id "f1", function "setMaxLength" and parameters
    // "12". A detail with "##" inside its parameters splits into more than three parts and is
    // dropped without a log.
    std::vector<std::string> parts = Split(*detail, "##");
    if (parts.size() != 3) {
      return std::nullopt;
    }
    return callFunctionFromPage(parts[0], parts[1], parts[2]);
  }
  // Unknown names are logged by name and key names; values never reach a log.
  return Refuse("Message:", name, userInfo);
}

MaybeReply SafariExtensionHandler::insertCharacter(const std::string& zodHandleId,
                                                   const std::string* character) {
  const int64_t old_length = controller_.getInputLength(zodHandleId);
  const int64_t new_length = controller_.insertCharacter(zodHandleId, character);
  // An unchanged length means the controller refused the key (field full, no room for its bytes,
  // or a pattern mismatch), so nothing is echoed. A -1 from a core failure differs from the old
  // length, so it is reported.
  if (new_length == old_length || character == nullptr) {
    return std::nullopt;
  }
  PageReply reply = LengthReply(zodHandleId, new_length);
  reply.userInfo["character"] = *character;
  return reply;
}

MaybeReply SafariExtensionHandler::deleteCharacter(const std::string& zodHandleId) {
  // The length after the deletion is sent even when nothing was removed or the core failed (-1),
  // and "isDelete" marks the reply.
  PageReply reply = LengthReply(zodHandleId, controller_.deleteCharacter(zodHandleId));
  reply.userInfo["isDelete"] = "YES";
  return reply;
}

MaybeReply SafariExtensionHandler::focus(const std::string& zodHandleId, const json& userInfo) {
  // Keystrokes are protected from the moment the field has the focus, before
  // any work on the field.
  controller_.layers().secure_input.Enable();
  // A missing inputLength reads as 0. If the page's count matches the field's, no reply is sent.
  // Otherwise the stored value is dropped and the page is told 0; for example, page 3 against
  // field 5 clears the field.
  const int32_t page_length = IntegerValueOf(userInfo, "inputLength");
  const int32_t field_length = controller_.getInputLength(zodHandleId);
  if (page_length == field_length) {
    return std::nullopt;
  }
  controller_.clear(zodHandleId);
  return LengthReply(zodHandleId, 0);
}

MaybeReply SafariExtensionHandler::blur(const std::string& /*zodHandleId*/) {
  controller_.layers().secure_input.Disable();
  return std::nullopt;
}

MaybeReply SafariExtensionHandler::callFunctionFromPage(const std::string& zodHandleId,
                                                        const std::string& function,
                                                        const std::string& parameters) {
  // Only functions that may create the field they name are checked here; getEncryptedResult checks
  // its two ids itself.
  if (MakesField(function) && !HasRoomFor(function, {zodHandleId})) {
    return std::nullopt;
  }
  if (function == "clear") {
    controller_.clear(zodHandleId);
    return LengthReply(zodHandleId, 0);
  }
  if (function == "setMaxLength") {
    // Text such as "12abc" reads as 12 and non-numeric text as 0. The reply echoes the parsed
    // value, not the page's text.
    const int32_t value = IntegerValueOfText(parameters);
    if (!controller_.setMaxLength(zodHandleId, value)) {
      return std::nullopt;
    }
    return PropertyReply(zodHandleId, "maxLength", value);
  }
  if (function == "setMinLength") {
    const int32_t value = IntegerValueOfText(parameters);
    if (!controller_.setMinLength(zodHandleId, value)) {
      return std::nullopt;
    }
    return PropertyReply(zodHandleId, "minLength", value);
  }
  if (function == "setInputRegex") {
    if (!controller_.setInputRegex(zodHandleId, parameters)) {
      return std::nullopt;
    }
    return PropertyReply(zodHandleId, "inputRegex", parameters);
  }
  if (function == "setVerifyRegex") {
    if (!controller_.setVerifyRegex(zodHandleId, parameters)) {
      return std::nullopt;
    }
    return PropertyReply(zodHandleId, "verifyRegex", parameters);
  }
  if (function == "isWeakPassword") {
    return ResultReply(function, zodHandleId, controller_.verifyPassword(zodHandleId));
  }
  if (function == "getVersion") {
    return ResultReply(function, zodHandleId, std::string(kVersion));
  }
  if (function == "getEncryptedResult") {
    return GetEncryptedResult(zodHandleId, parameters);
  }
  if (function == "checkInputValueMatch") {
    // Here the parameters hold the other field's id, which is only looked up, never created.
    const bool match = controller_.checkInputValueMatch(zodHandleId, parameters);
    return ResultReply(function, zodHandleId, match ? "YES" : "NO");
  }
  if (function == "getMacAddress") {
    // Both arguments are passed through, but the controller's lookup ignores them.
    return ResultReply(function, zodHandleId, controller_.getMacAddress(parameters, zodHandleId));
  }
  if (function == "getCipherAttributes") {
    return GetCipherAttributesResult(zodHandleId);
  }
  // An unknown function name gets neither a reply nor a log entry.
  return std::nullopt;
}

MaybeReply SafariExtensionHandler::GetEncryptedResult(const std::string& zodHandleId,
                                                      const std::string& parameters) {
  static const std::string kFunction = "getEncryptedResult";
  // The expected form is cipherType;;outputValueType;;public key;;server random. Fewer than four
  // parts gets an error code; more than four gets silence.
  const std::vector<std::string> parts = Split(parameters, ";;");
  if (parts.size() < 4) {
    return ResultReply(kFunction, zodHandleId, Decimal(EXT_ERR_PARAMETER_COUNT));
  }
  if (parts.size() > 4) {
    // The page's own protocol: more parameters than it defines get no answer.
    return std::nullopt;
  }
  // Both the named field and the device-fingerprint field may be created below, so room for both
  // is checked at once.
  if (!HasRoomFor(kFunction, {zodHandleId, kDeviceFingerprintId})) {
    return std::nullopt;
  }
  const int32_t cipherType = IntegerValueOfText(parts[0]);
  const int32_t outputValueType = IntegerValueOfText(parts[1]);
  const std::string& public_key = parts[2];
  const std::string& server_random = parts[3];

  (void)controller_.initDeviceFingerprintHandle(server_random);
  // Each step runs only while code is still 0, so the reported code is that of the first step that
  // failed.
  uint32_t code = controller_.setServerRandom(zodHandleId, server_random);
  std::optional<std::string> value;
  std::optional<std::string> client_random;
  if (code == 0) {
    value = controller_.getEncryptedValue(zodHandleId, cipherType, outputValueType, &code);
  }
  if (code == 0) {
    client_random = controller_.getEncryptedClientRandom(zodHandleId, cipherType, public_key, &code);
  }
  // The optional checks guard the dereferences below even if a step returned no value while
  // leaving code at 0.
  if (code != 0 || !value || !client_random) {
    return ResultReply(kFunction, zodHandleId, Decimal(code));
  }
  // On success the encrypted value and the encrypted client random are joined with "||".
  return ResultReply(kFunction, zodHandleId, *value + "||" + *client_random);
}

MaybeReply SafariExtensionHandler::GetCipherAttributesResult(const std::string& zodHandleId) {
  static const std::string kFunction = "getCipherAttributes";
  CipherAttributes attributes;
  // verifyPassword and GetPasswordHash run even when the attributes call fails, and each may
  // create the field; their results are used only on success.
  const int32_t code = controller_.getCipherAttributes(zodHandleId, attributes);
  const std::string verdict = controller_.verifyPassword(zodHandleId);
  const std::string hash = controller_.GetPasswordHash(zodHandleId);
  if (code != 0) {
    return ResultReply(kFunction, zodHandleId, std::to_string(code));
  }
  // The class count, the password verdict (itself joined by "^") and the hash are joined with "^".
  return ResultReply(kFunction, zodHandleId,
                     std::to_string(attributes.classCount()) + "^" + verdict + "^" + hash);
}

}  // namespace vantiro_extension
