// Page scopes over the real dispatcher and core: one page never reaches
// another page's fields, and "pageClosed" releases a page's fields.
#include "extension/host/DispatcherSessions.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extension/host/HostLoop.h"
#include "platform/InputPattern.h"
#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"
#include "tests/extension/host/ScriptedStreams.h"
#include "tests/extension/host/TranscriptFile.h"

namespace vantiro_host {
namespace {

using nlohmann::json;
using vantiro_extension::ExtensionLayers;
using vantiro_extension::SafariExtensionViewController;

// A request for the field's value encrypted under the page's own key. The
// key is not usable, so a field holding a value fails at the client random
// (537268227), while a field with no value fails before (537268226).
constexpr const char* kEncryptPw = "pw##getEncryptedResult##1;;1;;AAEC;;AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* kHasValue = "537268227";
constexpr const char* kNoValue = "537268226";

// `prefix` and the number. Appended rather than prefix + std::to_string(i):
// g++ 12 at -O3 warns falsely (-Wrestrict) on a literal + std::string.
std::string Numbered(const char* prefix, size_t i) {
  std::string text = prefix;
  text += std::to_string(i);
  return text;
}

class PageScopeTest : public testing::Test {
 protected:
  PageScopeTest()
      : unscoped_(ExtensionLayers{secure_input_, log_, patterns_, [] { return std::string(); }, nullptr}),
        sessions_(unscoped_) {}

  std::optional<json> Send(const std::optional<std::string>& page, const std::string& name,
                           const json& userInfo) {
    return sessions_.Dispatch(page, name, userInfo);
  }

  // Page `page` types "abc" into its field "pw".
  void TypeAbc(const std::optional<std::string>& page) {
    for (const char* c : {"a", "b", "c"}) {
      const std::optional<json> reply = Send(page, "insert", {{"zodHandleId", "pw"}, {"key", c}});
      ASSERT_TRUE(reply.has_value());
    }
  }

  std::string Encrypt(const std::optional<std::string>& page) {
    const std::optional<json> reply = Send(page, "call", {{"detail", kEncryptPw}});
    return reply.has_value() ? (*reply)["result"].get<std::string>() : "no reply";
  }

  // True when page's "pw" has length 3: "focus" with the same length
  // answers nothing and changes nothing.
  bool HoldsThree(const std::optional<std::string>& page) {
    return !Send(page, "focus", {{"zodHandleId", "pw"}, {"inputLength", 3}}).has_value();
  }

