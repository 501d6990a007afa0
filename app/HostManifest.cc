/*
 * Builds the JSON host manifest that install writes, and checks an installed one. BuildManifest
 * emits name, description, path, type and the browser's allowed list. InstalledExtensionIds reads
 * back the ids an existing manifest lists, accepting the placeholder. CheckManifestFile reads the
 * file and rejects it if other users could alter it or its folders. It then hands the text to
 * CheckManifestText, which checks each field, the host program and the allowed list in that order
 * and reports the first problem. Chromium-based browsers store ids wrapped as origins and Firefox
 * stores them bare; UsesAllowedOrigins chooses between the two throughout.
 */
#include "app/HostManifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/DisplayText.h"
#include "app/PathTrust.h"
#include "app/SmallFile.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kChromiumOriginPrefix = "chrome-extension://";
constexpr std::string_view kChromiumOriginSuffix = "/";

// Both cases are accepted, so a GUID may be written in upper- or lowercase hex.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view AllowedListKey(Browser browser) {
  return UsesAllowedOrigins(browser) ? "allowed_origins" : "allowed_extensions";
}

// The origin's extension id, or none when `origin` is not of the form
// "chrome-extension://<id>/".
std::optional<std::string_view> OriginExtensionId(std::string_view origin) {
  if (!origin.starts_with(kChromiumOriginPrefix) || !origin.ends_with(kChromiumOriginSuffix) ||
      origin.size() < kChromiumOriginPrefix.size() + kChromiumOriginSuffix.size()) {
    return std::nullopt;
  }
  origin.remove_prefix(kChromiumOriginPrefix.size());
  origin.remove_suffix(kChromiumOriginSuffix.size());
  return origin;
}

// `what` is appended after the quoted path, so it must read as the rest of a sentence, e.g. "is
// not a JSON object."
ManifestCheck Invalid(const fs::path& file, std::string_view what) {
  return ManifestCheck{ManifestCheck::Status::kInvalid,
                       "The native-messaging host manifest " + Quoted(file) + " " + std::string(what)};
}

// A field that must hold text. Sets `problem` and returns null when it is
// missing or of another type.
const std::string* TextField(const Json& doc, std::string_view key, std::string& problem) {
  const auto it = doc.find(key);
  if (it == doc.end()) {
    problem = "has no \"" + std::string(key) + "\".";
    return nullptr;
  }
  if (!it->is_string()) {
    problem = "has a \"" + std::string(key) + "\" that is not text.";
    return nullptr;
  }
  // The pointer refers into doc and stays usable only while doc lives unchanged.
  return it->get_ptr<const std::string*>();
}

// Judges the list of allowed extensions; returns what is wrong or none.
std::optional<std::string> AllowedListProblem(Browser browser, const Json& doc) {
  const std::string key(AllowedListKey(browser));
  const auto it = doc.find(key);
  if (it == doc.end()) return "has no \"" + key + "\", so no extension may start the host.";
  if (!it->is_array()) return "has a \"" + key + "\" that is not a list.";
  // An empty list gets its own message, because it parses but lets no extension start the host.
  if (it->empty()) return "has an empty \"" + key + "\", so no extension may start the host.";
  for (const Json& entry : *it) {
    if (!entry.is_string()) return "has an entry in \"" + key + "\" that is not text.";
    const std::string& text = entry.get_ref<const std::string&>();
    std::string_view id = text;
    // Chromium entries must be full origins; only the id inside is judged below.
    if (UsesAllowedOrigins(browser)) {
      const std::optional<std::string_view> origin_id = OriginExtensionId(text);
      if (!origin_id.has_value()) {
        return "lists " + Quoted(text) + " in \"" + key +
               "\", which is not of the form \"chrome-extension://<id>/\".";
      }
      id = *origin_id;
    }
    const std::string_view placeholder =
        UsesAllowedOrigins(browser) ? kChromiumExtensionIdPlaceholder : kFirefoxExtensionIdPlaceholder;
    // Checked before validity so the message says how to replace the placeholder instead of
    // calling it an invalid id.
    if (id == placeholder) {
      return "still holds the placeholder " + Quoted(placeholder) + " in \"" + key +
             "\": run \"vantiro install --browser " + std::string(BrowserName(browser)) + " --" +
             (UsesAllowedOrigins(browser) ? "chromium" : "firefox") + "-extension-id ID\".";
    }
    const bool valid =
        UsesAllowedOrigins(browser) ? IsValidChromiumExtensionId(id) : IsValidFirefoxExtensionId(id);
    // The first bad entry ends the check, so later entries are not reported.
    if (!valid) return "lists " + Quoted(text) + " in \"" + key + "\", which is not a valid extension id.";
  }
  return std::nullopt;
}

}  // namespace

