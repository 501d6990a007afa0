// The JSON envelopes the browser's extension exchanges with the host.
//
// In:  {"name": <text>, "userInfo": {...}, "page": <token>}   a page message
//      {"control": "pageClosed", "page": <token>}            from the extension
// Out: {"name": "message", "userInfo": {...}, "page": <token>}
//
// "page" is optional; when present (and not null) it must be a text or an
// integer, and it is echoed in the reply exactly as received. Pages fill only
// "name" and "userInfo"; the envelope, and so "control", is written by the
// extension's own background code, which is why a page cannot close another
// page's fields.
#ifndef EXTENSION_HOST_ENVELOPE_H_
#define EXTENSION_HOST_ENVELOPE_H_

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "crypto/sm/common/secret_buffer.h"

namespace vantiro_host {

// Envelopes nest one dictionary in another; anything deeper than this is
// refused before the dispatcher, the serializer or the wiper walk it.
inline constexpr int kMaxEnvelopeDepth = 16;

struct Envelope {
  enum class Kind { kPageMessage, kPageClosed };
  Kind kind = Kind::kPageMessage;
  std::string name;                                    // kPageMessage only
  nlohmann::json userInfo = nlohmann::json::object();  // kPageMessage only
  // The token as received, for the reply; none when the envelope had none.
  std::optional<nlohmann::json> page;
  // The fields' scope the token names: distinct tokens give distinct scopes
  // (the text "7" and the number 7 are different tokens). None is the one
  // scope of messages without a token.
  std::optional<std::string> scope;
};

// Why an envelope was refused. Only the reason is logged, never the content.
enum class EnvelopeProblem {
  kNotJson,             // not valid UTF-8 JSON
  kTooDeep,             // nested deeper than kMaxEnvelopeDepth
  kNotObject,           // not a JSON object
  kBadName,             // "name" missing or not a text
  kBadUserInfo,         // "userInfo" present but not a dictionary
  kBadPage,             // "page" neither a text nor an integer
  kUnknownControl,      // "control" is not a text naming a known control
  kControlWithoutPage,  // "pageClosed" without a token
  kControlAndName,      // both "control" and "name": neither meaning is safe
};

struct EnvelopeParse {
  std::optional<Envelope> envelope;
  EnvelopeProblem problem = EnvelopeProblem::kNotJson;  // when no envelope
};

EnvelopeParse ParseEnvelope(std::span<const uint8_t> text);

// The reply envelope as compact JSON: "name" = "message", `userInfo`, and
// "page" when `page` holds one. None when it cannot be encoded.
std::optional<smx::SecretBuffer> EncodeReply(const nlohmann::json& userInfo,
                                             const std::optional<nlohmann::json>& page);

// Overwrites the bytes of every text value inside `value` with
// OPENSSL_cleanse before it is released, since page dictionaries carry typed
// characters. The texts keep their lengths; `value` is for destruction only
// afterwards.
void WipeTexts(nlohmann::json& value);

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_ENVELOPE_H_