  vantiro_platform::RecordingSecureInput secure_input_;
  vantiro_platform::RecordingDiagnosticLog log_;
  vantiro_platform::IcuInputPatternEngine patterns_;
  SafariExtensionViewController unscoped_;
  DispatcherSessions sessions_;
};

TEST_F(PageScopeTest, OtherPageCannotReadClearOrEncryptTheField) {
  TypeAbc("s:A");
  EXPECT_EQ(Encrypt("s:A"), kHasValue);

  // Page B names the same field id and gets a field of its own.
  EXPECT_EQ(Encrypt("s:B"), kNoValue);
  // B's own "abc" does not match B's "pw": B's "pw" is not A's.
  for (const char* c : {"a", "b", "c"}) Send("s:B", "insert", {{"zodHandleId", "mine"}, {"key", c}});
  EXPECT_EQ(Send("s:B", "call", {{"detail", "mine##checkInputValueMatch##pw"}}).value()["result"], "NO");
  const std::optional<json> cipher = Send("s:B", "call", {{"detail", "pw##getCipherAttributes##"}});
  ASSERT_TRUE(cipher.has_value());
  EXPECT_EQ((*cipher)["result"].get<std::string>().substr(0, 2), "0^");  // no character classes: empty
  EXPECT_EQ(Send("s:B", "call", {{"detail", "pw##clear##"}}).value()["inputLength"], 0);
  EXPECT_EQ(Send("s:B", "delete", {{"zodHandleId", "pw"}}).value()["inputLength"], 0);
  // B's focus with a wrong length empties B's field only.
  EXPECT_EQ(Send("s:B", "focus", {{"zodHandleId", "pw"}, {"inputLength", 5}}).value()["inputLength"], 0);

  // Nor do messages without a token reach it.
  EXPECT_EQ(Encrypt(std::nullopt), kNoValue);
  EXPECT_EQ(Send(std::nullopt, "call", {{"detail", "pw##clear##"}}).value()["inputLength"], 0);

  EXPECT_TRUE(HoldsThree("s:A"));
  EXPECT_EQ(Encrypt("s:A"), kHasValue);
}

TEST_F(PageScopeTest, PageClosedReleasesThatPagesFieldsOnly) {
  TypeAbc("s:A");
  TypeAbc("s:B");
  TypeAbc(std::nullopt);
  ASSERT_NE(sessions_.PageOrNull("s:A"), nullptr);
  EXPECT_EQ(sessions_.PageOrNull("s:A")->numFields(), 1u);

  sessions_.ClosePage("s:A");
  EXPECT_EQ(sessions_.PageOrNull("s:A"), nullptr);
  EXPECT_TRUE(HoldsThree("s:B"));
  EXPECT_TRUE(HoldsThree(std::nullopt));
  // A page that comes back starts with nothing.
  EXPECT_EQ(Encrypt("s:A"), kNoValue);
  sessions_.ClosePage("s:never-seen");
}

TEST_F(PageScopeTest, CloseAllReleasesEveryPageAndTheUnscopedFields) {
  TypeAbc("s:A");
  TypeAbc(std::nullopt);
  sessions_.CloseAll();
  EXPECT_EQ(sessions_.PageOrNull("s:A"), nullptr);
  EXPECT_EQ(unscoped_.numFields(), 0u);
  EXPECT_EQ(Encrypt(std::nullopt), kNoValue);
}

// With kMaxPages pages open, a new page gets no reply and one log line; the
// open pages and messages without a token go on working, and a closed page
// makes room again.
TEST_F(PageScopeTest, PageBoundRefusesNewPagesUntilOneCloses) {
  for (size_t i = 0; i < kMaxPages; ++i) {
    ASSERT_TRUE(Send(Numbered("p", i), "start", json::object()).has_value()) << i;
  }
  log_.lines.clear();
  EXPECT_FALSE(Send("new", "start", json::object()).has_value());
  EXPECT_FALSE(Send("new", "focus", {{"zodHandleId", "pw"}}).has_value());
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"Page limit reached: start", "Page limit reached: focus"}));
  EXPECT_EQ(sessions_.PageOrNull("new"), nullptr);
  EXPECT_TRUE(secure_input_.calls.empty());

  log_.lines.clear();
  TypeAbc("p0");
  TypeAbc(std::nullopt);
  EXPECT_TRUE(log_.lines.empty());

  sessions_.ClosePage("p1");
  EXPECT_TRUE(Send("new", "start", json::object()).has_value());
  EXPECT_FALSE(Send("p1", "start", json::object()).has_value());
}

// Each page has its own bound on fields: a full page refuses a new field
// while another page still makes one.
TEST_F(PageScopeTest, FieldBoundIsPerPage) {
  for (size_t i = 0; i < vantiro_extension::kMaxFieldsPerPage; ++i) {
    ASSERT_TRUE(Send("s:A", "call", {{"detail", Numbered("f", i) + "##clear##"}}).has_value()) << i;
  }
  EXPECT_FALSE(Send("s:A", "insert", {{"zodHandleId", "pw"}, {"key", "a"}}).has_value());
  EXPECT_EQ(log_.lines, std::vector<std::string>{"Field limit reached: insert"});
  TypeAbc("s:B");
  EXPECT_EQ(sessions_.PageOrNull("s:A")->numFields(), vantiro_extension::kMaxFieldsPerPage);
}

