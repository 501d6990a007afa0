/*
 * Keeps a registry of protected input fields, each a ZodProperty holding a core handle, and
 * forwards every field operation to the ZODKit core through that handle. field creates entries on
 * first use, up to max_fields_, while fieldOrNull and getZodHandleOrNull only look up; most
 * operations go through field or initZodHandle, so naming an id registers it. Byte sizes of
 * characters are recorded per field so that deletion removes whole characters. Compiled input
 * patterns are reference-counted in input_patterns_ against a per-page bound. Texts the core
 * returns are copied and then released with delete[].
 */
#include "extension/SafariExtensionViewController.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "ZODKit/Src/ZODKit.h"
#include "extension/DeviceInfoManager.h"

namespace vantiro_extension {
namespace {

// The text whose hash, together with the value, identifies the value to the
// server; hashed with its terminating zero byte (17 bytes).
constexpr char kPasswordHashText[] = "vakrelsopi3u96*;";
// Fixes the byte count passed to GetBase64InputHashValue below, a count that includes the
// terminating zero byte.
static_assert(sizeof(kPasswordHashText) == 17);

// Copies a text the core handed out (new[]) and releases it.
std::string TakeCoreText(char* text) {
  // Copied before release so callers never hold core memory. The pointer must not be null, and
  // every caller checks this first.
  std::string copy(text);
  delete[] text;
  return copy;
}

// The core reads its text arguments up to a zero byte; a text with one inside
// would be cut short silently, so it is refused instead.
bool HasZeroByte(const std::string& text) { return text.find('\0') != std::string::npos; }

const char* Verdict(bool yes) { return yes ? "YES" : "NO"; }

}  // namespace

SafariExtensionViewController::SafariExtensionViewController(ExtensionLayers layers, size_t max_fields)
    : layers_(std::move(layers)), max_fields_(max_fields) {
  // An empty layer falls back to the real core or to the real device lookup, so each one can be
  // replaced on its own.
  if (!layers_.make_handle) {
    layers_.make_handle = [](void** handle) { return InitializeZODHandle(handle); };
  }
  if (!layers_.mac_address) {
    layers_.mac_address = [] { return DeviceInfoManager::macAddress(); };
  }
}

SafariExtensionViewController::~SafariExtensionViewController() = default;

SafariExtensionViewController& SafariExtensionViewController::sharedController() {
  // Built once, on the first call, by a thread-safe static initialiser. It is never deleted, so
  // references to it stay valid until the process exits.
  static SafariExtensionViewController* const shared = [] {
    static vantiro_platform::StderrDiagnosticLog log;
    static vantiro_platform::IcuInputPatternEngine patterns;
    return new SafariExtensionViewController(
        ExtensionLayers{vantiro_platform::ProcessSecureInput(), log, patterns, nullptr, nullptr});
  }();
  return *shared;
}

void SafariExtensionViewController::releaseAllFields() {
  // The pattern counts are dropped together with the fields, so input_patterns_ stays in step with
  // the registry.
  fields_.clear();
  input_patterns_.clear();
}

bool SafariExtensionViewController::hasRoomFor(std::initializer_list<std::string_view> ids) const {
  size_t num_new = 0;
  for (auto id = ids.begin(); id != ids.end(); ++id) {
    // An id listed twice counts once; for example, {"a","a"} with "a" unknown needs one free slot.
    const bool repeated = std::find(ids.begin(), id, *id) != id;
    if (!repeated && !fields_.contains(*id)) {
      ++num_new;
    }
  }
  // The min keeps the subtraction from wrapping if the registry already holds more than
  // max_fields_. For example, with max 10 and 9 fields, one new id fits but two do not.
  return num_new <= max_fields_ - std::min(fields_.size(), max_fields_);
}

ZodProperty* SafariExtensionViewController::field(const std::string& id) {
  auto found = fields_.find(id);
  if (found != fields_.end()) {
    return found->second.get();
  }
  // Existing fields are returned before this check, so a full registry still serves the ids it
  // already holds.
  if (fields_.size() >= max_fields_) {
    layers_.log.Write("Field not created: field limit reached");
    return nullptr;
  }
  void* handle = nullptr;
  if (layers_.make_handle(&handle) != QUZO_OK || handle == nullptr) {
    // Nothing is registered, so the next message naming the id tries again.
    layers_.log.Write("Field not created: no secure input handle");
    return nullptr;
  }
  auto property = std::make_unique<ZodProperty>(handle);
  ZodProperty* raw = property.get();
  // The registry owns the property. The returned raw pointer stays valid until the entry is
  // removed, as releaseAllFields does.
  fields_.emplace(id, std::move(property));
  return raw;
}

void* SafariExtensionViewController::initZodHandle(const std::string& id) {
  ZodProperty* f = field(id);
  return f != nullptr ? f->handle() : nullptr;
}

ZodProperty* SafariExtensionViewController::fieldOrNull(const std::string& id) const {
  auto found = fields_.find(id);
  return found != fields_.end() ? found->second.get() : nullptr;
}

void* SafariExtensionViewController::getZodHandleOrNull(const std::string& id) const {
  ZodProperty* f = fieldOrNull(id);
  return f != nullptr ? f->handle() : nullptr;
}

int32_t SafariExtensionViewController::getInputLength(const std::string& id) {
  int length = 0;
  // Any core failure reads as length 0.
  if (GetInputCharacterLength(initZodHandle(id), &length) != QUZO_OK) {
    return 0;
  }
  return length;
}

int64_t SafariExtensionViewController::insertCharacter(const std::string& id, const std::string* character) {
  ZodProperty* f = field(id);
  void* handle = f != nullptr ? f->handle() : nullptr;
  int length = 0;
  // -1 marks a field that can't be created or read, and it can't be confused with any real length.
  if (f == nullptr || GetInputCharacterLength(handle, &length) != QUZO_OK) {
    return -1;
  }
  // A full field or a null character returns the length unchanged, which the handler treats as a
  // refused key.
  if (f->maxLength() <= length || character == nullptr) {
    return length;
  }
  // Lengths are in bytes: a character whose bytes would take the value past
  // the maximum, or past what the core keeps, is refused whole rather than
  // stored in part, and before the pattern search, so that no search ever
  // reads more than the core would accept.
  const int64_t room = std::min<int64_t>(f->maxLength(), kMaxValueBytes) - length;
  if (room < 1 || static_cast<uint64_t>(character->size()) > static_cast<uint64_t>(room)) {
    return length;
  }
  if (!f->isMatchedWithRegex(*character)) {
    return length;
  }
  // The whole UTF-8 form goes in with its byte count, so a character such as
  // "é" (two bytes) is stored intact.
  const int size = static_cast<int>(character->size());
  if (InsertCharacter(handle, reinterpret_cast<const unsigned char*>(character->data()), size) != QUZO_OK) {
    return -1;
  }
  // Recorded only after the core has accepted the bytes, so the recorded sizes match what
  // deleteCharacter must remove.
  f->characterSizes().push_back(static_cast<uint32_t>(size));
  if (GetInputCharacterLength(handle, &length) != QUZO_OK) {
    return -1;
  }
  return length;
}

int64_t SafariExtensionViewController::deleteCharacter(const std::string& id) {
  ZodProperty* f = field(id);
  if (f == nullptr) {
    return -1;
  }
  void* handle = f->handle();
  // The core removes one byte at a time; a character goes whole.
  std::vector<uint32_t>& sizes = f->characterSizes();
  // With no recorded sizes, a single byte is removed.
  const uint32_t num_bytes = sizes.empty() ? 1 : sizes.back();
  for (uint32_t i = 0; i < num_bytes; ++i) {
    if (DeleteCharacter(handle) != QUZO_OK) {
      return -1;
    }
  }
  if (!sizes.empty()) {
    sizes.pop_back();
  }
  int length = 0;
  if (GetInputCharacterLength(handle, &length) != QUZO_OK) {
    return -1;
  }
  return length;
}

void SafariExtensionViewController::clear(const std::string& id) {
  ZodProperty* f = field(id);
  if (f == nullptr) {
    return;
  }
  (void)ClearAllCharacters(f->handle());
  f->characterSizes().clear();
}

bool SafariExtensionViewController::setMaxLength(const std::string& id, int64_t max_length) {
  ZodProperty* f = field(id);
  if (f != nullptr) {
    f->setMaxLength(max_length);
  }
  return f != nullptr;
}

bool SafariExtensionViewController::setMinLength(const std::string& id, int64_t min_length) {
  ZodProperty* f = field(id);
  if (f != nullptr) {
    f->setMinLength(min_length);
  }
  return f != nullptr;
}

bool SafariExtensionViewController::setInputRegex(const std::string& id, std::string_view input_regex) {
  ZodProperty* f = field(id);
  if (f == nullptr) {
    return false;
  }
  std::shared_ptr<const vantiro_platform::InputPattern> compiled;
  if (!input_regex.empty()) {
    compiled = layers_.patterns.Compile(input_regex);
  }
  // Only compiled patterns take memory worth counting; a refused one keeps
  // nothing.
  const auto counted = [](const std::shared_ptr<const vantiro_platform::InputPattern>& pattern) {
    return pattern != nullptr && pattern->compiled();
  };
  if (counted(compiled) && !input_patterns_.contains(compiled.get()) &&
      input_patterns_.size() >= kMaxInputPatternsPerPage) {
    // A new pattern would pass the page's bound (unless it replaces the
    // last use of the field's own): it refuses every key.
    const auto own =
        f->inputPattern() != nullptr ? input_patterns_.find(f->inputPattern().get()) : input_patterns_.end();
    // The field's own pattern frees a slot only if this field is its last user (count 1).
    // Otherwise compiled is reset, and the field gets the text without a pattern.
    if (own == input_patterns_.end() || own->second > 1) {
      compiled.reset();
    }
  }
  // The old count is released before the new one is added, so assigning the field its current
  // pattern object again leaves that object's count unchanged.
  if (counted(f->inputPattern())) {
    const auto own = input_patterns_.find(f->inputPattern().get());
    if (own != input_patterns_.end() && --own->second == 0) {
      input_patterns_.erase(own);
    }
  }
  if (counted(compiled)) {
    ++input_patterns_[compiled.get()];
  }
  f->setInputRegex(input_regex, std::move(compiled));
  return true;
}

bool SafariExtensionViewController::setVerifyRegex(const std::string& id, std::string_view verify_regex) {
  ZodProperty* f = field(id);
  if (f != nullptr) {
    f->setVerifyRegex(verify_regex);
  }
  return f != nullptr;
}

uint32_t SafariExtensionViewController::setServerRandom(const std::string& id,
                                                        const std::string& server_random) {
  void* handle = initZodHandle(id);
  // A text containing a zero byte never reaches the core, and both kinds of failure give
  // EXT_ERR_SERVER_RANDOM.
  if (HasZeroByte(server_random) || SetServerRandom(handle, server_random.c_str()) != QUZO_OK) {
    return EXT_ERR_SERVER_RANDOM;
  }
  return 0;
}

uint32_t SafariExtensionViewController::initDeviceFingerprintHandle(const std::string& server_random) {
  // The fingerprint field is an ordinary registry entry under a fixed id, so it counts toward
  // max_fields_.
  const std::string id(kDeviceFingerprintId);
  return setServerRandom(id, server_random);
}

std::optional<std::string> SafariExtensionViewController::getEncryptedValue(const std::string& id,
                                                                            int32_t cipherType,
                                                                            int32_t outputValueType,
                                                                            uint32_t* error_code) {
  void* handle = initZodHandle(id);
  int length = 0;
  // Only the status of this call is used; the length itself is not.
  if (GetInputCharacterLength(handle, &length) != QUZO_OK) {
    *error_code = EXT_ERR_INPUT_LENGTH;
    return std::nullopt;
  }
  char* out = nullptr;
  if (GetEncryptedValue(handle, cipherType, outputValueType, &out) != QUZO_OK || out == nullptr) {
    // The output is released on failure too, and delete[] on null does nothing.
    delete[] out;
    *error_code = EXT_ERR_ENCRYPTED_VALUE;
    return std::nullopt;
  }
  return TakeCoreText(out);
}

std::optional<std::string> SafariExtensionViewController::getEncryptedClientRandom(
    const std::string& id, int32_t cipherType, const std::string& public_key, uint32_t* error_code) {
  void* handle = initZodHandle(id);
  char* out = nullptr;
  if (HasZeroByte(public_key) ||
      GetEncryptedClientRandom(handle, cipherType, public_key.c_str(), /*nStringType=*/0, &out) != QUZO_OK ||
      out == nullptr) {
    delete[] out;
    *error_code = EXT_ERR_CLIENT_RANDOM;
    return std::nullopt;
  }
  return TakeCoreText(out);
}

bool SafariExtensionViewController::checkInputValueMatch(const std::string& id,
                                                         const std::string& another_id) {
  void* handle = initZodHandle(id);
  // The other id is only looked up, never created. An unknown id passes a null handle, and
  // is_match stays 0 unless the core sets it.
  void* another = getZodHandleOrNull(another_id);
  unsigned char is_match = 0;
  (void)CheckInputValueMatch(handle, another, &is_match);
  // Only an exact 1 counts as a match, and the call's status is ignored.
  return is_match == 1;
}

std::string SafariExtensionViewController::verifyPassword(const std::string& id) {
  ZodProperty* f = field(id);
  void* handle = f != nullptr ? f->handle() : nullptr;
  const bool has_verify_regex = f != nullptr && f->hasVerifyRegex();
  // A field without its own verify pattern uses kDefaultVerifyRegex. A field that can't be created
  // is checked through a null handle with default limits.
  const std::string pattern(has_verify_regex ? f->verifyRegex() : kDefaultVerifyRegex);

  int64_t result[3] = {0, 0, 0};
  // The core reads the pattern up to its first zero byte; one inside would
  // silently cut the pattern short, so it gets the core's answer for a
  // pattern that does not compile.
  const int64_t ret = HasZeroByte(pattern) ? static_cast<int32_t>(ZOD_E_REGEX_FAILED)
                                           : getPasswordVerifyResult(handle, pattern.c_str(), result, 3);
  // An empty value fills the entries with ZOD_E_NO_VALUE, never 0 or 1.
  if (static_cast<uint64_t>(result[1]) >= 2) {
    return "NO^NO^NO";
  }
  const int64_t max_length = f != nullptr ? f->maxLength() : ZodProperty::kDefaultMaxLength;
  const int64_t min_length = f != nullptr ? f->minLength() : 0;
  // For example, min 6 and max 20 with a count of 8 gives "YES".
  const char* length_ok = Verdict(result[0] >= min_length && result[0] <= max_length);
  // Without a field pattern, the first part names that case instead of giving a verdict.
  const std::string first = has_verify_regex ? Verdict(result[1] != 0) : "undefinedVerifyRegex";

  // Only the low 32 bits of the core's answer are kept, so -1 stays -1 however it was widened.
  const int32_t verdict = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ret)));
  switch (verdict) {
    case -1:
      return first + "^Error^" + length_ok;
    case 0:
      return first + "^NO^" + length_ok;
    case 1:
      return first + "^YES^" + length_ok;
    // Any other answer replaces the whole verdict text with its decimal value.
    default:
      return std::to_string(verdict);
  }
}

