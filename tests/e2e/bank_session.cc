// A scripted bank-login session through the host program: this program plays
// the bank's page and server. It starts the host with `--lines`, sends the
// page's messages one by one, prints each message, its reply and the host's
// log lines (each on a line of its own, in the order the host wrote them),
// decrypts both kinds of "getEncryptedResult" reply with keys it made itself,
// and prints one "verified" line per road.
//
//   bank_session [--check] HOST_PROGRAM
//
// Without --check it is a demonstration: only the two roads decide the exit
// status. With --check every reply is compared with what the page expects,
// and any difference fails the run, as does a log line the step does not
// expect.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/host_pipe.h"
#include "tests/e2e/server_side.h"

namespace vantiro_e2e {
namespace {

using nlohmann::json;

constexpr int kReplyTimeoutMs = 60000;
constexpr const char* kPage = "bank-login-1";
// A field id no step of the session uses: its "getVersion" call marks the end
// of the replies to the message before it.
constexpr const char* kProbeField = "e2e-sync-probe";

// Long Base64 runs are shortened for printing: the first 16 characters and
// the run's length.
std::string Shorten(const std::string& text) {
  auto is_b64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && is_b64(text[j])) {
      ++j;
    }
    if (j - i > 48) {
      out += text.substr(i, 16) + "...[" + std::to_string(j - i) + " chars]";
    } else {
      out += text.substr(i, j - i);
    }
    if (j < text.size()) {
      out += text[j];
      ++j;
    }
    i = j;
  }
  return out;
}

json ShortenAll(const json& value) {
  if (value.is_string()) {
    return Shorten(value.get<std::string>());
  }
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [k, v] : value.items()) {
      out[k] = ShortenAll(v);
    }
    return out;
  }
  return value;
}

class BankSession {
 public:
  BankSession(HostPipe& host, bool check) : host_(host), check_(check) {
    host_.SetLogSink([this](const std::string& line) {
      std::cout << "  host log: " << line << "\n";
      logs_.push_back(line);
    });
  }

  int Run();

 private:
  // Sends one message and returns the replies that came before the probe's;
  // the host must log exactly `expected_logs` meanwhile. Any failure to talk
  // to the host ends the session (`broken_`).
  std::vector<json> Exchange(const std::string& name, const json& user_info,
                             const std::vector<std::string>& expected_logs = {});
  // Sends a message that must get exactly this reply (or none) and these
  // log lines.
  void Expect(const std::string& name, const json& user_info, const std::optional<json>& expected,
              const std::vector<std::string>& expected_logs = {});
  // Sends "call" with `detail`; the "result" text of its single reply, after
  // checking the reply's other entries.
  std::optional<std::string> CallResult(const std::string& field, const std::string& function,
                                        const std::string& parameters);
  void Check(bool ok, const std::string& what);
  void Type(const std::string& field, const std::string& text, int length_before);

  // One road of "getEncryptedResult": true when both halves decrypt to the
  // expected plaintext.
  bool EncryptedRoad(const std::string& label, const ServerKey& key, int cipher_type, int output_type,
                     const std::string& expected_plain, size_t value_len, size_t random_len);

  HostPipe& host_;
  bool check_;
  bool broken_ = false;
  int failures_ = 0;
  std::optional<Bytes> client_random_;  // from the first road, for the second
  std::vector<std::string> logs_;       // the host's log lines, since the last exchange began
};

void BankSession::Check(bool ok, const std::string& what) {
  if (ok) {
    return;
  }
  if (check_) {
    ++failures_;
    std::cout << "FAIL: " << what << "\n";
  } else {
    std::cout << "note: " << what << "\n";
  }
}

std::vector<json> BankSession::Exchange(const std::string& name, const json& user_info,
                                        const std::vector<std::string>& expected_logs) {
  std::vector<json> replies;
  if (broken_) {
    return replies;
  }
  logs_.clear();
  std::cout << "page -> " << name << " " << ShortenAll(user_info).dump() << "\n";
  const json envelope = {{"name", name}, {"userInfo", user_info}, {"page", kPage}};
  const json probe = {{"name", "call"},
                      {"userInfo", {{"detail", std::string(kProbeField) + "##getVersion##"}}},
                      {"page", kPage}};
  if (!host_.Send(envelope) || !host_.Send(probe)) {
    std::cout << "FAIL: the host stopped reading\n";
    broken_ = true;
    ++failures_;
    return replies;
  }
  for (;;) {
    std::string error;
    std::optional<json> reply = host_.Receive(kReplyTimeoutMs, &error);
    if (!reply) {
      std::cout << "FAIL: " << error << "\n";
      broken_ = true;
      ++failures_;
      return replies;
    }
    const json& info = (*reply)["userInfo"];
    if (info.is_object() && info.value("zodHandleId", "") == kProbeField) {
      break;
    }
    std::cout << "  host -> " << reply->value("name", "?") << " " << ShortenAll(info).dump() << "\n";
    Check(reply->value("name", "") == "message", "reply not named \"message\"");
    Check(reply->contains("page") && (*reply)["page"] == kPage, "reply does not echo the page token");
    replies.push_back(info);
  }
  if (replies.empty()) {
    std::cout << "  (no reply)\n";
  }
  Check(replies.size() <= 1, name + ": more than one reply");
  Check(logs_ == expected_logs, name + ": the host logged other lines than expected");
  return replies;
}

