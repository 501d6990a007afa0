/*
 * Tests the rules that decide whether a file or folder may be trusted by a user, and the walk that
 * applies them along a path. JudgeEntry is a pure function of a mode, an owner, the judging user
 * and, for folders, the owner of the entry inside. TrustText turns a verdict into the phrase that
 * FolderTrustProblem puts after "the folder "…"". FolderTrustTest gives real modes to a two-level
 * tree. FolderWalkTest covers symbolic links, "..", link loops and entries not yet created.
 */
#include "app/PathTrust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/app/TestFiles.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
// Root's uid; files owned by root are trusted like the user's own.
constexpr uid_t kRoot = 0;

struct EntryCase {
  const char* name;
  mode_t mode;
  uid_t owner;
  // The owner of the named entry inside a folder, used only with the sticky bit. It is nullopt for
  // plain files and for an entry that does not exist yet.
  std::optional<uid_t> entry_owner;
  Trust expected;
};

// The cases fix an order. A foreign owner gives kOtherOwner even on a writable sticky folder.
// Others-writable outranks group-writable, so 0777 is kOthersWritable. The sticky bit excuses a
// folder's write bits only when its entry belongs to the user or root. For example, 01777 with a
// kOther entry is kOthersWritable, and with no entry it is kOthersWritable too, because others
// could create it first.
const EntryCase kEntryCases[] = {
    {"OwnFile", S_IFREG | 0755, kUser, std::nullopt, Trust::kTrusted},
    {"RootFile", S_IFREG | 0755, kRoot, std::nullopt, Trust::kTrusted},
    {"OtherUsersFile", S_IFREG | 0755, kOther, std::nullopt, Trust::kOtherOwner},
    {"OtherUsersReadOnlyFile", S_IFREG | 0500, kOther, std::nullopt, Trust::kOtherOwner},
    {"GroupWritableFile", S_IFREG | 0775, kUser, std::nullopt, Trust::kGroupWritable},
    {"OthersWritableFile", S_IFREG | 0757, kUser, std::nullopt, Trust::kOthersWritable},
    {"EveryoneWritableRootFile", S_IFREG | 0777, kRoot, std::nullopt, Trust::kOthersWritable},
    // The sticky bit means nothing on a file.
    {"StickyOthersWritableFile", S_IFREG | 01777, kUser, std::nullopt, Trust::kOthersWritable},

    {"OwnFolder", S_IFDIR | 0755, kUser, kOther, Trust::kTrusted},
    {"RootFolder", S_IFDIR | 0755, kRoot, kUser, Trust::kTrusted},
    {"OtherUsersFolder", S_IFDIR | 0755, kOther, kUser, Trust::kOtherOwner},
    {"GroupWritableFolder", S_IFDIR | 0775, kRoot, kUser, Trust::kGroupWritable},
    {"OthersWritableFolder", S_IFDIR | 0777, kRoot, kUser, Trust::kOthersWritable},
    // /tmp: others may create entries but not remove or rename the user's.
    {"StickyFolderOwnEntry", S_IFDIR | 01777, kRoot, kUser, Trust::kTrusted},
    {"StickyFolderRootsEntry", S_IFDIR | 01777, kRoot, kRoot, Trust::kTrusted},
    {"StickyFolderOtherUsersEntry", S_IFDIR | 01777, kRoot, kOther, Trust::kOthersWritable},
    {"StickyFolderMissingEntry", S_IFDIR | 01777, kRoot, std::nullopt, Trust::kOthersWritable},
    {"StickyGroupFolderOtherUsersEntry", S_IFDIR | 01775, kUser, kOther, Trust::kGroupWritable},
    {"StickyFolderOfAnotherUser", S_IFDIR | 01777, kOther, kUser, Trust::kOtherOwner},
};

class JudgeEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(JudgeEntryTest, Verdict) {
  const EntryCase& c = GetParam();
  // Every table case is judged as kUser, so "own" in a case name means owned by uid 1000.
  EXPECT_EQ(JudgeEntry(c.mode, c.owner, kUser, c.entry_owner), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Entries, JudgeEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

// Being root as the judge gives no wider trust: a file owned by kUser is still another user's.
TEST(JudgeEntryTest, RootJudgesOthersFilesLikeAnyUser) {
  EXPECT_EQ(JudgeEntry(S_IFREG | 0755, kUser, kRoot, std::nullopt), Trust::kOtherOwner);
  EXPECT_EQ(JudgeEntry(S_IFREG | 0755, kRoot, kRoot, std::nullopt), Trust::kTrusted);
}

TEST(TrustTextTest, NamesTheOwner) {
  // Only the other-owner phrase carries the uid; the other two ignore it.
  EXPECT_EQ(TrustText(Trust::kOtherOwner, 4242), "belongs to another user (uid 4242)");
  EXPECT_EQ(TrustText(Trust::kGroupWritable, 0), "is writable by its group");
  EXPECT_EQ(TrustText(Trust::kOthersWritable, 0), "is writable by others");
}

// Real folders: <tmp>/a/b/host, each folder given a mode (and, as root,
// an owner) before the walk.
struct FolderCase {
  const char* name;
  mode_t mode_a;
  mode_t mode_b;
  uid_t owner_b;           // 0 keeps the test's own user
  const char* bad_folder;  // "" when trusted, else "a" or "a/b"
  const char* problem;     // expected after the folder's name
};

// Any uid that is neither the test's own nor root works; 4242 then appears verbatim in the
// expected text.
constexpr uid_t kGiveAway = 4242;

// "Private" expecting no problem shows the temporary directory's own ancestors pass for the test
// user. In "StickyParentWithOtherUsersEntry" both a (sticky, but its entry b is foreign) and b
// (foreign owner) would fail, and a is the one named, so the folder nearer the root is reported
// first.
const FolderCase kFolderCases[] = {
    {"Private", 0755, 0700, 0, "", ""},
    {"GroupWritableParent", 0775, 0755, 0, "a", "is writable by its group"},
    {"OthersWritableParent", 0757, 0755, 0, "a", "is writable by others"},
    {"OthersWritableFolderOfTheFile", 0755, 0777, 0, "a/b", "is writable by others"},
    {"StickyParentWithOwnEntry", 01777, 0755, 0, "", ""},
    {"StickyFolderWithOwnFile", 0755, 01777, 0, "", ""},
    {"StickyParentWithOtherUsersEntry", 01777, 0755, kGiveAway, "a", "is writable by others"},
    {"OtherUsersFolder", 0755, 0755, kGiveAway, "a/b", "belongs to another user (uid 4242)"},
};

class FolderTrustTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  // SetUp gives a and b their default modes and makes host an executable script; each case then
  // changes the modes.
  void SetUp() override {
    fs::create_directories(b_);
    test::WriteTextFile(host_, "#!/bin/sh\n", 0755);
  }
  // remove_all needs write and search permission on each folder, so owner access is restored
  // whatever mode a case left.
  void TearDown() override {
    // Let TempDir remove everything whatever the modes were.
    fs::permissions(a_, fs::perms::owner_all);
    fs::permissions(b_, fs::perms::owner_all);
  }

  test::TempDir dir_;
  fs::path a_ = dir_.path() / "a";
  fs::path b_ = a_ / "b";
  fs::path host_ = b_ / "host";
};

TEST_P(FolderTrustTest, Verdict) {
  const FolderCase& c = GetParam();
  if (c.owner_b != 0) {
    // chown to another uid needs root; those cases are skipped rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ASSERT_EQ(::chown(b_.c_str(), c.owner_b, c.owner_b), 0);
  }
  // Changing b needs search permission on a, so b is set first, while a still has its SetUp mode.
  ASSERT_EQ(::chmod(b_.c_str(), c.mode_b), 0);
  ASSERT_EQ(::chmod(a_.c_str(), c.mode_a), 0);

  // false means host must exist; the missing-entry rule is tested in FolderWalkTest.
  const std::optional<std::string> problem = FolderTrustProblem(host_, ::geteuid(), false);
  if (std::string(c.bad_folder).empty()) {
    EXPECT_FALSE(problem.has_value()) << *problem;
  } else {
    ASSERT_TRUE(problem.has_value());
    // The full message is the word folder, the bad folder's quoted path, a space and the TrustText
    // phrase.
    EXPECT_EQ(*problem, "the folder \"" + (dir_.path() / c.bad_folder).native() + "\" " + c.problem);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderTrustTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

class FolderWalkTest : public ::testing::Test {
 protected:
  // open_ gets 0777 without the sticky bit, so others could replace any entry in it.
  FolderWalkTest() {
    fs::create_directories(safe_);
    fs::create_directories(open_);
    fs::permissions(open_, fs::perms::all);  // 0777
    test::WriteTextFile(safe_ / "host", "#!/bin/sh\n", 0755);
    test::WriteTextFile(open_ / "host", "#!/bin/sh\n", 0755);
  }
  // The destructor body runs before members are destroyed, so the mode is reset before TempDir
  // removes the tree.
  ~FolderWalkTest() override { fs::permissions(open_, fs::perms::owner_all); }

  std::optional<std::string> Problem(const fs::path& path, bool allow_missing = false) {
    return FolderTrustProblem(path, ::geteuid(), allow_missing);
  }

  test::TempDir dir_;
  fs::path safe_ = dir_.path() / "safe";
  fs::path open_ = dir_.path() / "open";
};

// A symbolic link in a safe folder leads into one others can write: the
// folder where the program really is decides.
TEST_F(FolderWalkTest, LinkIntoAnOpenFolderIsRefused) {
  // The reported folder is open_, where the host really is, not the safe folder that holds the
  // link.
  fs::create_symlink(open_, safe_ / "to_open");
  const std::optional<std::string> problem = Problem(safe_ / "to_open" / "host");
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "the folder \"" + open_.native() + "\" is writable by others");

  // A relative target resolves from the link's own folder, safe_, which also leads to open_/host.
  fs::create_symlink("../open/host", safe_ / "relative_link");
  EXPECT_TRUE(Problem(safe_ / "relative_link").has_value());
}

// A link that others could replace is as bad as the program itself.
TEST_F(FolderWalkTest, LinkInAnOpenFolderIsRefused) {
  // The target is the safe host, yet the link sits in open_, where others could swap it.
  fs::create_symlink(safe_ / "host", open_ / "link");
  const std::optional<std::string> problem = Problem(open_ / "link");
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "the folder \"" + open_.native() + "\" is writable by others");
}

TEST_F(FolderWalkTest, SafeLinksAndDotsAreFollowed) {
  fs::create_directories(safe_ / "sub");
  // "../host" resolves from sub back to safe_/host, which passes.
  fs::create_symlink("../host", safe_ / "sub" / "up");
  fs::create_symlink(safe_ / "sub", dir_.path() / "abs_link");
  EXPECT_EQ(Problem(safe_ / "sub" / "up"), std::nullopt);
  EXPECT_EQ(Problem(dir_.path() / "abs_link" / "up"), std::nullopt);
  EXPECT_EQ(Problem(safe_ / "sub" / ".." / "." / "host"), std::nullopt);
  // ".." leaves the real folder a link led to, as the kernel does: here the
  // open folder.
  fs::create_symlink(open_, safe_ / "to_open");
  // After to_open the walk is in open_, and ".." then goes to the temporary directory, not safe_.
  // Taken lexically, this path would name safe_/open/host, which does not exist.
  EXPECT_TRUE(Problem(safe_ / "to_open" / ".." / "open" / "host").has_value());
}

TEST_F(FolderWalkTest, LinkLoopIsReportedNotFollowedForever) {
  fs::create_symlink(safe_ / "loop_b", safe_ / "loop_a");
  fs::create_symlink(safe_ / "loop_a", safe_ / "loop_b");
  // Two links pointing at each other make the walk give up with a "too many symbolic links"
  // problem.
  const std::optional<std::string> problem = Problem(safe_ / "loop_a");
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("too many symbolic links"), std::string::npos) << *problem;
}

TEST_F(FolderWalkTest, MissingEntries) {
  // Still to be created by the user, in a folder only the user can write.
  EXPECT_EQ(Problem(safe_ / "new" / "deeper" / "m.json", true), std::nullopt);
  // Others could create it first.
  const std::optional<std::string> open_problem = Problem(open_ / "new" / "m.json", true);
  ASSERT_TRUE(open_problem.has_value());
  EXPECT_EQ(*open_problem, "the folder \"" + open_.native() + "\" is writable by others");

  // Without allow_missing, a missing entry is reported as one that cannot be examined.
  const std::optional<std::string> missing = Problem(safe_ / "new" / "m.json");
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("cannot be examined"), std::string::npos) << *missing;

  // A regular file used as a folder is refused even when missing entries are allowed.
  const std::optional<std::string> through_file = Problem(safe_ / "host" / "m.json", true);
  ASSERT_TRUE(through_file.has_value());
  EXPECT_NE(through_file->find("is not a folder"), std::string::npos) << *through_file;
}

}  // namespace
}  // namespace vantiro_app
