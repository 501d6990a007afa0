#include "extension/host/Envelope.h"

#include <openssl/crypto.h>

#include <utility>

namespace vantiro_host {
namespace {

using Json = nlohmann::json;

constexpr const char* kControlPageClosed = "pageClosed";

void WipeString(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

// Wipes every text inside `value`, at any depth (bounded by the parser's
// depth check). Object keys are immutable in the container and are names,
// not values, so they are left.
template <class J>
void WipeAll(J& value) {
  if (value.is_string()) {
    WipeString(value.template get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& inner : value) WipeAll(inner);
  }
}

EnvelopeParse Refuse(EnvelopeProblem problem) {
  EnvelopeParse p;
  p.problem = problem;
  return p;
}

// Sets `out` to the token's scope key, or leaves it empty for no token.
// False when the token is of a type that is not accepted.
bool ReadPage(const Json& doc, Envelope& out) {
  const auto it = doc.find("page");
  if (it == doc.end() || it->is_null()) return true;
  if (it->is_string()) {
    out.scope = "s:" + it->get_ref<const std::string&>();
  } else if (it->is_number_integer()) {
    // dump() writes an integer in plain decimal, unsigned and signed alike.
    out.scope = "n:" + it->dump();
  } else {
    return false;
  }
  out.page = *it;
  return true;
}

}  // namespace

EnvelopeParse ParseEnvelope(std::span<const uint8_t> text) {
  bool too_deep = false;
  const Json::parser_callback_t depth_check = [&too_deep](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxEnvelopeDepth) too_deep = true;
    return !too_deep;
  };
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end(), depth_check);
  } catch (const Json::exception&) {
    return Refuse(EnvelopeProblem::kNotJson);
  }
  // Whatever is returned, the parsed texts are wiped when `doc` goes.
  struct Wiper {
    Json& doc;
    ~Wiper() { WipeTexts(doc); }
  } wiper{doc};
  if (too_deep) return Refuse(EnvelopeProblem::kTooDeep);
  if (!doc.is_object()) return Refuse(EnvelopeProblem::kNotObject);

  Envelope env;
  if (!ReadPage(doc, env)) return Refuse(EnvelopeProblem::kBadPage);

  const auto control = doc.find("control");
  if (control != doc.end()) {
    if (doc.contains("name")) return Refuse(EnvelopeProblem::kControlAndName);
    if (!control->is_string() || control->get_ref<const std::string&>() != kControlPageClosed) {
      return Refuse(EnvelopeProblem::kUnknownControl);
    }
    if (!env.scope.has_value()) return Refuse(EnvelopeProblem::kControlWithoutPage);
    env.kind = Envelope::Kind::kPageClosed;
    EnvelopeParse p;
    p.envelope = std::move(env);
    return p;
  }

  const auto name = doc.find("name");
  if (name == doc.end() || !name->is_string()) return Refuse(EnvelopeProblem::kBadName);
  env.name = name->get_ref<const std::string&>();
  const auto user_info = doc.find("userInfo");
  // A message may come without a dictionary (the page sent none): it reads
  // as an empty one.
  if (user_info != doc.end() && !user_info->is_null()) {
    if (!user_info->is_object()) return Refuse(EnvelopeProblem::kBadUserInfo);
    env.userInfo = std::move(*user_info);
  }
  EnvelopeParse p;
  p.envelope = std::move(env);
  return p;
}

std::optional<smx::SecretBuffer> EncodeReply(const Json& userInfo, const std::optional<Json>& page) {
  // Fixed field order, so the same reply always gives the same bytes.
  nlohmann::ordered_json reply;
  reply["name"] = "message";
  reply["userInfo"] = userInfo;
  if (page.has_value()) reply["page"] = *page;
  std::string text;
  bool ok = true;
  try {
    text = reply.dump();
  } catch (const nlohmann::ordered_json::exception&) {
    ok = false;  // a text that is not valid UTF-8
  }
  // The reply may echo a typed character; wipe every copy made here.
  struct Wiper {
    nlohmann::ordered_json& reply;
    std::string& text;
    ~Wiper() {
      WipeAll(reply);
      WipeString(text);
    }
  } wiper{reply, text};
  if (!ok) return std::nullopt;
  return smx::SecretBuffer(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void WipeTexts(Json& value) { WipeAll(value); }

}  // namespace vantiro_host
