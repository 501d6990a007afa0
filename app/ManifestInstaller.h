// `vantiro install`: writes the extension's native-messaging host manifest
// into each selected browser's directory.
#ifndef APP_MANIFEST_INSTALLER_H_
#define APP_MANIFEST_INSTALLER_H_

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Browser.h"

namespace vantiro_app {

struct InstallRequest {
  std::filesystem::path host;                       // the host program, absolute
  std::vector<std::string> chromium_extension_ids;  // bare ids, 32 letters a-p
  std::vector<std::string> firefox_extension_ids;
};

// Checks the request first (the host program exists, is executable and no
// one but the user or root can change it or its folders, the ids are valid)
// and each location (no one else can change the folders the manifest goes
// in; without ids of the location's browser kind, the ids an existing
// manifest allows are kept, and only a new manifest gets the placeholder),
// and writes nothing when any of that fails. Then writes each location's
// manifest atomically, leaving identical ones untouched, and prints
// "written: <file>" or "unchanged: <file>" on `out` for each and the reason
// on `err` for each that failed. True when every location succeeded.
bool InstallManifests(std::string_view identifier, std::span<const ManifestLocation> locations,
                      const InstallRequest& request, std::ostream& out, std::ostream& err);

}  // namespace vantiro_app

#endif  // APP_MANIFEST_INSTALLER_H_
