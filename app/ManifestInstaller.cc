#include "app/ManifestInstaller.h"

#include <optional>

#include "app/DisplayText.h"
#include "app/HostManifest.h"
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

}  // namespace

bool InstallManifests(std::string_view identifier, std::span<const ManifestLocation> locations,
                      const InstallRequest& request, std::ostream& out, std::ostream& err) {
  if (std::optional<std::string> problem = RequestProblem(identifier, request)) {
    err << "vantiro: " << *problem << '\n';
    return false;
  }
  bool all_ok = true;
  for (const ManifestLocation& location : locations) {
    const std::vector<std::string>& ids =
        UsesAllowedOrigins(location.browser) ? request.chromium_extension_ids : request.firefox_extension_ids;
    const std::optional<std::string> manifest =
        BuildManifest(location.browser, identifier, request.host, ids);
    if (!manifest.has_value()) {
      err << "vantiro: The host program path " << Quoted(request.host) << " is not valid UTF-8.\n";
      return false;
    }
    const std::filesystem::path file = location.directory / ManifestFileName(identifier);
    const FileWrite written = WriteFileAtomically(file, *manifest, kManifestMode);
    switch (written.status) {
      case FileWrite::Status::kWritten:
        out << "written: " << file.native() << '\n';
        break;
      case FileWrite::Status::kUnchanged:
        out << "unchanged: " << file.native() << '\n';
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
