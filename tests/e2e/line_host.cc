// A stand-in for the host program's `--lines` mode, used by the session test
// only while the real host program is not part of the build: one envelope per
// line in, the dispatcher's reply (if any) per line out, the page token
// echoed. It has one field scope for all pages.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "extension/SafariExtensionHandler.h"

int main() {
  vantiro_extension::SafariExtensionHandler handler;
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json envelope = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!envelope.is_object() || !envelope.contains("name") || !envelope["name"].is_string()) {
      continue;
    }
    const nlohmann::json user_info = envelope.value("userInfo", nlohmann::json::object());
    const vantiro_extension::MaybeReply reply =
        handler.messageReceivedWithName(envelope["name"].get<std::string>(), user_info);
    if (reply) {
      nlohmann::json out = {{"name", reply->name}, {"userInfo", reply->userInfo}};
      if (envelope.contains("page")) {
        out["page"] = envelope["page"];
      }
      std::cout << out.dump() << std::endl;
    }
  }
  return 0;
}
