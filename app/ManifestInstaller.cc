#include "app/ManifestInstaller.h"

#include <unistd.h>

#include <optional>
#include <system_error>

#include "app/DisplayText.h"
#include "app/HostManifest.h"
#include "app/PathTrust.h"
#include "app/SmallFile.h"

namespace vantiro_app {
namespace {

// Manifests are read by the browser running as the same user; they hold
// nothing secret.
constexpr mode_t kManifestMode = 0644;

std::optional<std::string> RequestProblem(std::string_view identifier, const InstallRequest& request) {
  if (!IsValidHostName(identifier)) {
    return "The extension identifier " + Quoted(identifier) + " is not a valid native-messaging host name.";
  }
  if (!request.host.is_absolute())
    return "The host program " + Quoted(request.host) + " is not an absolute path.";
  if (std::optional<std::string> problem = HostProgramProblem(request.host)) {
    return "The host program " + Quoted(request.host) + " " + *problem + ".";
  }
  // JSON carries only UTF-8 text.
  if (!BuildManifest(Browser::kChromium, identifier, request.host, {}).has_value()) {
    return "The host program path " + Quoted(request.host) + " is not valid UTF-8.";
  }
  for (const std::string& id : request.chromium_extension_ids) {
    if (!IsValidChromiumExtensionId(id)) {
      return Quoted(id) + " is not a Chromium extension id (32 letters from a to p).";
    }
  }
  for (const std::string& id : request.firefox_extension_ids) {
    if (!IsValidFirefoxExtensionId(id)) {
      return Quoted(id) + " is not a Firefox extension id (name@example.org or {GUID}).";
    }
  }
  return std::nullopt;
}

struct PlannedWrite {
  std::filesystem::path file;
  std::string manifest;
};

std::string IdOption(Browser browser) {
  return UsesAllowedOrigins(browser) ? "--chromium-extension-id" : "--firefox-extension-id";
}

// The extensions the manifest in `file` allows, kept when the request names
// none for its browser: replacing them with the placeholder would switch off
// an installation that works. A new manifest gets the placeholder.
std::optional<std::vector<std::string>> IdsToKeep(Browser browser, const std::filesystem::path& file,
                                                  std::string& problem) {
  const FileRead existing = ReadSmallRegularFile(file, kMaxManifestLen);
  const std::string name = "The native-messaging host manifest " + Quoted(file);
  const std::string name_them = ": name the extensions with " + IdOption(browser) + " ID.";
  switch (existing.status) {
    case FileRead::Status::kMissing:
      return std::vector<std::string>();
    case FileRead::Status::kOk: {
      // Ids someone else could have written are not carried over.
      const Trust trust = JudgeEntry(existing.mode, existing.owner, ::geteuid(), std::nullopt);
      if (trust != Trust::kTrusted) {
        problem = name + " " + TrustText(trust, existing.owner) +
                  ", so the extensions it allows are not kept" + name_them;
        return std::nullopt;
      }
      std::string why;
      std::optional<std::vector<std::string>> ids = InstalledExtensionIds(browser, existing.content, why);
      if (!ids.has_value()) problem = name + " " + why + ", so there are no extensions to keep" + name_them;
      return ids;
    }
    case FileRead::Status::kNotRegular:
      problem = name + " is not a regular file.";
      return std::nullopt;
    case FileRead::Status::kTooLarge:
      problem = name + " is larger than " + std::to_string(kMaxManifestLen) + " bytes" + name_them;
      return std::nullopt;
    case FileRead::Status::kError:
      break;
  }
  problem = name +
            " cannot be read: " + std::error_code(existing.error_number, std::generic_category()).message() +
            ".";
  return std::nullopt;
}

// What to write at `location`, or why nothing may be written there.
std::optional<std::string> PlanLocation(std::string_view identifier, const ManifestLocation& location,
                                        const InstallRequest& request, PlannedWrite& planned) {
  planned.file = location.directory / ManifestFileName(identifier);
  // The folders the manifest will be in, as far as they exist: whoever else
  // may write them could put another manifest in its place.
  if (std::optional<std::string> problem =
          FolderTrustProblem(planned.file, ::geteuid(), /*allow_missing=*/true)) {
    return "Other users could replace the native-messaging host manifest " + Quoted(planned.file) + ": " +
           *problem + ".";
  }
  std::vector<std::string> ids =
      UsesAllowedOrigins(location.browser) ? request.chromium_extension_ids : request.firefox_extension_ids;
  if (ids.empty()) {
    std::string problem;
    std::optional<std::vector<std::string>> kept = IdsToKeep(location.browser, planned.file, problem);
    if (!kept.has_value()) return problem;
    ids = std::move(*kept);
  }
  std::optional<std::string> manifest = BuildManifest(location.browser, identifier, request.host, ids);
  if (!manifest.has_value()) return "The host program path " + Quoted(request.host) + " is not valid UTF-8.";
  planned.manifest = std::move(*manifest);
  return std::nullopt;
}

}  // namespace

bool InstallManifests(std::string_view identifier, std::span<const ManifestLocation> locations,
                      const InstallRequest& request, std::ostream& out, std::ostream& err) {
  if (std::optional<std::string> problem = RequestProblem(identifier, request)) {
    err << "vantiro: " << *problem << '\n';
    return false;
  }
  // Every location is judged before any is written, so a refused request
  // changes nothing.
  std::vector<PlannedWrite> plan(locations.size());
  bool refused = false;
  for (size_t i = 0; i < locations.size(); ++i) {
    if (std::optional<std::string> problem = PlanLocation(identifier, locations[i], request, plan[i])) {
      err << "vantiro: " << *problem << '\n';
      refused = true;
    }
  }
  if (refused) return false;

  bool all_ok = true;
  for (const PlannedWrite& planned : plan) {
    const FileWrite written = WriteFileAtomically(planned.file, planned.manifest, kManifestMode);
    switch (written.status) {
      case FileWrite::Status::kWritten:
        out << "written: " << planned.file.native() << '\n';
        break;
      case FileWrite::Status::kUnchanged:
        out << "unchanged: " << planned.file.native() << '\n';
        break;
      case FileWrite::Status::kFailed:
        err << "vantiro: " << written.description << '\n';
        all_ok = false;
        break;
    }
  }
  return all_ok;
}

}  // namespace vantiro_app