bool IsValidChromiumExtensionId(std::string_view id) {
  // Exactly 32 letters from 'a' to 'p'. For example, 32 'a's pass, while any uppercase letter,
  // digit or 'q' fails.
  if (id.size() != 32) return false;
  for (char c : id) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

bool IsValidFirefoxExtensionId(std::string_view id) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') {
    for (size_t i = 1; i < 37; ++i) {
      const bool dash = (i == 9 || i == 14 || i == 19 || i == 24);
      if (dash ? id[i] != '-' : !IsHexDigit(id[i])) return false;
    }
    return true;
  }
  // local@domain: the local part may be empty, the domain may not.
  const size_t at = id.find('@');
  // Needs an '@' with at least one byte after it, so "@x" passes and "a@" fails. Only the first
  // '@' is skipped below, so "a@b@c" fails.
  if (at == std::string_view::npos || at + 1 == id.size()) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == at) continue;
    if (!IsAsciiAlnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::string ChromiumExtensionOrigin(std::string_view id) {
  return std::string(kChromiumOriginPrefix) + std::string(id) + std::string(kChromiumOriginSuffix);
}

std::optional<std::string> BuildManifest(Browser browser, std::string_view identifier, const fs::path& host,
                                         std::span<const std::string> extension_ids) {
  Json allowed = Json::array();
  // With no ids, the manifest lists only the placeholder, which CheckManifestText later reports as
  // still needing replacement.
  if (extension_ids.empty()) {
    allowed.push_back(UsesAllowedOrigins(browser) ? ChromiumExtensionOrigin(kChromiumExtensionIdPlaceholder)
                                                  : std::string(kFirefoxExtensionIdPlaceholder));
  }
  for (const std::string& id : extension_ids) {
    allowed.push_back(UsesAllowedOrigins(browser) ? ChromiumExtensionOrigin(id) : id);
  }
  // ordered_json keeps the fields in the order written here.
  nlohmann::ordered_json manifest;
  manifest["name"] = std::string(identifier);
  manifest["description"] = std::string(kManifestDescription);
  // The path is written as given; it is not made absolute or checked here.
  manifest["path"] = host.native();
  manifest["type"] = "stdio";
  manifest[std::string(AllowedListKey(browser))] = std::move(allowed);
  try {
    // dump(2) indents by two spaces, and the newline ends the file. dump throws when a string is
    // not valid UTF-8, so such a host path or id yields none.
    return manifest.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    // Thrown for text that is not valid UTF-8.
    return std::nullopt;
  }
}

std::optional<std::string> HostProgramProblem(const fs::path& host) {
  // stat follows symbolic links, so mode and owner are those of the file a link finally points to.
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    // ENOTDIR covers a path whose folder part is a regular file.
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return "cannot be examined: " + std::error_code(errno, std::generic_category()).message();
  }
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // access checks execute permission for the process's real user and group ids.
  if (::access(host.c_str(), X_OK) != 0) return "is not executable";
  // The browser runs whatever is there: nobody but the user (or root) may
  // be able to change the program or put another in its place.
  const Trust trust = JudgeEntry(st.st_mode, st.st_uid, ::geteuid(), std::nullopt);
  if (trust != Trust::kTrusted) return "can be changed by other users: it " + TrustText(trust, st.st_uid);
  if (std::optional<std::string> problem = FolderTrustProblem(host, ::geteuid(), /*allow_missing=*/false)) {
    return "can be replaced by other users: " + *problem;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> InstalledExtensionIds(Browser browser, std::string_view text,
                                                              std::string& problem) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception&) {
    problem = "is not valid JSON";
    return std::nullopt;
  }
  if (!doc.is_object()) {
    problem = "is not a JSON object";
    return std::nullopt;
  }
  const std::string key(AllowedListKey(browser));
  const auto it = doc.find(key);
  // Missing, non-list and empty lists share one message here, unlike AllowedListProblem.
  if (it == doc.end() || !it->is_array() || it->empty()) {
    problem = "has no list of extensions in \"" + key + "\"";
    return std::nullopt;
  }
  const std::string_view placeholder =
      UsesAllowedOrigins(browser) ? kChromiumExtensionIdPlaceholder : kFirefoxExtensionIdPlaceholder;
  std::vector<std::string> ids;
  for (const Json& entry : *it) {
    if (!entry.is_string()) {
      problem = "has an entry in \"" + key + "\" that is not text";
      return std::nullopt;
    }
    const std::string& entry_text = entry.get_ref<const std::string&>();
    const std::optional<std::string_view> id = UsesAllowedOrigins(browser)
                                                   ? OriginExtensionId(entry_text)
                                                   : std::optional<std::string_view>(entry_text);
    // Unlike AllowedListProblem, the placeholder counts as an extension here, so a manifest still
    // holding it can be read back.
    const bool valid = id.has_value() &&
                       (*id == placeholder || (UsesAllowedOrigins(browser) ? IsValidChromiumExtensionId(*id)
                                                                           : IsValidFirefoxExtensionId(*id)));
    if (!valid) {
      problem = "lists " + Quoted(entry_text) + " in \"" + key + "\", which is not an extension";
      return std::nullopt;
    }
    ids.emplace_back(*id);
  }
  return ids;
}

