#ifndef APP_EXTENSION_IDENTIFIER_H_
#define APP_EXTENSION_IDENTIFIER_H_

#include <string_view>

namespace vantiro_app {

// The identifier of the extension this application carries: the name of its
// native-messaging host. Browsers accept only lowercase letters, digits,
// underscores and dots in a host name, and look the host up in
// "<identifier>.json". This is the only thing the application and the
// extension have in common; nothing else is shared.
inline constexpr std::string_view kExtensionIdentifier = "com.vantiro.extension";

// The file name of the extension's host program. `vantiro install` looks for
// it next to its own executable unless --host names it.
inline constexpr std::string_view kExtensionProgramName = "VantiroExtension";

}  // namespace vantiro_app

#endif  // APP_EXTENSION_IDENTIFIER_H_
