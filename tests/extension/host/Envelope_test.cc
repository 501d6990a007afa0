// Reading the browser's envelopes and writing replies.
#include "extension/host/Envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/extension/host/ScriptedStreams.h"

namespace vantiro_host {
namespace {

using vantiro_host_test::Bytes;

// Copies the buffer's bytes unchanged into a std::string, so EXPECT_EQ can compare a reply with a
// JSON literal and print both sides when they differ.
std::string Text(const smx::SecretBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Pairs one input text with the single problem ParseEnvelope must report for it.
struct RefusedCase {
  std::string text;
  EnvelopeProblem problem;
};

// An envelope whose dictionary holds a value nested 18 lists deep.
const std::string kTooDeepText =
    R"({"name":"a","userInfo":{"k":)" + std::string(18, '[') + "1" + std::string(18, ']') + "}}";

class RefusedEnvelopeTest : public testing::TestWithParam<RefusedCase> {};

// Taken together, the cases show these rules. Text after a complete object counts as not JSON. A
// non-string control counts as unknown, not as a separate type error. userInfo must be an object,
// or else missing or null. page may not be fractional, an object or a boolean. kTooDeep is checked
// with 18 nested lists inside userInfo.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedEnvelopeTest,
    testing::Values(RefusedCase{"", EnvelopeProblem::kNotJson}, RefusedCase{"{", EnvelopeProblem::kNotJson},
                    RefusedCase{R"({"name":"start"} trailing)", EnvelopeProblem::kNotJson},
                    RefusedCase{"{\"name\":\"\xff\"}", EnvelopeProblem::kNotJson},  // not UTF-8
                    RefusedCase{R"(["name","start"])", EnvelopeProblem::kNotObject},
                    RefusedCase{R"("start")", EnvelopeProblem::kNotObject},
                    RefusedCase{R"({"userInfo":{}})", EnvelopeProblem::kBadName},
                    RefusedCase{R"({"name":7})", EnvelopeProblem::kBadName},
                    RefusedCase{R"({"name":"insert","userInfo":"a"})", EnvelopeProblem::kBadUserInfo},
                    RefusedCase{R"({"name":"insert","userInfo":[1]})", EnvelopeProblem::kBadUserInfo},
                    RefusedCase{R"({"name":"start","page":1.5})", EnvelopeProblem::kBadPage},
                    RefusedCase{R"({"name":"start","page":{"id":1}})", EnvelopeProblem::kBadPage},
                    RefusedCase{R"({"name":"start","page":true})", EnvelopeProblem::kBadPage},
                    RefusedCase{R"({"control":"pageOpened","page":"p"})", EnvelopeProblem::kUnknownControl},
                    RefusedCase{R"({"control":1,"page":"p"})", EnvelopeProblem::kUnknownControl},
                    RefusedCase{R"({"control":"pageClosed"})", EnvelopeProblem::kControlWithoutPage},
                    RefusedCase{R"({"control":"pageClosed","page":"p","name":"start"})",
                                EnvelopeProblem::kControlAndName},
                    RefusedCase{kTooDeepText, EnvelopeProblem::kTooDeep}));

// A refusal must leave the envelope empty rather than partly filled, and must name exactly the
// expected problem.
TEST_P(RefusedEnvelopeTest, IsRefusedForItsReason) {
  const EnvelopeParse p = ParseEnvelope(Bytes(GetParam().text));
  EXPECT_FALSE(p.envelope.has_value());
  EXPECT_EQ(p.problem, GetParam().problem);
}

// The unknown top-level field "extra" is ignored rather than refused. userInfo is kept as parsed
// JSON, page keeps the JSON value as sent, and a scope exists because a page is present.
TEST(EnvelopeTest, PageMessageKeepsNameDictionaryAndToken) {
  const EnvelopeParse p = ParseEnvelope(
      Bytes(R"({"name":"insert","userInfo":{"zodHandleId":"pw","key":"a"},"page":"tab-1","extra":0})"));
  ASSERT_TRUE(p.envelope.has_value());
  EXPECT_EQ(p.envelope->kind, Envelope::Kind::kPageMessage);
  EXPECT_EQ(p.envelope->name, "insert");
  EXPECT_EQ(p.envelope->userInfo, (nlohmann::json{{"zodHandleId", "pw"}, {"key", "a"}}));
  EXPECT_EQ(p.envelope->page, nlohmann::json("tab-1"));
  ASSERT_TRUE(p.envelope->scope.has_value());
}

// A missing or null userInfo reads as an empty object. A missing or null page leaves both page and
// scope empty, so such messages share the one unscoped store.
TEST(EnvelopeTest, MissingOrNullDictionaryAndTokenReadAsEmpty) {
  for (const char* text : {R"({"name":"start"})", R"({"name":"start","userInfo":null,"page":null})"}) {
    const EnvelopeParse p = ParseEnvelope(Bytes(text));
    ASSERT_TRUE(p.envelope.has_value()) << text;
    EXPECT_EQ(p.envelope->userInfo, nlohmann::json::object()) << text;
    EXPECT_FALSE(p.envelope->page.has_value()) << text;
    EXPECT_FALSE(p.envelope->scope.has_value()) << text;
  }
}

// Distinct tokens must never share fields, even where they print alike.
TEST(EnvelopeTest, DistinctTokensNameDistinctScopes) {
  // The string "7" and the number 7 print alike. The strings "n:7" and "s:7" resemble scopes built
  // by a type prefix (the loop test shows page "p" becoming scope "s:p"), so a prefixed string
  // must still differ from a prefixed number. 18446744073709551615 is the largest unsigned 64-bit
  // value.
  const char* tokens[] = {R"("7")", "7", "-7", "18446744073709551615", R"("")", R"("n:7")", R"("s:7")"};
  std::vector<std::string> scopes;
  for (const char* token : tokens) {
    const EnvelopeParse p = ParseEnvelope(Bytes(std::string(R"({"name":"start","page":)") + token + "}"));
    ASSERT_TRUE(p.envelope.has_value() && p.envelope->scope.has_value()) << token;
    // Each new scope is compared with every earlier one, so all 7 tokens are checked pairwise: 21
    // comparisons.
    for (const std::string& seen : scopes) EXPECT_NE(*p.envelope->scope, seen) << token;
    scopes.push_back(*p.envelope->scope);
  }
}

// A pageClosed control with token 42 must resolve to the same scope as a message with page 42.
// Otherwise closing the page would release a different store than the one that message's dispatch
// filled.
TEST(EnvelopeTest, PageClosedCarriesTheTokensScope) {
  const EnvelopeParse closed = ParseEnvelope(Bytes(R"({"control":"pageClosed","page":42})"));
  const EnvelopeParse message = ParseEnvelope(Bytes(R"({"name":"start","page":42})"));
  ASSERT_TRUE(closed.envelope.has_value() && message.envelope.has_value());
  EXPECT_EQ(closed.envelope->kind, Envelope::Kind::kPageClosed);
  EXPECT_EQ(closed.envelope->scope, message.envelope->scope);
}

// Fields always come out in the order name, userInfo, page. The page value is echoed as received:
// 18446744073709551615 must stay an integer, not a double or a negative number. With nullopt the
// page field is left out entirely rather than written as null.
TEST(EnvelopeTest, ReplyHasFixedFieldOrderAndEchoesTheTokenExactly) {
  const nlohmann::json user_info = {{"key", "initQivs"}};
  const auto with_text = EncodeReply(user_info, nlohmann::json("tab-1"));
  const auto with_number = EncodeReply(user_info, nlohmann::json(18446744073709551615ull));
  const auto without = EncodeReply(user_info, std::nullopt);
  ASSERT_TRUE(with_text && with_number && without);
  EXPECT_EQ(Text(*with_text), R"({"name":"message","userInfo":{"key":"initQivs"},"page":"tab-1"})");
  EXPECT_EQ(Text(*with_number),
            R"({"name":"message","userInfo":{"key":"initQivs"},"page":18446744073709551615})");
  EXPECT_EQ(Text(*without), R"({"name":"message","userInfo":{"key":"initQivs"}})");
}

// A lone 0xC3 byte opens a two-byte UTF-8 sequence that never completes. EncodeReply must then
// return an empty optional; the test would fail if it threw instead.
TEST(EnvelopeTest, ReplyWithInvalidUtf8IsNotEncoded) {
  EXPECT_FALSE(EncodeReply(nlohmann::json{{"result", "\xc3"}}, std::nullopt).has_value());
}

// WipeTexts recurses through objects and arrays. It overwrites each string in place with zero
// bytes of the same length ("secret" becomes 6 NULs) and leaves numbers untouched.
TEST(EnvelopeTest, WipeTextsOverwritesEveryNestedText) {
  nlohmann::json v = {{"key", "secret"}, {"list", {"abc", {{"inner", "xyz"}}}}, {"n", 5}};
  WipeTexts(v);
  EXPECT_EQ(v["key"].get<std::string>(), std::string(6, '\0'));
  EXPECT_EQ(v["list"][0].get<std::string>(), std::string(3, '\0'));
  EXPECT_EQ(v["list"][1]["inner"].get<std::string>(), std::string(3, '\0'));
  EXPECT_EQ(v["n"], 5);
}

}  // namespace
}  // namespace vantiro_host
