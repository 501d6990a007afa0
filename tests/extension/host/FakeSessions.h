// A stand-in dispatcher with one small store per scope, recording what the
// host asks of it.
//
//   "start"               -> {"key": "initQivs"}
//   "set" {id, value}     -> stores value under id in the scope; {"key": "set", "zodHandleId": id}
//   "get" {id}            -> {"key": "get", "zodHandleId": id, "result": value or "none"}
//   "print"               -> writes to standard output every way a layer could; no reply
//   "throw"               -> throws std::bad_alloc
//   "probe"               -> {"key": "probe", "dumpable": <PR_GET_DUMPABLE>,
//                             "core": <RLIMIT_CORE soft limit>, "sigpipe_ignored": <bool>}
//   anything else         -> no reply
#ifndef TESTS_EXTENSION_HOST_FAKE_SESSIONS_H_
#define TESTS_EXTENSION_HOST_FAKE_SESSIONS_H_

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "extension/host/PageSessions.h"

namespace vantiro_host_test {

class FakeSessions final : public vantiro_host::PageSessions {
 public:
  std::optional<nlohmann::json> Dispatch(const std::optional<std::string>& scope, const std::string& name,
                                         const nlohmann::json& userInfo) override {
    calls.push_back("dispatch " + scope.value_or("-") + " " + name);
    auto& fields = stores[scope];
    const std::string id = userInfo.value("zodHandleId", std::string());
    if (name == "start") return nlohmann::json{{"key", "initQivs"}};
    if (name == "set") {
      fields[id] = userInfo.value("value", std::string());
      return nlohmann::json{{"key", "set"}, {"zodHandleId", id}};
    }
    if (name == "get") {
      const auto it = fields.find(id);
      return nlohmann::json{
          {"key", "get"}, {"zodHandleId", id}, {"result", it == fields.end() ? "none" : it->second}};
    }
    if (name == "throw") throw std::bad_alloc();
    if (name == "probe") {
      struct rlimit core {};
      ::getrlimit(RLIMIT_CORE, &core);
      struct sigaction pipe_action {};
      ::sigaction(SIGPIPE, nullptr, &pipe_action);
      return nlohmann::json{{"key", "probe"},
                            {"dumpable", ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)},
                            {"core", static_cast<uint64_t>(core.rlim_cur)},
                            {"sigpipe_ignored", pipe_action.sa_handler == SIG_IGN}};
    }
    if (name == "print") {
      std::printf("stray printf\n");
      std::fflush(stdout);
      std::cout << "stray cout" << std::endl;
      const char raw[] = "stray write\n";
      (void)!::write(STDOUT_FILENO, raw, sizeof raw - 1);
    }
    return std::nullopt;
  }

  void ClosePage(const std::string& scope) override {
    calls.push_back("close " + scope);
    stores.erase(scope);
  }

  void CloseAll() override {
    calls.push_back("close-all");
    stores.clear();
  }

  std::map<std::optional<std::string>, std::map<std::string, std::string>> stores;
  std::vector<std::string> calls;
};

}  // namespace vantiro_host_test

#endif  // TESTS_EXTENSION_HOST_FAKE_SESSIONS_H_