ManifestCheck CheckManifestText(Browser browser, std::string_view identifier, const fs::path& file,
                                std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // e.byte is the library's byte position of the parse failure, shown to help locate it.
    return Invalid(file, "is not valid JSON (error at byte " + std::to_string(e.byte) + ").");
  } catch (const Json::exception&) {
    return Invalid(file, "is not valid JSON.");
  }
  if (!doc.is_object()) return Invalid(file, "is not a JSON object.");

  std::string problem;
  // Fields are checked in a fixed order and the first problem is returned, so one manifest gives
  // one message.
  const std::string* name = TextField(doc, "name", problem);
  if (name == nullptr) return Invalid(file, problem);
  if (*name != identifier) {
    return Invalid(file, "names the host " + Quoted(*name) + ", not " + Quoted(identifier) + ".");
  }
  if (TextField(doc, "description", problem) == nullptr) return Invalid(file, problem);
  const std::string* type = TextField(doc, "type", problem);
  if (type == nullptr) return Invalid(file, problem);
  if (*type != "stdio") return Invalid(file, "has the type " + Quoted(*type) + ", not \"stdio\".");

  const std::string* path = TextField(doc, "path", problem);
  if (path == nullptr) return Invalid(file, problem);
  // Browsers on Linux start the host only from an absolute path.
  if (path->empty() || path->front() != '/') {
    return Invalid(file, "names the host program " + Quoted(*path) + ", which is not an absolute path.");
  }
  // The fragment completes the sentence, e.g. "names the host program "/x", which does not exist."
  if (std::optional<std::string> host_problem = HostProgramProblem(*path)) {
    return Invalid(file, "names the host program " + Quoted(*path) + ", which " + *host_problem + ".");
  }
  // The allowed list is judged last, only once the host program has passed.
  if (std::optional<std::string> list_problem = AllowedListProblem(browser, doc)) {
    return Invalid(file, *list_problem);
  }
  return ManifestCheck{ManifestCheck::Status::kValid, {}};
}

ManifestCheck CheckManifestFile(Browser browser, std::string_view identifier, const fs::path& file) {
  // The read is limited to kMaxManifestLen bytes and reports the file's mode and owner along with
  // its content.
  const FileRead read = ReadSmallRegularFile(file, kMaxManifestLen);
  switch (read.status) {
    case FileRead::Status::kOk:
      // The browser runs whatever program the manifest names, so nobody
      // but the user (or root) may be able to change it.
      if ((read.mode & (S_IWGRP | S_IWOTH)) != 0 || (read.owner != ::geteuid() && read.owner != 0)) {
        return Invalid(file,
                       "can be changed by other users (it is writable by its group or by others, or "
                       "belongs to another user). Run \"vantiro install\" to write it again.");
      }
      if (std::optional<std::string> problem =
              FolderTrustProblem(file, ::geteuid(), /*allow_missing=*/false)) {
        return Invalid(file, "can be replaced by other users: " + *problem + ".");
      }
      return CheckManifestText(browser, identifier, file, read.content);
    case FileRead::Status::kMissing:
      // Absence is its own status, not kInvalid, so callers can ignore a browser without a
      // manifest.
      return ManifestCheck{ManifestCheck::Status::kMissing, {}};
    case FileRead::Status::kNotRegular:
      return Invalid(file, "is not a regular file.");
    case FileRead::Status::kTooLarge:
      return Invalid(file, "is larger than " + std::to_string(kMaxManifestLen) + " bytes.");
    case FileRead::Status::kError:
      // Falls through to the message below, which turns the saved errno into text.
      break;
  }
  return Invalid(
      file, "cannot be read: " + std::error_code(read.error_number, std::generic_category()).message() + ".");
}

}  // namespace vantiro_app