// Fields setting one text share one compiled pattern whatever the host
// served before: here every scope has held as many distinct input patterns
// as a page may (more, over all scopes, than the engine ever needed to
// remember at once), and the pages have closed. A new page's twenty fields
// setting "[0-9]" then hold one pattern between them, so none is past the
// page's bound and each takes a digit.
TEST_F(PageScopeTest, PatternsAreSharedAfterEveryScopeHeldItsMost) {
  constexpr size_t kPerPage = vantiro_extension::kMaxInputPatternsPerPage;
  size_t num_set = 0;
  const auto fill = [&](const std::optional<std::string>& page) {
    for (size_t i = 0; i < kPerPage; ++i) {
      // Literal texts: distinct, and cheap to compile.
      const std::string detail = Numbered("f", i) + "##setInputRegex##" + Numbered("x", num_set++);
      ASSERT_TRUE(Send(page, "call", {{"detail", detail}}).has_value()) << detail;
    }
  };
  fill(std::nullopt);
  for (size_t p = 0; p < kMaxPages; ++p) {
    fill(Numbered("p", p));
    ASSERT_EQ(sessions_.PageOrNull(Numbered("p", p))->numInputPatterns(), kPerPage);
  }
  for (size_t p = 0; p < kMaxPages; ++p) sessions_.ClosePage(Numbered("p", p));

  constexpr size_t kNumFields = 20;
  for (size_t i = 0; i < kNumFields; ++i) {
    const std::string id = Numbered("f", i);
    ASSERT_TRUE(Send("new", "call", {{"detail", id + "##setInputRegex##[0-9]"}}).has_value());
    const std::optional<json> reply = Send("new", "insert", {{"zodHandleId", id}, {"key", "5"}});
    ASSERT_TRUE(reply.has_value()) << id << " refused the digit";
    EXPECT_EQ((*reply)["inputLength"], 1) << id;
    EXPECT_FALSE(Send("new", "insert", {{"zodHandleId", id}, {"key", "x"}}).has_value()) << id;
  }
  EXPECT_EQ(sessions_.PageOrNull("new")->numInputPatterns(), 1u);
}

// The pages share the process's layers: secure keyboard entry follows every
// page's focus and blur.
TEST_F(PageScopeTest, PagesShareSecureKeyboardEntry) {
  Send("s:A", "focus", {{"zodHandleId", "pw"}});
  Send("s:B", "blur", {{"zodHandleId", "pw"}});
  EXPECT_EQ(secure_input_.calls.size(), 2u);
}

class RealTranscriptTest : public PageScopeTest, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Real, RealTranscriptTest, testing::Values("real_pages"));

TEST_P(RealTranscriptTest, HostAnswersAsRecorded) {
  const vantiro_host_test::Transcript t =
      vantiro_host_test::ReadTranscript(std::string(HOST_TRANSCRIPT_DIR) + "/" + GetParam() + ".txt");
  vantiro_host_test::ScriptedSource source(t.input, 5, 3);
  vantiro_host_test::ScriptedSink sink(7, 3);
  FrameReader reader(source);
  FrameWriter writer(sink);
  vantiro_platform::RecordingDiagnosticLog host_log;
  EXPECT_EQ(RunHostLoop(reader, writer, sessions_, host_log), t.exit_status);
  bool whole = false;
  EXPECT_EQ(vantiro_host_test::SplitFrames(sink.written, whole), t.outputs);
  EXPECT_TRUE(whole);
  EXPECT_EQ(host_log.lines, t.logs);
  EXPECT_EQ(unscoped_.numFields(), 0u);
}

// The built program, as a browser starts it.
TEST(VantiroExtensionProgramTest, AnswersFramesAndEndsWithStatusZero) {
  std::vector<uint8_t> in = vantiro_host_test::Frame(R"({"name":"start","userInfo":{},"page":"t"})");
  vantiro_host_test::Append(
      in,
      vantiro_host_test::Frame(R"({"name":"insert","userInfo":{"zodHandleId":"pw","key":"x"},"page":"t"})"));
  vantiro_host_test::Append(in, vantiro_host_test::Frame(R"({"name":"print"})"));
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    ::execl(VANTIRO_EXTENSION_PATH, "VantiroExtension",
            "chrome-extension://abcdefghijklmnopabcdefghijklmnop/", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  ASSERT_EQ(::write(to_child[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  ::close(to_child[1]);
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  ::close(from_child[0]);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  bool whole = false;
  EXPECT_EQ(
      vantiro_host_test::SplitFrames(out, whole),
      (std::vector<std::string>{
          R"({"name":"message","userInfo":{"key":"initQivs"},"page":"t"})",
          R"({"name":"message","userInfo":{"character":"x","inputLength":1,"key":"updateKeyLength","zodHandleId":"pw"},"page":"t"})"}));
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace vantiro_host