void BankSession::Expect(const std::string& name, const json& user_info, const std::optional<json>& expected,
                         const std::vector<std::string>& expected_logs) {
  const std::vector<json> replies = Exchange(name, user_info, expected_logs);
  if (broken_) {
    return;
  }
  if (!expected) {
    Check(replies.empty(), name + ": expected no reply");
    return;
  }
  Check(replies.size() == 1 && replies[0] == *expected, name + ": expected " + expected->dump());
}

std::optional<std::string> BankSession::CallResult(const std::string& field, const std::string& function,
                                                   const std::string& parameters) {
  const std::vector<json> replies =
      Exchange("call", {{"detail", field + "##" + function + "##" + parameters}});
  if (replies.size() != 1) {
    Check(false, function + ": expected one reply");
    return std::nullopt;
  }
  const json& r = replies[0];
  const bool shaped = r.size() == 3 && r.value("key", "") == function &&
                      r.value("zodHandleId", "") == field && r.contains("result") && r["result"].is_string();
  Check(shaped, function + ": reply is not {key, zodHandleId, result}");
  if (!shaped) {
    return std::nullopt;
  }
  return r["result"].get<std::string>();
}

void BankSession::Type(const std::string& field, const std::string& text, int length_before) {
  int length = length_before;
  for (char c : text) {
    const std::string character(1, c);
    ++length;
    Expect("insert", {{"zodHandleId", field}, {"key", character}},
           json{{"key", "updateKeyLength"},
                {"zodHandleId", field},
                {"inputLength", length},
                {"character", character}});
  }
}

bool BankSession::EncryptedRoad(const std::string& label, const ServerKey& key, int cipher_type,
                                int output_type, const std::string& expected_plain, size_t value_len,
                                size_t random_len) {
  const Bytes server_random = RandomBytes(16);
  const std::string parameters = std::to_string(cipher_type) + ";;" + std::to_string(output_type) + ";;" +
                                 key.public_key_base64 + ";;" + Base64(server_random);
  const std::optional<std::string> result = CallResult("pwd", "getEncryptedResult", parameters);
  std::string why;
  bool ok = false;
  if (!result) {
    why = "no result";
  } else if (const size_t bar = result->find("||"); bar == std::string::npos) {
    why = "result is not value||random: " + *result;
  } else {
    const std::optional<Bytes> value = FromBase64(result->substr(0, bar));
    const std::optional<Bytes> random = FromBase64(result->substr(bar + 2));
    std::optional<Bytes> client_random;
    std::optional<Bytes> plain;
    if (!value || value->size() != value_len) {
      why = "encrypted value is not " + std::to_string(value_len) + " bytes of Base64";
    } else if (!random || random->size() != random_len) {
      why = "encrypted client random is not " + std::to_string(random_len) + " bytes of Base64";
    } else if (client_random = DecryptClientRandom(key, *random);
               !client_random || client_random->size() != 16) {
      why = "the private key does not give a 16-byte client random";
    } else if (plain = DecryptValue(cipher_type, server_random, *client_random, *value); !plain) {
      why = "the session key does not decrypt the value";
    } else if (plain->size() != expected_plain.size() ||
               CRYPTO_memcmp(plain->data(), expected_plain.data(), plain->size()) != 0) {
      why = "the value decrypts to something else";
    } else {
      ok = true;
    }
    if (ok && client_random_) {
      Check(*client_random_ == *client_random, label + ": the field's client random changed between calls");
    }
    if (client_random) {
      client_random_ = *client_random;
      OPENSSL_cleanse(client_random->data(), client_random->size());
    }
    if (plain) {
      OPENSSL_cleanse(plain->data(), plain->size());
    }
  }
  std::cout << (ok ? "verified: " : "NOT verified: ") << label << (ok ? "" : " (" + why + ")") << "\n";
  return ok;
}

