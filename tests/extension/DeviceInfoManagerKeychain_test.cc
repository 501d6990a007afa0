// The keychain operations against a real Secret Service. Run through
// run_with_keyring.sh: gnome-keyring-daemon on a private session bus, items
// in its in-memory "session" collection. secret-tool (libsecret's command
// line) reads and writes the same items as an independent client.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "extension/DeviceInfoManager.h"
#include "platform/RecordingDiagnosticLog.h"
#include "tests/support/command_output.h"

namespace vantiro_extension {
namespace {

using smx::test::CommandOutput;

using vantiro_platform::Keychain;
using vantiro_platform::RecordingDiagnosticLog;

// A span over the string's own bytes, valid only while that string lives; it is passed straight to
// saveUsername.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Copies the secret out of the SecretBuffer so tests can compare it with plain strings.
std::string Text(const smx::SecretBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// Passed to secret-tool as an attribute name and value, so its lookups match only items stored
// under the Keychain schema.
const std::string kSchemaAttribute = std::string("xdg:schema ") + Keychain::kSchemaName;

// Each test gets a keychain on the "session" collection and a fresh recording log.
class KeychainTest : public testing::Test {
 protected:
  // Each test its own server, so the tests share the daemon safely.
  std::string Server(const std::string& suffix = "") const {
    // Built from the running test's name, so items never collide across tests; the suffix gives
    // one test several distinct servers.
    return std::string("bank-") + testing::UnitTest::GetInstance()->current_test_info()->name() + suffix +
           ".example";
  }
  // Each call adds one getCredentialsForServer status line to log_, which the tests that check
  // log_.lines rely on.
  std::optional<std::string> Get(const std::string& server) {
    const std::optional<smx::SecretBuffer> password =
        DeviceInfoManager::getCredentialsForServer(server, keychain_, log_);
    return password ? std::optional<std::string>(Text(*password)) : std::nullopt;
  }

  // The same collection that the secret-tool commands name with --collection=session.
  Keychain keychain_{"session"};
  // saveUsername takes no log, so only lookups and removals show up here.
  RecordingDiagnosticLog log_;
};

TEST_F(KeychainTest, SecretToolSeesTheSavedItem) {
  const std::string server = Server();
  DeviceInfoManager::saveUsername("alice", Bytes("hunter2"), server, keychain_);
  EXPECT_EQ(CommandOutput("secret-tool lookup " + kSchemaAttribute + " server " + server), "hunter2");
  const std::optional<std::string> listing =
      CommandOutput("secret-tool search --all server " + server + " 2>&1");
  ASSERT_TRUE(listing.has_value());
  EXPECT_NE(listing->find("attribute.account = alice"), std::string::npos) << *listing;
}

TEST_F(KeychainTest, FindsAnItemSecretToolStored) {
  const std::string server = Server();
  // printf %s adds no newline, so the stored secret is exactly the quoted text.
  ASSERT_TRUE(CommandOutput("printf %s 's3cret word' | secret-tool store --collection=session --label=t " +
                            kSchemaAttribute + " server " + server + " account bob"));
  EXPECT_EQ(Get(server), "s3cret word");
}

TEST_F(KeychainTest, LogsTheStatusButNeverTheUserOrPassword) {
  const std::string server = Server();
  DeviceInfoManager::saveUsername("carol-the-user", Bytes("pa55-of-carol"), server, keychain_);
  EXPECT_EQ(Get(server), "pa55-of-carol");
  EXPECT_EQ(Get(Server("-missing")), std::nullopt);
  DeviceInfoManager::removeAllCredentialsForServer(server, keychain_, log_);
  // The second removal finds nothing left, which the log records as item-not-found rather than as
  // an error.
  DeviceInfoManager::removeAllCredentialsForServer(server, keychain_, log_);
  EXPECT_EQ(log_.lines, (std::vector<std::string>{
                            "getCredentialsForServer status ok",
                            "getCredentialsForServer status item-not-found",
                            "removeAllCredentialsForServer status ok",
                            "removeAllCredentialsForServer status item-not-found",
                        }));
}

TEST_F(KeychainTest, SavingAgainReplacesTheItem) {
  const std::string server = Server();
  DeviceInfoManager::saveUsername("dave", Bytes("first"), server, keychain_);
  // Saving for the same server under another account replaces the item instead of adding a second
  // one, as the listing check below confirms.
  DeviceInfoManager::saveUsername("erin", Bytes("second"), server, keychain_);
  EXPECT_EQ(Get(server), "second");
  const std::optional<std::string> listing =
      CommandOutput("secret-tool search --all server " + server + " 2>&1");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->find("attribute.account = dave"), std::string::npos) << *listing;
  EXPECT_NE(listing->find("attribute.account = erin"), std::string::npos) << *listing;
}

TEST_F(KeychainTest, RemovalTouchesOnlyThatServersItems) {
  const std::string server = Server();
  const std::string neighbour = Server("-neighbour");
  // Another program's item for the same server, without our schema. It is
  // stored first: secret-tool replaces any item whose attributes include the
  // ones it is given, which would be ours.
  ASSERT_TRUE(
      CommandOutput("printf %s foreign | secret-tool store --collection=session --label=f server " + server));
  DeviceInfoManager::saveUsername("frank", Bytes("mine"), server, keychain_);
  DeviceInfoManager::saveUsername("frank", Bytes("next door"), neighbour, keychain_);
  EXPECT_EQ(Get(server), "mine");
  DeviceInfoManager::removeAllCredentialsForServer(server, keychain_, log_);
  EXPECT_EQ(Get(server), std::nullopt);
  EXPECT_EQ(Get(neighbour), "next door");
  // A lookup without the schema attribute still finds the foreign item, proving that removal did
  // not touch it.
  EXPECT_EQ(CommandOutput("secret-tool lookup server " + server), "foreign");
}

struct PasswordCase {
  const char* name;
  std::string password;
};

class PasswordRoundTripTest : public KeychainTest, public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordRoundTripTest, ComesBackByteForByte) {
  const std::string server = Server(GetParam().name);
  DeviceInfoManager::saveUsername("grace", Bytes(GetParam().password), server, keychain_);
  EXPECT_EQ(Get(server), GetParam().password);
}

const PasswordCase kPasswordCases[] = {
    {"Ascii", "correct horse battery staple"},
    {"Utf8", "\xe5\xaf\x86\xe7\xa0\x81 p\xc3\xa4sswort"},
    {"Long", std::string(4096, 'k')},
    {"Empty", ""},
};

// Uses each case's name as the test name suffix, so a failure names the password kind.
INSTANTIATE_TEST_SUITE_P(Table, PasswordRoundTripTest, testing::ValuesIn(kPasswordCases),
                         [](const testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

struct BadNameCase {
  const char* name;
  std::string server;
  std::string user;
};

class BadNameTest : public KeychainTest, public testing::WithParamInterface<BadNameCase> {};

// D-Bus carries only UTF-8 strings: such names are refused, not passed on.
TEST_P(BadNameTest, IsRefusedWithoutStoringAnything) {
  // The bad bytes follow a valid prefix; the user cases leave the server valid and put the bad
  // bytes in the user name instead.
  const std::string server = Server(GetParam().name) + GetParam().server;
  DeviceInfoManager::saveUsername(GetParam().user, Bytes("pw"), server, keychain_);
  EXPECT_EQ(Get(server), std::nullopt);
  // When only the user name is bad, nothing was stored and the valid server simply has no item;
  // when the server itself is bad, the lookup refuses it outright.
  const std::string& expected = GetParam().server.empty() ? "getCredentialsForServer status item-not-found"
                                                          : "getCredentialsForServer status invalid-argument";
  EXPECT_EQ(log_.lines, std::vector<std::string>{expected});
}

// The explicit lengths keep the embedded zero bytes, which a plain string literal would cut off;
// 0xff never occurs in UTF-8, and a lone 0xc3 starts a sequence that never finishes.
const BadNameCase kBadNameCases[] = {
    {"ServerNotUtf8", "\xff", "henry"},
    {"ServerWithZero", std::string("a\0b", 3), "henry"},
    {"UserNotUtf8", "", "\xc3"},
    {"UserWithZero", "", std::string("h\0", 2)},
};

INSTANTIATE_TEST_SUITE_P(Table, BadNameTest, testing::ValuesIn(kBadNameCases),
                         [](const testing::TestParamInfo<BadNameCase>& info) { return info.param.name; });

// Run without a session bus (a separate CTest test points
// DBUS_SESSION_BUS_ADDRESS nowhere): every operation gives up quietly.
TEST(KeychainUnavailableTest, NoSecretServiceGivesNothing) {
  // Nothing here reaches a Secret Service; only lookup and removal log, each reporting
  // unavailable.
  Keychain keychain("session");
  RecordingDiagnosticLog log;
  DeviceInfoManager::saveUsername("ivan", Bytes("pw"), "bank.example", keychain);
  EXPECT_EQ(DeviceInfoManager::getCredentialsForServer("bank.example", keychain, log), std::nullopt);
  DeviceInfoManager::removeAllCredentialsForServer("bank.example", keychain, log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"getCredentialsForServer status unavailable",
                                                 "removeAllCredentialsForServer status unavailable"}));
}

}  // namespace
}  // namespace vantiro_extension
