// The page-message dispatcher, message by message: each case sends some
// messages to set a field up, then one message whose reply (or silence),
// secure-keyboard calls, log lines and resulting fields are all checked.
#include "extension/SafariExtensionHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/sm/common/thread_cpu_clock.h"
#include "extension/DeviceInfoManager.h"
#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"

namespace vantiro_extension {
namespace {

using nlohmann::json;
using vantiro_platform::NetworkInterface;
using Call = vantiro_platform::RecordingSecureInput::Call;

// Network facts the test controls: Interfaces returns whatever was stored in the public field, and
// RouteTable always reports no table.
class FakeNetworkFacts final : public vantiro_platform::NetworkFacts {
 public:
  std::vector<NetworkInterface> Interfaces() override { return interfaces; }
  std::optional<std::string> RouteTable() override { return std::nullopt; }
  std::vector<NetworkInterface> interfaces;
};

// The one interface a normal case sees; its six address bytes are what getMacAddress must print as
// 02-42-ac-11-0a-fe.
const NetworkInterface kEth0{"eth0", 2, true, false, true, {0x02, 0x42, 0xac, 0x11, 0x0a, 0xfe}};

// A page message as the dispatcher takes it. userInfo may be any JSON kind, so rows can send
// numbers, arrays or missing keys where a dictionary of strings is expected.
struct Message {
  std::string name;
  json userInfo;
};

// Layers a case may change.
enum class Setup { kNormal, kNoInterfaces, kHandlesFail };

// One table row. The messages in before build up state, and only message is judged. The expected
// calls, log lines and reply cover only what message itself causes, because the test clears the
// recordings between the two.
struct DispatchCase {
  // Test-name suffix, also what PrintTo shows for a failing row.
  const char* name;
  std::vector<Message> before;  // sent first; their replies are not checked
  Message message;
  std::optional<json> reply;                // the reply's dictionary, or nullopt for none
  std::vector<Call> secure_calls = {};      // made by `message` itself
  std::vector<std::string> log_lines = {};  // written by `message` itself
  std::vector<std::string> fields = {};     // every field id afterwards
  // Picks the layers the test builds: the normal ones, an empty interface list, or a handle
  // factory that always fails.
  Setup setup = Setup::kNormal;
};

// The field "f" after typing `text` one byte at a time.
std::vector<Message> Typed(const std::string& text, const char* id = "f") {
  // One insert per byte, so a multi-byte character given here arrives split into single bytes;
  // rows that need a whole character use Insert instead.
  std::vector<Message> messages;
  for (char c : text) {
    messages.push_back({"insert", {{"zodHandleId", id}, {"key", std::string(1, c)}}});
  }
  return messages;
}

// Joins two message lists. first is taken by value and grown in place, so the caller's lists are
// left untouched.
std::vector<Message> Then(std::vector<Message> first, const std::vector<Message>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Named with a trailing underscore because Call already names the recorded secure-input call type
// in this file.
Message Call_(const std::string& detail) { return {"call", {{"detail", detail}}}; }
// One insert carrying the whole key, however many bytes it holds, so a multi-byte character or a
// long run arrives as a single key.
Message Insert(const std::string& key, const char* id = "f") {
  return {"insert", {{"zodHandleId", id}, {"key", key}}};
}

// The reply that reports a field's length under the key updateKeyLength; Inserted and Deleted
// start from it and add one entry each.
json Length(int64_t n, const char* id = "f") {
  return {{"key", "updateKeyLength"}, {"zodHandleId", id}, {"inputLength", n}};
}
// Reply to an insert: the byte length after it, with the inserted text echoed back. The rows use
// -1 for the core failing, for example on an empty key or when no handle could be made.
json Inserted(int64_t n, const std::string& character) {
  json j = Length(n);
  j["character"] = character;
  return j;
}
// Reply to a delete: the length after it, flagged with isDelete set to the text YES rather than a
// boolean.
json Deleted(int64_t n) {
  json j = Length(n);
  j["isDelete"] = "YES";
  return j;
}
// Reply to a setter: the property name with the value as the field stored it. For example, the
// text 12abc is stored and echoed as the number 12.
json Property(const char* property, json value) {
  return {{"key", "updateProperty"}, {"zodHandleId", "f"}, {property, std::move(value)}};
}
// Reply to a call: the function name, the field id exactly as received (" F " keeps its spaces)
// and the result as text.
json Result(const char* function, const std::string& result, const char* id = "f") {
  return {{"key", function}, {"zodHandleId", id}, {"result", result}};
}

// A valid server random: Base64 of 16 bytes.
const std::string kServerRandom = "AAECAwQFBgcICQoLDA0ODw==";
// Logged each time a field's handle can't be made. Some messages try to make a handle more than
// once, so rows expect this line two or three times.
const std::string kNoHandleLine = "Field not created: no secure input handle";

// Rows are grouped by message name. Each fields list is the exact set of registered ids
// afterwards, because the test also checks the count. A row with an empty list therefore proves
// its message registered nothing, for example a malformed insert or getVersion.
const DispatchCase kCases[] = {
    // "start"
    {"StartRepliesInitQivs", {}, {"start", json::object()}, json{{"key", "initQivs"}}},
    {"StartIgnoresItsDictionary",
     {},
     {"start", {{"zodHandleId", "f"}, {"key", "a"}}},
     json{{"key", "initQivs"}}},

    // "insert"
    {"InsertCreatesFieldAndEchoesCharacter", {}, Insert("a"), Inserted(1, "a"), {}, {}, {"f"}},
    {"InsertStoresTwoByteCharacterAsTwoBytes",
     {},
     Insert("\xC3\xA9"),
     Inserted(2, "\xC3\xA9"),
     {},
     {},
     {"f"}},
    {"InsertOfEmptyTextIsCoreFailure", {}, Insert(""), Inserted(-1, ""), {}, {}, {"f"}},
    {"HundredthByteAccepted", Typed(std::string(99, 'x')), Insert("y"), Inserted(100, "y"), {}, {}, {"f"}},
    {"HundredFirstByteRefused", Typed(std::string(100, 'x')), Insert("y"), std::nullopt, {}, {}, {"f"}},
    {"CharacterPastMaximumRefusedWhole",
     Then({Call_("f##setMaxLength##2")}, Typed("a")),
     Insert("\xC3\xA9"),
     std::nullopt,
     {},
     {},
     {"f"}},
    {"CharacterFillingMaximumAccepted",
     {Call_("f##setMaxLength##2")},
     Insert("\xC3\xA9"),
     Inserted(2, "\xC3\xA9"),
     {},
     {},
     {"f"}},
    {"DigitPatternRefusesLetter",
     {Call_("f##setInputRegex##[0-9]")},
     Insert("a"),
     std::nullopt,
     {},
     {},
     {"f"}},
    {"DigitPatternAcceptsDigit",
     {Call_("f##setInputRegex##[0-9]")},
     Insert("7"),
     Inserted(1, "7"),
     {},
     {},
     {"f"}},
    {"LetterPatternSearchesAnywhereIgnoringCase",
     {Call_("f##setInputRegex##abc")},
     Insert("xxABCxx"),
     Inserted(7, "xxABCxx"),
     {},
     {},
     {"f"}},
    {"LetterPatternRefusesOneLetter",
     {Call_("f##setInputRegex##abc")},
     Insert("a"),
     std::nullopt,
     {},
     {},
     {"f"}},
    {"EmptyPatternAcceptsAll", {Call_("f##setInputRegex##")}, Insert("%"), Inserted(1, "%"), {}, {}, {"f"}},
    {"InvalidPatternRefuses", {Call_("f##setInputRegex##([a-")}, Insert("a"), std::nullopt, {}, {}, {"f"}},
    {"PathologicalPatternRefusesPromptly",
     {Call_("f##setInputRegex##(a+)+$")},
     Insert(std::string(30, 'a') + "b"),
     std::nullopt,
     {},
     {},
     {"f"}},
    // U+0000 in a pattern is refused, not cut short to "a" (which would
    // accept the character).
    {"InputPatternWithZeroByteRefuses",
     {Call_(std::string("f##setInputRegex##a\0?", 21))},
     Insert("a"),
     std::nullopt,
     {},
     {},
     {"f"}},
    // A key longer than the core keeps is refused even when the page's
    // maximum would allow it.
    {"KeyPastWhatTheCoreKeepsRefused",
     {Call_("f##setMaxLength##2147483647")},
     Insert(std::string(1025, 'k')),
     std::nullopt,
     {},
     {},
     {"f"}},
    {"KeyFillingWhatTheCoreKeepsAccepted",
     Then({Call_("f##setMaxLength##2147483647")}, Typed("ab")),
     Insert(std::string(1022, 'k')),
     Inserted(1024, std::string(1022, 'k')),
     {},
     {},
     {"f"}},
    {"InsertWithoutKeyIsMalformed",
     {},
     {"insert", {{"zodHandleId", "f"}}},
     std::nullopt,
     {},
     {"Malformed message: insert zodHandleId"},
     {}},
    {"InsertWithNumberKeyIsMalformed",
     {},
     {"insert", {{"zodHandleId", "f"}, {"key", 7}}},
     std::nullopt,
     {},
     {"Malformed message: insert key zodHandleId"},
     {}},
    {"InsertWithoutIdIsMalformed",
     {},
     {"insert", {{"key", "a"}}},
     std::nullopt,
     {},
     {"Malformed message: insert key"},
     {}},
    {"InsertWithNumberIdIsMalformed",
     {},
     {"insert", {{"zodHandleId", 3}, {"key", "a"}}},
     std::nullopt,
     {},
     {"Malformed message: insert key zodHandleId"},
     {}},
    {"InsertWithArrayDictionaryIsMalformed",
     {},
     {"insert", json::array({1, 2})},
     std::nullopt,
     {},
     {"Malformed message: insert"},
     {}},

    // "delete"
    {"DeleteOnEmptyFieldRepliesZero", {}, {"delete", {{"zodHandleId", "f"}}}, Deleted(0), {}, {}, {"f"}},
    {"DeleteRemovesOneByte", Typed("ab"), {"delete", {{"zodHandleId", "f"}}}, Deleted(1), {}, {}, {"f"}},
    {"DeleteRemovesWholeTwoByteCharacter",
     {Insert("a"), Insert("\xC3\xA9")},
     {"delete", {{"zodHandleId", "f"}}},
     Deleted(1),
     {},
     {},
     {"f"}},
    {"DeleteWithoutIdIsMalformed",
     {},
     {"delete", json::object()},
     std::nullopt,
     {},
     {"Malformed message: delete"},
     {}},

    // "focus"
    {"FocusCreatesFieldAndAgreesOnZero",
     {},
     {"focus", {{"zodHandleId", "g"}, {"inputLength", 0}}},
     std::nullopt,
     {Call::kEnable},
     {},
     {"g"}},
    {"FocusWithoutLengthOnNewField",
     {},
     {"focus", {{"zodHandleId", "g"}}},
     std::nullopt,
     {Call::kEnable},
     {},
     {"g"}},
    {"FocusDisagreeingEmptiesField",
     {},
     {"focus", {{"zodHandleId", "f"}, {"inputLength", 3}}},
     Length(0),
     {Call::kEnable},
     {},
     {"f"}},
    {"FocusAgreeingNumber",
     Typed("ab"),
     {"focus", {{"zodHandleId", "f"}, {"inputLength", 2}}},
     std::nullopt,
     {Call::kEnable},
     {},
     {"f"}},
    {"FocusAgreeingDecimalText",
     Typed("ab"),
     {"focus", {{"zodHandleId", "f"}, {"inputLength", " +2px"}}},
     std::nullopt,
     {Call::kEnable},
     {},
     {"f"}},
    {"FocusWithoutLengthOnFilledField",
     Typed("ab"),
     {"focus", {{"zodHandleId", "f"}}},
     Length(0),
     {Call::kEnable},
     {},
     {"f"}},
    {"FocusResetReallyEmpties",
     Then(Typed("ab"), {{"focus", {{"zodHandleId", "f"}, {"inputLength", 5}}}}),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "NO^NO^NO"),
     {},
     {},
     {"f"}},
    {"FocusWithoutIdIsMalformed",
     {},
     {"focus", {{"inputLength", 0}}},
     std::nullopt,
     {},
     {"Malformed message: focus inputLength"},
     {}},

    // "blur"
    {"BlurTurnsSecureEntryOffAndCreatesNothing",
     {},
     {"blur", {{"zodHandleId", "f"}}},
     std::nullopt,
     {Call::kDisable},
     {},
     {}},
    // The id is not used by "blur": whatever it holds, entry goes off and
    // nothing is logged or created.
    {"BlurWithoutIdTurnsSecureEntryOff",
     {},
     {"blur", json::object()},
     std::nullopt,
     {Call::kDisable},
     {},
     {}},
    {"BlurWithNumberIdTurnsSecureEntryOff",
     {},
     {"blur", {{"zodHandleId", 3}}},
     std::nullopt,
     {Call::kDisable},
     {},
     {}},
    {"BlurWithArrayDictionaryTurnsSecureEntryOff",
     {},
     {"blur", json::array({1, 2})},
     std::nullopt,
     {Call::kDisable},
     {},
     {}},

    // "call": the detail
    {"GetVersionWithEmptyParameters",
     {},
     Call_("f##getVersion##"),
     Result("getVersion", "5.2.1.1"),
     {},
     {},
     {}},
    {"ReplyCarriesFieldIdAsReceived",
     {},
     Call_(" F ##getVersion##x"),
     Result("getVersion", "5.2.1.1", " F "),
     {},
     {},
     {}},
    {"DetailOfTwoPartsIgnored", {}, Call_("f##getVersion"), std::nullopt},
    {"DetailOfFourPartsIgnored", {}, Call_("f##getVersion##a##b"), std::nullopt},
    {"DetailMissingIsMalformed",
     {},
     {"call", {{"zodHandleId", "f"}}},
     std::nullopt,
     {},
     {"Malformed message: call zodHandleId"}},
    {"DetailNumberIsMalformed",
     {},
     {"call", {{"detail", 5}}},
     std::nullopt,
     {},
     {"Malformed message: call detail"}},
    {"UnknownFunctionIgnored", {}, Call_("f##GetVersion##"), std::nullopt},

    // "call": the functions
    {"ClearRepliesZero", Typed("abc"), Call_("f##clear##"), Length(0), {}, {}, {"f"}},
    {"ClearEmpties",
     Then(Typed("abc"), {Call_("f##clear##")}),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "NO^NO^NO"),
     {},
     {},
     {"f"}},
    {"ClearForgetsCharacterSizes",
     {Insert("\xC3\xA9"), Call_("f##clear##"), Insert("a"), Insert("b")},
     {"delete", {{"zodHandleId", "f"}}},
     Deleted(1),
     {},
     {},
     {"f"}},
    {"SetMaxLength", {}, Call_("f##setMaxLength##12"), Property("maxLength", 12), {}, {}, {"f"}},
    {"SetMaxLengthDigitsThenLetters",
     {},
     Call_("f##setMaxLength##12abc"),
     Property("maxLength", 12),
     {},
     {},
     {"f"}},
    {"SetMaxLengthLettersOnlyIsZero",
     {},
     Call_("f##setMaxLength##abc"),
     Property("maxLength", 0),
     {},
     {},
     {"f"}},
    {"MaxLengthZeroRefusesAll", {Call_("f##setMaxLength##abc")}, Insert("a"), std::nullopt, {}, {}, {"f"}},
    {"SetMinLength", {}, Call_("f##setMinLength##-3"), Property("minLength", -3), {}, {}, {"f"}},
    {"SetInputRegex", {}, Call_("f##setInputRegex##[0-9]"), Property("inputRegex", "[0-9]"), {}, {}, {"f"}},
    {"SetVerifyRegex",
     {},
     Call_("f##setVerifyRegex##^[0-9]+;;$"),
     Property("verifyRegex", "^[0-9]+;;$"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordEmpty",
     {Call_("f##setVerifyRegex##[0-9]+"), Call_("f##setMinLength##4")},
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "NO^NO^NO"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordWithoutVerifyPattern",
     Typed("q9Z"),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "undefinedVerifyRegex^NO^YES"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordWeakRun",
     Typed("abcdef"),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "undefinedVerifyRegex^YES^YES"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordPatternMatches",
     Then({Call_("f##setVerifyRegex##[0-9a-z]+")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "YES^NO^YES"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordPatternFails",
     Then({Call_("f##setVerifyRegex##[0-9]+")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "NO^NO^YES"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordTooShort",
     Then({Call_("f##setMinLength##4")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "undefinedVerifyRegex^NO^NO"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordTooLong",
     Then({Call_("f##setMaxLength##3")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "undefinedVerifyRegex^NO^YES"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordMinAboveMax",
     Then({Call_("f##setMinLength##9"), Call_("f##setMaxLength##5")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "undefinedVerifyRegex^NO^NO"),
     {},
     {},
     {"f"}},
    // ZOD_E_REGEX_FAILED (0xE0010005) as a signed decimal.
    {"IsWeakPasswordBrokenVerifyPattern",
     Then({Call_("f##setVerifyRegex##([0-9]")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "-536805371"),
     {},
     {},
     {"f"}},
    // Cut at the zero byte the pattern would read [a-z]+ and match "qz".
    {"IsWeakPasswordVerifyPatternWithZeroByte",
     Then({Call_(std::string("f##setVerifyRegex##[a-z]+\0[0-9]", 31))}, Typed("qz")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "-536805371"),
     {},
     {},
     {"f"}},
    // A verify pattern at the core's limit is kept and used; one past it
    // (the host keeps only that mark) answers as the core answers a pattern
    // it can't compile, on a full or an empty field, zero byte or not.
    {"IsWeakPasswordVerifyPatternAtLimit",
     Then({Call_("f##setVerifyRegex##" + std::string(1020, 'x') + "|q9z")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "YES^NO^YES"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordVerifyPatternPastLimit",
     Then({Call_("f##setVerifyRegex##" + std::string(1021, 'x') + "|q9z")}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "-536805371"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordVerifyPatternOfAFrame",
     Then({Call_("f##setVerifyRegex##" + std::string(60000, 'a'))}, Typed("q9z")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "-536805371"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordVerifyPatternPastLimitEmptyField",
     {Call_("f##setVerifyRegex##" + std::string(60000, 'a'))},
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "-536805371"),
     {},
     {},
     {"f"}},
    {"IsWeakPasswordVerifyPatternPastLimitWithZeroByte",
     Then({Call_("f##setVerifyRegex##[a-z]+" + std::string(1, '\0') + std::string(2000, 'a'))}, Typed("qz")),
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "-536805371"),
     {},
     {},
     {"f"}},
    {"GetEncryptedResultThreeParts",
     {},
     Call_("f##getEncryptedResult##1;;1;;key"),
     Result("getEncryptedResult", "537268229"),
     {},
     {},
     {}},
    {"GetEncryptedResultNoParameters",
     {},
     Call_("f##getEncryptedResult##"),
     Result("getEncryptedResult", "537268229"),
     {},
     {},
     {}},
    {"GetEncryptedResultFivePartsSilent",
     {},
     Call_("f##getEncryptedResult##1;;1;;key;;" + kServerRandom + ";;x"),
     std::nullopt,
     {},
     {},
     {}},
    {"GetEncryptedResultEmptyField",
     {},
     Call_("f##getEncryptedResult##1;;1;;key;;" + kServerRandom),
     Result("getEncryptedResult", "537268226"),
     {},
     {},
     {"DeviceFingerprint", "f"}},
    {"GetEncryptedResultShortServerRandom",
     Typed("abc"),
     Call_("f##getEncryptedResult##1;;1;;key;;AAECAwQF"),
     Result("getEncryptedResult", "537268228"),
     {},
     {},
     {"DeviceFingerprint", "f"}},
    {"GetEncryptedResultUnknownOutputType",
     Typed("abc"),
     Call_("f##getEncryptedResult##1;;3;;key;;" + kServerRandom),
     Result("getEncryptedResult", "537268226"),
     {},
     {},
     {"DeviceFingerprint", "f"}},
    {"CheckInputValueMatchSame",
     Then(Typed("pw1", "f"), Typed("pw1", "g")),
     Call_("f##checkInputValueMatch##g"),
     Result("checkInputValueMatch", "YES"),
     {},
     {},
     {"f", "g"}},
    {"CheckInputValueMatchDifferent",
     Then(Typed("pw1", "f"), Typed("pw2", "g")),
     Call_("f##checkInputValueMatch##g"),
     Result("checkInputValueMatch", "NO"),
     {},
     {},
     {"f", "g"}},
    {"CheckInputValueMatchUnknownOther",
     Typed("pw1", "f"),
     Call_("f##checkInputValueMatch##h"),
     Result("checkInputValueMatch", "NO"),
     {},
     {},
     {"f"}},
    {"GetMacAddress",
     {},
     Call_("f##getMacAddress##x"),
     Result("getMacAddress", "02-42-ac-11-0a-fe"),
     {},
     {},
     {}},
    {"GetMacAddressWithoutInterface",
     {},
     Call_("f##getMacAddress##"),
     Result("getMacAddress", "00-00-00-00-00-00-00"),
     {},
     {},
     {},
     Setup::kNoInterfaces},
    // 0, the verdict of an empty field, and ZOD_E_NO_VALUE (0xE0010003).
    {"GetCipherAttributesEmpty",
     {},
     Call_("f##getCipherAttributes##"),
     Result("getCipherAttributes", "0^NO^NO^NO^get hash value failed, code -536805373"),
     {},
     {},
     {"f"}},

    // Unknown names, logged by name and key names only.
    {"UnknownNameLogsNamesNotValues",
     {},
     {"hello", {{"secret", "s3cr3t"}, {"zodHandleId", "f"}}},
     std::nullopt,
     {},
     {"Message: hello secret zodHandleId"},
     {}},
    {"NameDifferingInCaseIsUnknown", {}, {"Start", json::object()}, std::nullopt, {}, {"Message: Start"}, {}},
    {"InsertInCapitalsIsUnknown",
     {},
     {"INSERT", {{"zodHandleId", "f"}, {"key", "a"}}},
     std::nullopt,
     {},
     {"Message: INSERT key zodHandleId"},
     {}},

    // Handles that can't be made: nothing is registered, failures are replied.
    {"NoHandleInsert",
     {},
     Insert("a"),
     Inserted(-1, "a"),
     {},
     {kNoHandleLine, kNoHandleLine},
     {},
     Setup::kHandlesFail},
    {"NoHandleDelete",
     {},
     {"delete", {{"zodHandleId", "f"}}},
     Deleted(-1),
     {},
     {kNoHandleLine},
     {},
     Setup::kHandlesFail},
    {"NoHandleFocus",
     {},
     {"focus", {{"zodHandleId", "f"}, {"inputLength", 2}}},
     Length(0),
     {Call::kEnable},
     {kNoHandleLine, kNoHandleLine},
     {},
     Setup::kHandlesFail},
    {"NoHandleSetter",
     {},
     Call_("f##setMaxLength##3"),
     std::nullopt,
     {},
     {kNoHandleLine},
     {},
     Setup::kHandlesFail},
    // ZOD_E_INVALID_HANDLE (0xE0010001) as a signed decimal.
    {"NoHandleVerdict",
     {},
     Call_("f##isWeakPassword##"),
     Result("isWeakPassword", "-536805375"),
     {},
     {kNoHandleLine},
     {},
     Setup::kHandlesFail},
    {"NoHandleEncryptedResult",
     {},
     Call_("f##getEncryptedResult##1;;1;;key;;" + kServerRandom),
     Result("getEncryptedResult", "537268228"),
     {},
     {kNoHandleLine, kNoHandleLine},
     {},
     Setup::kHandlesFail},
    {"NoHandleCipherAttributes",
     {},
     Call_("f##getCipherAttributes##"),
     Result("getCipherAttributes", "-536805375"),
     {},
     {kNoHandleLine, kNoHandleLine, kNoHandleLine},
     {},
     Setup::kHandlesFail},
};

// Lets gtest name a failing row by its name instead of printing the struct's raw bytes.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

// Holds only the recording layers; the controller and handler are built inside the test body,
// because their layers depend on the row's setup.
class DispatchTest : public testing::TestWithParam<DispatchCase> {
 protected:
  vantiro_platform::RecordingSecureInput secure_input_;
  vantiro_platform::RecordingDiagnosticLog log_;
  vantiro_platform::IcuInputPatternEngine patterns_;
  // Given kEth0 by the test unless the row asks for no interfaces.
  FakeNetworkFacts facts_;
};

TEST_P(DispatchTest, RepliesAndSideEffects) {
  const DispatchCase& c = GetParam();
  // With kNoInterfaces the list stays empty, and getMacAddress then answers the all-zero address
  // with seven groups, as the GetMacAddressWithoutInterface row expects.
  if (c.setup != Setup::kNoInterfaces) {
    facts_.interfaces = {kEth0};
  }
  // Stays empty unless handles must fail. The rows that leave it empty still get working fields,
  // as the reply lengths they expect show.
  std::function<QUZO_RESULT(void**)> make_handle;
  if (c.setup == Setup::kHandlesFail) {
    // Every handle request fails with QUZO_E_FAIL, so no field is ever registered and each message
    // answers with a failure value or not at all.
    make_handle = [](void**) { return QUZO_E_FAIL; };
  }
  SafariExtensionViewController controller(ExtensionLayers{
      secure_input_, log_, patterns_, [this] { return DeviceInfoManager::macAddress(facts_); }, make_handle});
  SafariExtensionHandler handler(controller);

  // Setup messages; their replies are dropped, and their recorded calls and log lines are wiped
  // just below.
  for (const Message& m : c.before) {
    (void)handler.messageReceivedWithName(m.name, m.userInfo);
  }
  // Cleared so the expectations count only what the judged message does; without this, a focus
  // among the setup messages would add an extra enable to the recording.
  secure_input_.calls.clear();
  log_.lines.clear();

  // Sent with the name and dictionary exactly as the row gives them, so case and type errors reach
  // the dispatcher unchanged.
  const MaybeReply reply = handler.messageReceivedWithName(c.message.name, c.message.userInfo);
  if (c.reply.has_value()) {
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->name, "message");
    EXPECT_EQ(reply->userInfo, *c.reply) << reply->userInfo.dump();
  } else {
    // The dump is evaluated only when this expectation fails, that is, only when a reply exists,
    // so it never reads an empty optional.
    EXPECT_FALSE(reply.has_value()) << reply->userInfo.dump();
  }
  // The comparison is over the exact sequence, so a repeated, missing or reordered enable or
  // disable fails the row.
  EXPECT_EQ(secure_input_.calls, c.secure_calls);
  EXPECT_EQ(log_.lines, c.log_lines);
  // Each listed id must exist, and the count check below rules out any id the row did not list,
  // such as an unexpected DeviceFingerprint field.
  for (const std::string& id : c.fields) {
    EXPECT_NE(controller.fieldOrNull(id), nullptr) << id;
  }
  EXPECT_EQ(controller.numFields(), c.fields.size());
}

// Each instance is named after its row, so row names must be unique and usable as test-name
// suffixes.
INSTANTIATE_TEST_SUITE_P(Messages, DispatchTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

// A registry holding kMaxFieldsPerPage fields ("f0", "f1", ...) refuses
// every message that would register one more: no reply, one log line, nothing
// made and no side effect.
// "f<i>". Appended rather than "f" + std::to_string(i): g++ 12 at -O3 warns
// falsely (-Wrestrict) on a literal + std::string.
std::string FieldId(size_t i) {
  // Built by appending, so FieldId(12) is "f12".
  std::string id = "f";
  id += std::to_string(i);
  return id;
}

// A message that would register one more field, with the single log line its refusal must write.
struct FullCase {
  const char* name;
  Message message;
  const char* log_line;
};

// Covers each message kind that can create a field. Every row targets the unregistered id new,
// except the last, whose field f0 already exists.
const FullCase kFullCases[] = {
    {"Insert", Insert("a", "new"), "Field limit reached: insert"},
    {"Delete", {"delete", {{"zodHandleId", "new"}}}, "Field limit reached: delete"},
    {"Focus", {"focus", {{"zodHandleId", "new"}, {"inputLength", 0}}}, "Field limit reached: focus"},
    {"Clear", Call_("new##clear##"), "Field limit reached: clear"},
    {"SetMaxLength", Call_("new##setMaxLength##5"), "Field limit reached: setMaxLength"},
    {"SetMinLength", Call_("new##setMinLength##5"), "Field limit reached: setMinLength"},
    {"SetInputRegex", Call_("new##setInputRegex##[0-9]"), "Field limit reached: setInputRegex"},
    {"SetVerifyRegex", Call_("new##setVerifyRegex##[0-9]"), "Field limit reached: setVerifyRegex"},
    {"IsWeakPassword", Call_("new##isWeakPassword##"), "Field limit reached: isWeakPassword"},
    {"CheckInputValueMatch", Call_("new##checkInputValueMatch##f0"),
     "Field limit reached: checkInputValueMatch"},
    {"GetCipherAttributes", Call_("new##getCipherAttributes##"), "Field limit reached: getCipherAttributes"},
    {"GetEncryptedResultNewField", Call_("new##getEncryptedResult##1;;1;;key;;" + kServerRandom),
     "Field limit reached: getEncryptedResult"},
    // The field exists, but the device fingerprint's field would be one more.
    {"GetEncryptedResultNewFingerprintField", Call_("f0##getEncryptedResult##1;;1;;key;;" + kServerRandom),
     "Field limit reached: getEncryptedResult"},
};

// Lets gtest name a failing row by its name.
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

// Fills the registry with exactly kMaxFieldsPerPage fields. Each setMaxLength call registers its
// field, as the SetMaxLength row shows, so the loop adds one field per id.
class FullRegistryTest : public testing::Test {
 protected:
  FullRegistryTest() {
    for (size_t i = 0; i < kMaxFieldsPerPage; ++i) {
      (void)handler_.messageReceivedWithName("call", {{"detail", FieldId(i) + "##setMaxLength##5"}});
    }
    // The setup's log lines are dropped, so each test sees only what its own messages write.
    log_.lines.clear();
  }

  vantiro_platform::RecordingSecureInput secure_input_;
  vantiro_platform::RecordingDiagnosticLog log_;
  vantiro_platform::IcuInputPatternEngine patterns_;
  // Declared after the layers it takes, so they are built first. The MAC callback returns fixed
  // text, so getMacAddress doesn't depend on the machine.
  SafariExtensionViewController controller_{ExtensionLayers{
      secure_input_, log_, patterns_, [] { return std::string("02-42-ac-11-0a-fe"); }, nullptr}};
  // Declared after controller_, which it refers to, so it is built second.
  SafariExtensionHandler handler_{controller_};
};

class FullRegistryRefusalTest : public FullRegistryTest, public testing::WithParamInterface<FullCase> {};

TEST_P(FullRegistryRefusalTest, NoReplyOneLogLineNothingMade) {
  const FullCase& c = GetParam();
  // Guards the fixture: if setup had registered fewer fields, a refusal here would prove nothing
  // about the limit.
  ASSERT_EQ(controller_.numFields(), kMaxFieldsPerPage);
  const MaybeReply reply = handler_.messageReceivedWithName(c.message.name, c.message.userInfo);
  // The dump runs only on failure, when a reply does exist.
  EXPECT_FALSE(reply.has_value()) << reply->userInfo.dump();
  EXPECT_EQ(log_.lines, std::vector<std::string>{c.log_line});
  EXPECT_TRUE(secure_input_.calls.empty());
  EXPECT_EQ(controller_.numFields(), kMaxFieldsPerPage);
  // Neither new nor the fingerprint field may appear. This covers the last row, where the
  // fingerprint field is the only one that would be new.
  EXPECT_EQ(controller_.fieldOrNull("new"), nullptr);
  EXPECT_EQ(controller_.fieldOrNull(std::string(kDeviceFingerprintId)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Messages, FullRegistryRefusalTest, testing::ValuesIn(kFullCases),
                         [](const testing::TestParamInfo<FullCase>& info) { return info.param.name; });

// The fields already made, and messages that make none, go on working.
TEST_F(FullRegistryTest, ExistingFieldsAndFieldlessMessagesStillServed) {
  // The last id registered in setup: "f" followed by kMaxFieldsPerPage - 1.
  const std::string last = FieldId(kMaxFieldsPerPage - 1);
  json inserted = Length(1, "f0");
  inserted["character"] = "a";
  // An existing field still takes a key: length 1 with the character echoed back.
  EXPECT_EQ(handler_.messageReceivedWithName("insert", {{"zodHandleId", "f0"}, {"key", "a"}})->userInfo,
            inserted);
  // clear on the last registered field answers length 0, and the count check at the end shows
  // nothing new was made.
  EXPECT_EQ(handler_.messageReceivedWithName("call", {{"detail", last + "##clear##"}})->userInfo,
            Length(0, last.c_str()));
  // Comparing with the unregistered field new answers NO and does not register it.
  EXPECT_EQ(handler_.messageReceivedWithName("call", {{"detail", "f0##checkInputValueMatch##new"}})->userInfo,
            Result("checkInputValueMatch", "NO", "f0"));
  // getVersion and getMacAddress answer for an id that was never registered, because they make no
  // field.
  EXPECT_EQ(handler_.messageReceivedWithName("call", {{"detail", "new##getVersion##"}})->userInfo,
            Result("getVersion", "5.2.1.1", "new"));
  EXPECT_EQ(handler_.messageReceivedWithName("call", {{"detail", "new##getMacAddress##"}})->userInfo,
            Result("getMacAddress", "02-42-ac-11-0a-fe", "new"));
  // blur gives no reply and makes no field, even when the registry is full.
  EXPECT_FALSE(handler_.messageReceivedWithName("blur", {{"zodHandleId", "new"}}).has_value());
  // Only the blur touched secure entry; none of the other messages enabled or disabled it.
  EXPECT_EQ(secure_input_.calls, std::vector<Call>{Call::kDisable});
  // No line at all: none of these messages reached the limit.
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_EQ(controller_.numFields(), kMaxFieldsPerPage);
}

// One place left: a message naming one new field fits, "getEncryptedResult"
// on a new field (two new fields with the device fingerprint's) does not,
// and on an existing field it does.
TEST(FieldBoundTest, LastPlaceTakesOneField) {
  vantiro_platform::RecordingSecureInput secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  vantiro_platform::IcuInputPatternEngine patterns;
  // No MAC callback and no handle factory are given; fields still get working handles, as the pw
  // reply below shows.
  SafariExtensionViewController controller(ExtensionLayers{secure_input, log, patterns, nullptr, nullptr});
  SafariExtensionHandler handler(controller);
  // Stops with two places left. Writing the bound as i + 2 < max avoids computing max - 2 on
  // size_t, which would wrap if max were below two. For example, with a maximum of 5 it registers
  // f0, f1 and f2.
  for (size_t i = 0; i + 2 < kMaxFieldsPerPage; ++i) {
    (void)handler.messageReceivedWithName("call", {{"detail", FieldId(i) + "##setMaxLength##5"}});
  }
  ASSERT_EQ(controller.numFields(), kMaxFieldsPerPage - 2);
  // pw takes one of the two places, leaving one.
  EXPECT_TRUE(handler.messageReceivedWithName("insert", {{"zodHandleId", "pw"}, {"key", "a"}}).has_value());
  const std::string encrypt = "##getEncryptedResult##1;;1;;key;;" + kServerRandom;
  // other would need its own place plus the fingerprint field's, two in all, so it is refused with
  // no reply before either is made.
  EXPECT_FALSE(handler.messageReceivedWithName("call", {{"detail", "other" + encrypt}}).has_value());
  // Exactly one line for the refusal; the insert into pw wrote none.
  EXPECT_EQ(log.lines, std::vector<std::string>{"Field limit reached: getEncryptedResult"});
  // The value is there but the key is not usable: the client random fails.
  EXPECT_EQ(handler.messageReceivedWithName("call", {{"detail", "pw" + encrypt}})->userInfo,
            Result("getEncryptedResult", "537268227", "pw"));
  // pw's call made the fingerprint field in the last place: max - 2, plus pw, plus
  // DeviceFingerprint, fills the registry.
  EXPECT_EQ(controller.numFields(), kMaxFieldsPerPage);
}

// Secure keyboard entry is not paired by field: each focus turns it on once
// and each blur off once, and focus turns it on before the field exists.
TEST(SecureEntryTest, FocusTwiceBlurOnceLeavesOneMoreOn) {
  // Secure input that keeps a net count of enables and, at each Enable, records whether field f
  // already exists, which shows the order of steps inside focus.
  struct CountingSecureInput final : vantiro_platform::SecureInput {
    // Set once the controller exists, since the controller takes this object when it is built.
    SafariExtensionViewController* controller = nullptr;
    std::vector<bool> field_existed_at_enable;
    int on = 0;
    // Reads the controller, so it needs the back pointer set before any message is sent.
    void Enable() override {
      ++on;
      field_existed_at_enable.push_back(controller->fieldOrNull("f") != nullptr);
    }
    void Disable() override { --on; }
  } secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  vantiro_platform::IcuInputPatternEngine patterns;
  SafariExtensionViewController controller(
      ExtensionLayers{secure_input, log, patterns, [] { return std::string(); }, nullptr});
  // Set here because the controller must be built first; no Enable runs until the first message.
  secure_input.controller = &controller;
  SafariExtensionHandler handler(controller);

  // focus on a new field with no length given replies nothing.
  EXPECT_FALSE(handler.messageReceivedWithName("focus", {{"zodHandleId", "f"}}));
  EXPECT_FALSE(handler.messageReceivedWithName("focus", {{"zodHandleId", "g"}}));
  EXPECT_FALSE(handler.messageReceivedWithName("blur", {{"zodHandleId", "f"}}));
  // Two enables minus one disable leave a net count of 1; the blur of f does not undo both
  // focuses.
  EXPECT_EQ(secure_input.on, 1);
  // The first Enable sees no f, so focus turns secure entry on before it makes the field. The
  // second sees f, made by the first focus and not removed by g's.
  EXPECT_EQ(secure_input.field_existed_at_enable, (std::vector<bool>{false, true}));
  // Nothing is logged: focus without inputLength on a new field is well formed.
  EXPECT_TRUE(log.lines.empty());
}

// A two-byte character is one unit for the page: inserted whole, counted in
// bytes, removed by a single "delete", and after a reset by "focus" a delete
// removes one byte again.
TEST(CharacterSizeTest, TwoByteCharactersAcrossFocusReset) {
  vantiro_platform::RecordingSecureInput secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  vantiro_platform::IcuInputPatternEngine patterns;
  SafariExtensionViewController controller(
      ExtensionLayers{secure_input, log, patterns, [] { return std::string(); }, nullptr});
  SafariExtensionHandler handler(controller);
  const json del = {{"zodHandleId", "f"}};

  // é is two bytes, so the length is 2 and the character comes back whole.
  EXPECT_EQ(handler.messageReceivedWithName("insert", {{"zodHandleId", "f"}, {"key", "\xC3\xA9"}})->userInfo,
            Inserted(2, "\xC3\xA9"));
  // The euro sign adds three bytes: 2 + 3 = 5.
  EXPECT_EQ(
      handler.messageReceivedWithName("insert", {{"zodHandleId", "f"}, {"key", "\xE2\x82\xAC"}})->userInfo,
      Inserted(5, "\xE2\x82\xAC"));
  // One delete removes the whole last character, all three bytes: 5 - 3 = 2.
  EXPECT_EQ(handler.messageReceivedWithName("delete", del)->userInfo, Deleted(2));
  // The page's 9 disagrees with the field's 2, so focus empties the field and replies 0.
  EXPECT_EQ(handler.messageReceivedWithName("focus", {{"zodHandleId", "f"}, {"inputLength", 9}})->userInfo,
            Length(0));
  (void)handler.messageReceivedWithName("insert", {{"zodHandleId", "f"}, {"key", "ab"}});
  EXPECT_EQ(handler.messageReceivedWithName("delete", del)->userInfo, Deleted(0));
  // A delete on a field that is already empty still answers 0, not a negative length.
  EXPECT_EQ(handler.messageReceivedWithName("delete", del)->userInfo, Deleted(0));
}

// Counts the searches of the patterns it compiles.
class CountingPatternEngine final : public vantiro_platform::InputPatternEngine {
 public:
  // Wraps whatever the ICU engine compiles, including a pattern that fails to compile, so every
  // search on any pattern goes through the counter.
  std::shared_ptr<const vantiro_platform::InputPattern> Compile(std::string_view pattern) override {
    return std::make_shared<Counted>(engine_.Compile(pattern), &searches);
  }
  // One counter for every pattern this engine made. Each pattern holds a pointer to it, so the
  // engine must outlive them all.
  int searches = 0;

 private:
  // Forwards to the ICU pattern and changes nothing about its answers; it only counts.
  class Counted final : public vantiro_platform::InputPattern {
   public:
    Counted(std::shared_ptr<const vantiro_platform::InputPattern> inner, int* searches)
        : inner_(std::move(inner)), searches_(searches) {}
    // Counts before delegating, so every search is counted whether it matches or not.
    bool Search(std::string_view text) const override {
      ++*searches_;
      return inner_->Search(text);
    }
    // Passed through, so the controller sees the same compiled state it would see with ICU alone.
    bool compiled() const override { return inner_->compiled(); }

   private:
    std::shared_ptr<const vantiro_platform::InputPattern> inner_;
    // Points into the owning engine's counter and does not own it.
    int* searches_;
  };
  vantiro_platform::IcuInputPatternEngine engine_;
};

// A key the core would refuse never reaches the pattern search, however
// costly the pattern, and a key it keeps does.
TEST(PatternBoundTest, KeyPastWhatTheCoreKeepsIsNeverSearched) {
  vantiro_platform::RecordingSecureInput secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  // Only the pattern engine is swapped, so the searches can be counted while the core stays the
  // real one.
  CountingPatternEngine patterns;
  SafariExtensionViewController controller(
      ExtensionLayers{secure_input, log, patterns, [] { return std::string(); }, nullptr});
  SafariExtensionHandler handler(controller);
  (void)handler.messageReceivedWithName("call", {{"detail", "f##setMaxLength##2147483647"}});
  (void)handler.messageReceivedWithName("call", {{"detail", "f##setInputRegex##(.*)\\1\\1b"}});

  // 1025 is one byte past the 1024 a field keeps (KeyFillingWhatTheCoreKeepsAccepted fills it with
  // 2 + 1022). The pattern's back-references would make searching such keys costly, yet none of
  // them is searched.
  for (const size_t size : {size_t{1025}, size_t{4096}, size_t{60000}}) {
    EXPECT_FALSE(
        handler.messageReceivedWithName("insert", {{"zodHandleId", "f"}, {"key", std::string(size, 'a')}}));
  }
  // All three were refused before any search.
  EXPECT_EQ(patterns.searches, 0);
  // A one-byte key is within bounds. The pattern finds an empty group followed by b, so the key is
  // accepted.
  EXPECT_EQ(handler.messageReceivedWithName("insert", {{"zodHandleId", "f"}, {"key", "b"}})->userInfo,
            Inserted(1, "b"));
  // Exactly the one search for "b".
  EXPECT_EQ(patterns.searches, 1);
}

// One page's registry with the real pattern engine and core.
class PagePatternsTest : public testing::Test {
 protected:
  // Sends a call message with the detail exactly as given.
  MaybeReply Call(const std::string& detail) {
    return handler_.messageReceivedWithName("call", {{"detail", detail}});
  }
  MaybeReply Insert(const std::string& id, const std::string& key) {
    return handler_.messageReceivedWithName("insert", {{"zodHandleId", id}, {"key", key}});
  }
  // The reply Inserted builds, but for any field id.
  static json InsertedInto(const std::string& id, int64_t n, const std::string& character) {
    return {{"key", "updateKeyLength"}, {"zodHandleId", id}, {"inputLength", n}, {"character", character}};
  }

  vantiro_platform::RecordingSecureInput secure_input_;
  vantiro_platform::RecordingDiagnosticLog log_;
  vantiro_platform::IcuInputPatternEngine patterns_;
  // Declared after the layers it takes, so they are built first.
  SafariExtensionViewController controller_{
      ExtensionLayers{secure_input_, log_, patterns_, [] { return std::string(); }, nullptr}};
  SafariExtensionHandler handler_{controller_};
};

// Compiling a pattern is bounded like searching one: a pattern whose sets
// ICU would spend over a second closing over case (about 12 ms for each
// [\p{Any}]) is refused before it is compiled and refuses every key, and a
// key for another field is answered at once.
TEST_F(PagePatternsTest, CostlyPatternIsRefusedWithoutCompiling) {
  std::string costly;
  // 113 copies of the 9-byte set make 1017 bytes, short of the 1025 that
  // PatternsPastTheLimitKeepNoText treats as too long, so this pattern is refused for cost and not
  // for length.
  for (int i = 0; i < 113; ++i) costly += "[\\p{Any}]";
  ASSERT_EQ(costly.size(), 1017u);
  // Thread CPU time, so time the thread spends waiting or descheduled does not count against the
  // bound.
  const auto start = smx::ThreadCpuClock::now();
  const MaybeReply reply = Call("f##setInputRegex##" + costly);
  // The budget is 20 ms of the thread's CPU time; the bound is loose for a
  // sanitizer build.
  EXPECT_LT(smx::ThreadCpuClock::now() - start, std::chrono::milliseconds(500));
  ASSERT_TRUE(reply.has_value());
  // The setter still echoes the full text; only using the pattern is refused.
  EXPECT_EQ(reply->userInfo, Property("inputRegex", costly));
  // Every key for f is refused, since its pattern was never compiled.
  EXPECT_FALSE(Insert("f", "a").has_value());
  // g has no pattern, so its key is answered at once.
  EXPECT_EQ(Insert("g", "a")->userInfo, InsertedInto("g", 1, "a"));
}

TEST_F(PagePatternsTest, FieldsWithOnePatternShareItsCompiledForm) {
  for (const char* id : {"a", "b", "c"}) {
    // Three fields set the same text one after another.
    ASSERT_TRUE(Call(std::string(id) + "##setInputRegex##[0-9]").has_value());
  }
  const ZodProperty* a = controller_.fieldOrNull("a");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->inputPattern(), nullptr);
  // The shared pattern compiled successfully; it is not a refusal.
  EXPECT_TRUE(a->inputPattern()->compiled());
  // The same object, not only equal text: one distinct text is compiled once per page.
  EXPECT_EQ(controller_.fieldOrNull("b")->inputPattern(), a->inputPattern());
  EXPECT_EQ(controller_.fieldOrNull("c")->inputPattern(), a->inputPattern());
  // Three fields holding one text count as one pattern.
  EXPECT_EQ(controller_.numInputPatterns(), 1u);
  // Still each field's own rule.
  EXPECT_EQ(Insert("a", "7")->userInfo, InsertedInto("a", 1, "7"));
  // x is not a digit, so b refuses it, just as a accepted 7 under the same compiled pattern.
  EXPECT_FALSE(Insert("b", "x").has_value());
  // Once no field holds it, the compiled pattern is freed.
  const std::weak_ptr<const vantiro_platform::InputPattern> compiled = a->inputPattern();
  for (const char* id : {"a", "b", "c"}) {
    // An empty pattern drops each field's hold on the old one, and empty accepts every key, as
    // EmptyPatternAcceptsAll shows.
    ASSERT_TRUE(Call(std::string(id) + "##setInputRegex##").has_value());
  }
  // Freed once the third field let go.
  EXPECT_TRUE(compiled.expired());
  EXPECT_EQ(controller_.numInputPatterns(), 0u);
}

// Patterns longer than any that is used keep none of their text: the input
// pattern is the one refusal every such field shares, the verify pattern a
// mark (what the core is then handed is a stand-in just past its limit).
TEST_F(PagePatternsTest, PatternsPastTheLimitKeepNoText) {
  const std::string frame_sized(60000, 'a');
  ASSERT_TRUE(Call("f##setInputRegex##" + frame_sized).has_value());
  // 1025 bytes is already past the limit; the refusal doesn't need frame-sized text.
  ASSERT_TRUE(Call("g##setInputRegex##" + std::string(1025, 'b')).has_value());
  ASSERT_TRUE(Call("f##setVerifyRegex##" + frame_sized).has_value());
  const ZodProperty* f = controller_.fieldOrNull("f");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->inputPattern(), nullptr);
  // The past-limit pattern is never compiled.
  EXPECT_FALSE(f->inputPattern()->compiled());
  // f and g share one refusal object even though their texts differ.
  EXPECT_EQ(controller_.fieldOrNull("g")->inputPattern(), f->inputPattern());
  // Neither ICU's shared table nor the page's count holds the refusal.
  EXPECT_EQ(patterns_.numSharedPatterns(), 0u);
  EXPECT_EQ(controller_.numInputPatterns(), 0u);
  EXPECT_TRUE(f->hasVerifyRegex());
  // The verify text kept is one byte past kMaxVerifyRegexBytes, not the 60000 bytes that were
  // sent.
  EXPECT_EQ(f->verifyRegex().size(), ZodProperty::kMaxVerifyRegexBytes + 1);
  // The refusal turns every key away.
  EXPECT_FALSE(Insert("f", "a").has_value());
}

// A page holds at most kMaxInputPatternsPerPage distinct compiled patterns:
// one more refuses every key, while patterns the page already holds, and a
// field replacing the last use of its own, still work.
TEST_F(PagePatternsTest, PageHoldsBoundedNumberOfCompiledPatterns) {
  // A distinct text for each i that matches any key containing x or i's digits; pattern(3) is
  // "x|3".
  const auto pattern = [](size_t i) {
    std::string text = "x|";  // appended, as FieldId says why
    text += std::to_string(i);
    return text;
  };
  // Gives fields f0, f1 and so on one distinct pattern each, until the page holds exactly its
  // bound.
  for (size_t i = 0; i < kMaxInputPatternsPerPage; ++i) {
    ASSERT_TRUE(Call(FieldId(i) + "##setInputRegex##" + pattern(i)).has_value());
  }
  EXPECT_EQ(controller_.numInputPatterns(), kMaxInputPatternsPerPage);
  const std::string past = std::to_string(kMaxInputPatternsPerPage);
  // g's text would be one more distinct pattern. The setter still replies, but the pattern is not
  // compiled.
  ASSERT_TRUE(Call("g##setInputRegex##" + pattern(kMaxInputPatternsPerPage)).has_value());
  // past contains the pattern's digits and would match it, so the refusal comes from the bound
  // alone.
  EXPECT_FALSE(Insert("g", past).has_value());
  // One the page holds already: shared, not counted again.
  ASSERT_TRUE(Call("h##setInputRegex##" + pattern(0)).has_value());
  // h reuses pattern 0, which adds nothing to the count, and its rule still accepts "0".
  EXPECT_EQ(Insert("h", "0")->userInfo, InsertedInto("h", 1, "0"));
  // Field 1 holds pattern 1 alone, so it may take a new one in its place.
  ASSERT_TRUE(Call("f1##setInputRegex##" + pattern(kMaxInputPatternsPerPage)).has_value());
  // f1 held pattern 1 alone, so that pattern is released, leaving room for the new one, and a key
  // it matches is accepted.
  EXPECT_EQ(Insert("f1", past)->userInfo, InsertedInto("f1", 2, past));
  // Field 0 shares pattern 0 with h: a new one would pass the bound.
  ASSERT_TRUE(Call("f0##setInputRegex##" + pattern(kMaxInputPatternsPerPage + 1)).has_value());
  // x matches every pattern of this form, so the refusal comes from the bound alone.
  EXPECT_FALSE(Insert("f0", "x").has_value());
  // Still at the bound: f1 swapped one pattern for another, and neither g nor f0 added one.
  EXPECT_EQ(controller_.numInputPatterns(), kMaxInputPatternsPerPage);
}

TEST(ToolbarTest, EnabledWithoutBadgeAndPopoverIsController) {
  vantiro_platform::RecordingSecureInput secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  vantiro_platform::IcuInputPatternEngine patterns;
  SafariExtensionViewController controller(ExtensionLayers{secure_input, log, patterns, nullptr, nullptr});
  SafariExtensionHandler handler(controller);
  int num_calls = 0;
  // Clicking the toolbar item makes no field, as the count check at the end shows.
  handler.toolbarItemClickedInWindow();
  // The callback runs before validateToolbarItemInWindow returns, exactly once, reporting enabled
  // with an empty badge.
  handler.validateToolbarItemInWindow([&](bool enabled, const std::string& badge) {
    ++num_calls;
    EXPECT_TRUE(enabled);
    EXPECT_EQ(badge, "");
  });
  EXPECT_EQ(num_calls, 1);
  // The popover is the controller the handler was built with, not a copy.
  EXPECT_EQ(&handler.popoverViewController(), &controller);
  EXPECT_EQ(controller.numFields(), 0u);
}

TEST(SharedControllerTest, OneProcessWideController) {
  // Every call returns the same process-wide object.
  SafariExtensionViewController& shared = SafariExtensionViewController::sharedController();
  EXPECT_EQ(&shared, &SafariExtensionViewController::sharedController());
  // A handler built without arguments uses the shared controller.
  SafariExtensionHandler handler;
  EXPECT_EQ(&handler.popoverViewController(), &shared);
  // The shared controller dispatches like any other: start answers initQivs.
  EXPECT_EQ(handler.messageReceivedWithName("start", json::object())->userInfo, (json{{"key", "initQivs"}}));
}

}  // namespace
}  // namespace vantiro_extension
