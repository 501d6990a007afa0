// The native-messaging host manifest: building it for `vantiro install` and
// judging an installed one.
//
// A manifest is a JSON object (RFC 8259) with the fields "name" (the host
// name), "description", "path" (absolute path of the host program), "type"
// ("stdio") and the extensions allowed to start the host: "allowed_origins"
// ("chrome-extension://<id>/") for Chromium-based browsers,
// "allowed_extensions" (extension ids) for Firefox.
#ifndef APP_HOST_MANIFEST_H_
#define APP_HOST_MANIFEST_H_

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Browser.h"

namespace vantiro_app {

// Manifests larger than this are refused unread; ours is a few hundred bytes.
inline constexpr size_t kMaxManifestLen = 64 * 1024;

// Written in place of the allowed extension when `vantiro install` is given
// none; a package installer that knows the published extension's id replaces
// it. A manifest that still holds it allows no extension, so the check fails.
inline constexpr std::string_view kChromiumExtensionIdPlaceholder = "REPLACE_WITH_CHROMIUM_EXTENSION_ID";
inline constexpr std::string_view kFirefoxExtensionIdPlaceholder = "REPLACE_WITH_FIREFOX_EXTENSION_ID";

inline constexpr std::string_view kManifestDescription = "Vantiro protected password field";

// A host name browsers accept: lowercase letters, digits and underscores in
// dot-separated parts, none of them empty.
constexpr bool IsValidHostName(std::string_view name) {
  bool part_empty = true;
  for (char c : name) {
    if (c == '.') {
      if (part_empty) return false;
      part_empty = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      part_empty = false;
    } else {
      return false;
    }
  }
  return !part_empty;
}

// A Chromium extension id: 32 letters from 'a' to 'p'.
bool IsValidChromiumExtensionId(std::string_view id);

// A Firefox extension id: "{8-4-4-4-12 hex digits}" or an e-mail-like
// "local@domain" of letters, digits, '-', '.' and '_'.
bool IsValidFirefoxExtensionId(std::string_view id);

// The origin Chromium-based browsers give an extension: "chrome-extension://<id>/".
std::string ChromiumExtensionOrigin(std::string_view id);

// The manifest `browser` should find for host `identifier` running the
// program `host` (an absolute path), allowing the extensions `extension_ids`
// (ids of that browser's kind; the placeholder when empty). Two-space
// indentation, fixed field order and a final newline, so the same input
// always gives the same bytes. None when `host` is not valid UTF-8, which
// JSON cannot carry.
std::optional<std::string> BuildManifest(Browser browser, std::string_view identifier,
                                         const std::filesystem::path& host,
                                         std::span<const std::string> extension_ids);

// Why `host` (absolute) cannot serve as the host program, as a phrase that
// follows the program's name ("does not exist", "is not a regular file", "is
// not executable", "cannot be examined: <reason>", "can be changed by other
// users: it is writable by its group", "can be replaced by other users: the
// folder \"/opt\" is writable by others"; see PathTrust.h), or none when it
// can.
std::optional<std::string> HostProgramProblem(const std::filesystem::path& host);

// The extensions an installed manifest's `text` allows, as bare ids of
// `browser`'s kind in their order: what `vantiro install` without ids keeps.
// The placeholder counts as an id, so installing twice without ids keeps it.
// None, with `problem` set to a phrase that follows the manifest's name ("is
// not valid JSON", "has no list of extensions in \"allowed_origins\"",
// "lists \"x\" in \"allowed_origins\", which is not an extension"), when the
// list is missing or empty or any entry is not an id: rewriting would lose it.
std::optional<std::vector<std::string>> InstalledExtensionIds(Browser browser, std::string_view text,
                                                              std::string& problem);

// The verdict on one browser's manifest file.
struct ManifestCheck {
  enum class Status { kMissing, kValid, kInvalid };
  Status status = Status::kMissing;
  std::string description;  // for kInvalid: what is wrong, for the user
};

// Judges the manifest text read from `file` (named in the description).
ManifestCheck CheckManifestText(Browser browser, std::string_view identifier,
                                const std::filesystem::path& file, std::string_view text);

// Reads `file` and judges it.
ManifestCheck CheckManifestFile(Browser browser, std::string_view identifier,
                                const std::filesystem::path& file);

}  // namespace vantiro_app

#endif  // APP_HOST_MANIFEST_H_
