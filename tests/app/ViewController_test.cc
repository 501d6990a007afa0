/*
 * Tests ViewController against a fake preferences service that holds each completion until the
 * test calls it, so the order and timing of answers can be chosen. On load the controller shows
 * the product name and asks for kExtensionIdentifier. Success puts the instruction text on the
 * label, and an error puts its description there verbatim. last_answer records which of the two
 * came last. Each label update is written as one line to a stream, which lets tests see every
 * update in order.
 */
#include "app/ViewController.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ExtensionIdentifier.h"
#include "app/TextField.h"

namespace vantiro_app {
namespace {

// Keeps each request's completion until the test answers it, as a browser
// answering later would.
class DeferredPreferences : public ExtensionPreferences {
 public:
  // The completion is never called here; tests call pending[i] to answer in any order.
  void ShowPreferencesForExtension(std::string_view identifier, Completion completion) override {
    identifiers.emplace_back(identifier);
    pending.push_back(std::move(completion));
  }

  std::vector<std::string> identifiers;
  std::vector<Completion> pending;
};

class RecordingDelegate : public AppDelegate {
 public:
  void applicationDidFinishLaunching() override { ++launched; }
  void applicationWillTerminate() override { ++terminating; }
  int launched = 0;
  int terminating = 0;
};

class ViewControllerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so delegate_ and shown_ exist before application_ and
  // label_ take them.
  ViewControllerTest() : application_(delegate_), label_(&shown_) {
    controller_ = ViewController::Create(preferences_, application_);
    controller_->appNameLabel = &label_;
  }

  DeferredPreferences preferences_;
  RecordingDelegate delegate_;
  Application application_;
  std::ostringstream shown_;
  TextField label_;
  // A shared_ptr from Create, because a pending completion also holds the controller, as
  // PendingAnswerKeepsTheControllerAlive shows.
  std::shared_ptr<ViewController> controller_;
};

TEST_F(ViewControllerTest, LoadShowsTheProductNameUntilTheAnswerComes) {
  controller_->viewDidLoad();
  EXPECT_EQ(label_.StringValue(), "Vantiro");

  controller_->OpenExtensionPreferences();
  ASSERT_EQ(preferences_.pending.size(), 1u);
  EXPECT_EQ(preferences_.identifiers[0], kExtensionIdentifier);
  EXPECT_EQ(label_.StringValue(), "Vantiro");
  EXPECT_EQ(controller_->last_answer(), ViewController::Answer::kNone);

  // nullopt means success, which shows the instruction text.
  preferences_.pending[0](std::nullopt);
  EXPECT_EQ(label_.StringValue(), "勾选 Vantiro 后请点击右上角按钮关闭");
  EXPECT_EQ(shown_.str(), "Vantiro\n勾选 Vantiro 后请点击右上角按钮关闭\n");
  EXPECT_EQ(controller_->last_answer(), ViewController::Answer::kInstructions);
}

// The description is shown as it stands: format directives in it are text.
TEST_F(ViewControllerTest, ErrorShowsItsDescriptionVerbatim) {
  controller_->viewDidLoad();
  controller_->OpenExtensionPreferences();
  // The percent directives, the tab, the non-ASCII bytes and the trailing % must come back byte
  // for byte.
  const std::string description = "manifest %@ has %d%s problems\t\xE2\x80\x94 100%";
  preferences_.pending[0](PreferencesError(description));
  EXPECT_EQ(label_.StringValue(), description);
  EXPECT_EQ(controller_->last_answer(), ViewController::Answer::kError);
}

TEST_F(ViewControllerTest, OpeningTwiceSetsTheLabelTwiceAndTheLastAnswerWins) {
  controller_->viewDidLoad();
  controller_->OpenExtensionPreferences();
  controller_->OpenExtensionPreferences();
  ASSERT_EQ(preferences_.pending.size(), 2u);

  // The second request is answered first; the first request's answer,
  // arriving last, is what the label keeps.
  preferences_.pending[1](std::nullopt);
  preferences_.pending[0](PreferencesError("first request failed"));
  // Three updates: one from load and one per answer. Answers arriving out of order are not
  // reordered or merged.
  EXPECT_EQ(label_.num_updates(), 3u);
  EXPECT_EQ(label_.StringValue(), "first request failed");
  EXPECT_EQ(controller_->last_answer(), ViewController::Answer::kError);
  EXPECT_EQ(shown_.str(), "Vantiro\n勾选 Vantiro 后请点击右上角按钮关闭\nfirst request failed\n");
}

TEST_F(ViewControllerTest, SameAnswerTwiceIsShownTwice) {
  controller_->viewDidLoad();
  controller_->OpenExtensionPreferences();
  controller_->OpenExtensionPreferences();
  preferences_.pending[0](std::nullopt);
  preferences_.pending[1](std::nullopt);
  // Identical answers are not merged; each one updates the label.
  EXPECT_EQ(label_.num_updates(), 3u);
  EXPECT_EQ(shown_.str(),
            "Vantiro\n勾选 Vantiro 后请点击右上角按钮关闭\n勾选 Vantiro 后请点击右上角按钮关闭\n");
}

// A pending request keeps the controller alive: the answer arrives after
// the window let go of it (AddressSanitizer reports a use after free
// otherwise).
TEST_F(ViewControllerTest, PendingAnswerKeepsTheControllerAlive) {
  controller_->viewDidLoad();
  controller_->OpenExtensionPreferences();
  std::weak_ptr<ViewController> watch = controller_;
  controller_.reset();
  // The pending completion still holds a share of the controller; only clearing it lets the
  // controller go.
  EXPECT_FALSE(watch.expired());

  preferences_.pending[0](PreferencesError("late"));
  EXPECT_EQ(label_.StringValue(), "late");
  preferences_.pending.clear();
  EXPECT_TRUE(watch.expired());
}

TEST_F(ViewControllerTest, UnconnectedLabelIsIgnored) {
  controller_->appNameLabel = nullptr;
  controller_->viewDidLoad();
  controller_->OpenExtensionPreferences();
  preferences_.pending[0](std::nullopt);
  // With no label no update happens, but last_answer is still recorded.
  EXPECT_EQ(label_.num_updates(), 0u);
  EXPECT_EQ(controller_->last_answer(), ViewController::Answer::kInstructions);
}

TEST_F(ViewControllerTest, CloseTerminatesOnceAndTellsTheDelegate) {
  application_.FinishLaunching();
  EXPECT_EQ(delegate_.launched, 1);
  EXPECT_FALSE(application_.terminated());
  controller_->closeApp();
  // The second closeApp does nothing more: the delegate hears of termination once, and no
  // preferences request is sent.
  controller_->closeApp();
  EXPECT_TRUE(application_.terminated());
  EXPECT_EQ(delegate_.terminating, 1);
  EXPECT_TRUE(preferences_.pending.empty());
}

}  // namespace
}  // namespace vantiro_app
