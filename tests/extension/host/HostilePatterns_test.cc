// The host program against a hostile page's patterns: whatever pattern a
// page sets, the host answers its next keystroke promptly (every other
// page's messages wait behind the same loop). Each case drives the built
// program over its line protocol and allows each reply about 2 seconds: far
// above the budget of a pattern operation (tens of milliseconds), so that a
// loaded machine does not fail it, and far below what these patterns took
// without bounds (a minute and more).
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZODKit/Src/CoreRegex.h"
#include "tests/e2e/host_pipe.h"

namespace {

using nlohmann::json;

// Plus the core's match budget, which sanitizer builds scale up.
constexpr int kReplyTimeoutMs = 2000 + 2 * static_cast<int>(zodkit::kRegexMatchBudget.count());

std::string Repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

json Envelope(const char* name, json userInfo) {
  return {{"name", name}, {"userInfo", userInfo}, {"page", "p"}};
}
json Call(const std::string& detail) { return Envelope("call", {{"detail", detail}}); }
json Insert(const std::string& id, const std::string& key) {
  return Envelope("insert", {{"zodHandleId", id}, {"key", key}});
}

// A message and what its reply's "userInfo" must hold, or no reply at all.
struct Step {
  json message;
  std::optional<json> reply;      // entries the reply must carry; nullopt: none expected
  std::string result_start = {};  // what the reply's "result" must start with
};

json Length(const std::string& id, int64_t n) {
  return {{"key", "updateKeyLength"}, {"zodHandleId", id}, {"inputLength", n}};
}
json Result(const std::string& id, const char* function, const std::string& result) {
  return {{"key", function}, {"zodHandleId", id}, {"result", result}};
}

struct HostileCase {
  const char* name;
  std::vector<Step> steps;
};

class HostilePatternTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePatternTest, NextKeystrokeIsAnsweredPromptly) {
  vantiro_e2e::HostPipe host;
  std::string error;
  ASSERT_TRUE(host.Start(VANTIRO_EXTENSION_PATH, &error)) << error;
  for (const Step& step : GetParam().steps) {
    ASSERT_TRUE(host.Send(step.message));
    if (!step.reply.has_value()) continue;
    const std::optional<json> reply = host.Receive(kReplyTimeoutMs, &error);
    ASSERT_TRUE(reply.has_value()) << step.message.dump().substr(0, 120) << ": " << error;
    for (const auto& [key, value] : step.reply->items()) {
      EXPECT_EQ((*reply)["userInfo"][key], value) << key << " in " << reply->dump();
    }
    if (!step.result_start.empty()) {
      EXPECT_EQ((*reply)["userInfo"].value("result", "").rfind(step.result_start, 0), 0u) << reply->dump();
    }
  }
  EXPECT_EQ(host.Finish(), 0);
}

// ZOD_E_REGEX_FAILED (0xE0010005) as the page reads it.
constexpr char kRegexFailed[] = "-536805371";

const std::string kGroupsRepeated = "(?:" + Repeat("(a*)", 250) + "){60}";  // 1,008 characters

const HostileCase kHostileCases[] = {
    {"InputPatternWithBackReferences",
     {{Call("f##setMaxLength##2147483647"), json{{"maxLength", 2147483647}}},
      {Call("f##setInputRegex##(.*)\\1\\1b"), json{{"inputRegex", "(.*)\\1\\1b"}}},
      // Longer than the core keeps: refused before any search, no reply.
      {Insert("f", std::string(60000, 'a') + "!"), std::nullopt},
      // Longer than a pattern with back-references searches: refused.
      {Insert("f", std::string(1023, 'a') + "!"), std::nullopt},
      // The longest key such a pattern searches: stopped by the budget.
      {Insert("f", std::string(255, 'a') + "!"), std::nullopt},
      {Insert("f", "b"), Length("f", 1)},
      {Insert("g", "q"), Length("g", 1)}}},
    {"VerifyPatternWithRepeatedGroups",
     {{Call("f##setMaxLength##2147483647"), json{{"maxLength", 2147483647}}},
      {Insert("f", std::string(1024, 'a')), Length("f", 1024)},
      {Call("f##setVerifyRegex##" + kGroupsRepeated), json{{"verifyRegex", kGroupsRepeated}}},
      {Call("f##isWeakPassword##"), Result("f", "isWeakPassword", kRegexFailed)},
      {Insert("g", "q"), Length("g", 1)}}},
    {"VerifyPatternWithNestedLookahead",
     {{Call("f##setMaxLength##2147483647"), json{{"maxLength", 2147483647}}},
      {Insert("f", std::string(1024, 'a')), Length("f", 1024)},
      {Call("f##setVerifyRegex##(?:(?=(?:(?=.*a).)*).)*"), json{{"verifyRegex", "(?:(?=(?:(?=.*a).)*).)*"}}},
      {Call("f##isWeakPassword##"), Result("f", "isWeakPassword", kRegexFailed)},
      {Insert("g", "q"), Length("g", 1)}}},
    // What pages rely on keeps working: a letter-and-digit rule (the first
    // verdict is the pattern's).
    {"LookaheadRuleStillJudges",
     {{Call("f##setVerifyRegex##^(?=.*[0-9])(?=.*[a-zA-Z]).{8,}$"), json::object()},
      {Insert("f", "abc12345"), Length("f", 8)},
      {Call("f##isWeakPassword##"), json{{"key", "isWeakPassword"}}, "YES^"},
      {Call("g##setVerifyRegex##^(?=.*[0-9])(?=.*[a-zA-Z]).{8,}$"), json::object()},
      {Insert("g", "abcdefgh"), Length("g", 8)},
      {Call("g##isWeakPassword##"), json{{"key", "isWeakPassword"}}, "NO^"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, HostilePatternTest, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