int BankSession::Run() {
  const std::optional<ServerKey> sm2_key = MakeSm2Key();
  const std::optional<ServerKey> rsa_key = MakeRsaKey(2048);
  if (!sm2_key || !rsa_key) {
    std::cout << "FAIL: the package made no server key\n";
    return 1;
  }
  const std::string password = "Qw7#ra";

  Expect("start", json::object(), json{{"key", "initQivs"}});
  Expect("call", {{"detail", "pwd##setMaxLength##12"}},
         json{{"key", "updateProperty"}, {"zodHandleId", "pwd"}, {"maxLength", 12}});
  // The first change of secure keyboard entry says, once, that it has no
  // effect on Linux.
  Expect("focus", {{"zodHandleId", "pwd"}, {"inputLength", 0}}, std::nullopt,
         {"Secure keyboard entry has no operating-system effect on this platform"});
  Type("pwd", password + "t", 0);
  Expect("delete", {{"zodHandleId", "pwd"}},
         json{{"key", "updateKeyLength"}, {"zodHandleId", "pwd"}, {"inputLength", 6}, {"isDelete", "YES"}});

  // No verify pattern is set; the value is no dictionary word and no walk on
  // the alphabet or the keyboard; 6 characters lie within 0 to 12.
  const std::string verdict = "undefinedVerifyRegex^NO^YES";
  const std::optional<std::string> weak = CallResult("pwd", "isWeakPassword", "");
  Check(weak == verdict, "isWeakPassword: expected " + verdict);
  // Upper case, lower case, digit and other printable: four classes.
  const std::string attributes = "4^" + verdict + "^" + PasswordHashText(password);
  const std::optional<std::string> got_attributes = CallResult("pwd", "getCipherAttributes", "");
  Check(got_attributes == attributes, "getCipherAttributes: expected " + attributes);

  // SM2 and SM4-CBC, the value itself: 16 bytes of ciphertext for 6
  // characters; x || y || C3 || C2 is 96 + 16 bytes.
  const bool sm_road =
      EncryptedRoad("SM2 client random, SM4-CBC value (output type 1)", *sm2_key, 1, 1, password, 16, 112);
  // RSA-2048 and 3DES-CBC, the Base64 SHA-1 of the value: 28 characters
  // pad to 32 bytes; the RSA block is the modulus size.
  const std::string sha1_text = Base64(Digest("SHA1", BytesOf(password)));
  const bool rsa_road = EncryptedRoad("RSA-2048 client random, 3DES-CBC SHA-1 of the value (output type 2)",
                                      *rsa_key, 0, 2, sha1_text, 32, 256);

  const std::optional<std::string> too_few =
      CallResult("pwd", "getEncryptedResult", "1;;1;;" + sm2_key->public_key_base64);
  Check(too_few == "537268229", "getEncryptedResult with three parameters: expected 537268229");
  Check(CallResult("pwd", "getVersion", "") == "5.2.1.1", "getVersion: expected 5.2.1.1");

  // The confirmation field: the same password gives "YES", one character
  // less gives "NO".
  Expect("focus", {{"zodHandleId", "pwd2"}, {"inputLength", 0}}, std::nullopt);
  Type("pwd2", password, 0);
  Check(CallResult("pwd", "checkInputValueMatch", "pwd2") == "YES", "checkInputValueMatch: expected YES");
  Expect("delete", {{"zodHandleId", "pwd2"}},
         json{{"key", "updateKeyLength"}, {"zodHandleId", "pwd2"}, {"inputLength", 5}, {"isDelete", "YES"}});
  Check(CallResult("pwd", "checkInputValueMatch", "pwd2") == "NO", "checkInputValueMatch: expected NO");

  const std::optional<std::string> mac = CallResult("pwd", "getMacAddress", "");
  static const std::regex kMac("[0-9a-f]{2}(-[0-9a-f]{2}){5}");
  Check(mac && (std::regex_match(*mac, kMac) || *mac == "00-00-00-00-00-00-00"),
        "getMacAddress: expected six lower-case hex pairs joined by '-'");

  Expect("blur", {{"zodHandleId", "pwd2"}}, std::nullopt);
  // Names are compared exactly: a wrong letter case is an unknown message,
  // logged by its name and key names.
  Expect("Insert", {{"zodHandleId", "pwd"}, {"key", "x"}}, std::nullopt, {"Message: Insert key zodHandleId"});
  // ... and it typed nothing: the fields match again once the confirmation
  // gets its last character back.
  Type("pwd2", password.substr(5), 5);
  Check(CallResult("pwd", "checkInputValueMatch", "pwd2") == "YES",
        "checkInputValueMatch after the mistyped message: expected YES");

  const int status = host_.Finish();
  std::cout << "host exit status " << status << "\n";
  Check(host_.TrailingOutput().empty(), "the host wrote after its last reply: " + host_.TrailingOutput());
  if (status != 0) {
    ++failures_;
    std::cout << "FAIL: the host did not end with status 0\n";
  }

  std::cout << (sm_road ? "verified" : "NOT verified") << " (SM2 + SM4-CBC road)\n";
  std::cout << (rsa_road ? "verified" : "NOT verified") << " (RSA + 3DES-CBC road)\n";
  if (!sm_road || !rsa_road || broken_ || failures_ > 0) {
    if (failures_ > 0) {
      std::cout << failures_ << " check(s) failed\n";
    }
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vantiro_e2e

int main(int argc, char** argv) {
  bool check = false;
  std::string host_program;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (host_program.empty() && argv[i][0] != '-') {
      host_program = argv[i];
    } else {
      host_program.clear();
      break;
    }
  }
  if (host_program.empty()) {
    std::fprintf(stderr, "usage: %s [--check] HOST_PROGRAM\n", argv[0]);
    return 2;
  }
  vantiro_e2e::HostPipe host;
  std::string error;
  if (!host.Start(host_program, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vantiro_e2e::BankSession session(host, check);
  return session.Run();
}