std::string SafariExtensionViewController::GetPasswordHash(const std::string& id) {
  void* handle = initZodHandle(id);
  char* out = nullptr;
  const QUZO_RESULT code =
      GetBase64InputHashValue(handle, reinterpret_cast<const unsigned char*>(kPasswordHashText),
                              static_cast<int>(sizeof(kPasswordHashText)), &out);
  if (code != QUZO_OK || out == nullptr) {
    delete[] out;
    // On failure a readable text is returned in place of the hash, so the caller always gets a
    // string.
    return "get hash value failed, code " + std::to_string(static_cast<int32_t>(code));
  }
  return TakeCoreText(out);
}

int32_t SafariExtensionViewController::getCipherAttributes(const std::string& id,
                                                           CipherAttributes& attributes) {
  void* handle = initZodHandle(id);
  // Zero-filled so that any entry the core leaves unwritten reads as false or 0.
  int a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const QUZO_RESULT code = GetCipherAttributes(handle, a, 8);
  if (code != QUZO_OK) {
    return static_cast<int32_t>(code);
  }
  attributes.has_upper = a[0] != 0;
  attributes.has_lower = a[1] != 0;
  attributes.has_digit = a[2] != 0;
  attributes.has_other = a[3] != 0;
  attributes.is_one_run = a[4] != 0;
  attributes.all_equal = a[5] != 0;
  attributes.longest_run = a[6];
  attributes.longest_repeat = a[7];
  return 0;
}

std::string SafariExtensionViewController::getMacAddress(std::string_view /*parameters*/,
                                                         std::string_view /*handle_id*/) {
  // The layer's lookup, which defaults to DeviceInfoManager::macAddress.
  return layers_.mac_address();
}

}  // namespace vantiro_extension
