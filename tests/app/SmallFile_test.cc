/*
 * Tests WriteFileAtomically, which creates missing parent directories, writes a file, reports
 * kWritten, kUnchanged or kFailed with a description, and replaces by rename. It also tests
 * ReadSmallRegularFile, which reads a regular file up to a byte limit. An equal inode and
 * modification time prove a file was left alone. A changed inode plus a reader still holding the
 * old bytes prove replacement by rename. A directory holding a single entry proves no temporary
 * file remains.
 */
#include "app/SmallFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/app/TestFiles.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;

// EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. If stat
// fails, the zeroed struct is returned.
struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A temporary file left beside the target would make this count 2 instead of 1.
size_t NumEntries(const fs::path& directory) {
  size_t n = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(directory)) ++n;
  return n;
}

class WriteFileAtomicallyTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Neither a nor b exists before a test, so the first write must create both.
  fs::path file_ = dir_.path() / "a" / "b" / "m.json";
};

TEST_F(WriteFileAtomicallyTest, CreatesDirectoriesAndWritesTheBytes) {
  const FileWrite result = WriteFileAtomically(file_, "{\"k\": 1}\n", 0644);
  ASSERT_EQ(result.status, FileWrite::Status::kWritten) << result.description;
  EXPECT_EQ(test::ReadTextFile(file_), "{\"k\": 1}\n");
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  EXPECT_EQ(StatOf(file_).st_mode & 07777, 0644u);
  EXPECT_EQ(NumEntries(file_.parent_path()), 1u);  // no temporary file left
}

TEST_F(WriteFileAtomicallyTest, IdenticalContentLeavesTheFileUntouched) {
  ASSERT_EQ(WriteFileAtomically(file_, "same\n", 0644).status, FileWrite::Status::kWritten);
  const struct stat before = StatOf(file_);
  // The same inode and the same nanosecond modification time show no new file was written.
  ASSERT_EQ(WriteFileAtomically(file_, "same\n", 0644).status, FileWrite::Status::kUnchanged);
  const struct stat after = StatOf(file_);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// The same bytes with other permissions are not "unchanged": a manifest
// others may write is replaced by one with the permissions asked for.
TEST_F(WriteFileAtomicallyTest, IdenticalContentWithOtherPermissionsIsWrittenAgain) {
  ASSERT_EQ(WriteFileAtomically(file_, "same\n", 0644).status, FileWrite::Status::kWritten);
  // With mode 0666 the content still matches, but the mode no longer does, so the next call must
  // rewrite the file.
  ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
  ASSERT_EQ(WriteFileAtomically(file_, "same\n", 0644).status, FileWrite::Status::kWritten);
  EXPECT_EQ(StatOf(file_).st_mode & 07777, 0644u);
  EXPECT_EQ(test::ReadTextFile(file_), "same\n");
  EXPECT_EQ(NumEntries(file_.parent_path()), 1u);
}

// A new file replaces the old one by rename: a reader holding the old file
// open keeps reading the old bytes whole.
TEST_F(WriteFileAtomicallyTest, DifferentContentReplacesTheFileByRename) {
  ASSERT_EQ(WriteFileAtomically(file_, "old content\n", 0644).status, FileWrite::Status::kWritten);
  // Rename puts a new inode under the name, so a changed inode proves replacement instead of
  // rewriting in place.
  const ino_t old_inode = StatOf(file_).st_ino;
  // Opened before the replacement, this stream keeps reading the old, now unnamed inode.
  std::ifstream old_reader(file_, std::ios::binary);

  ASSERT_EQ(WriteFileAtomically(file_, "new\n", 0644).status, FileWrite::Status::kWritten);
  EXPECT_NE(StatOf(file_).st_ino, old_inode);
  EXPECT_EQ(test::ReadTextFile(file_), "new\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_reader), std::istreambuf_iterator<char>()),
            "old content\n");
  // A longer and a shorter file that share a prefix are different.
  ASSERT_EQ(WriteFileAtomically(file_, "new\nmore", 0644).status, FileWrite::Status::kWritten);
  // The new content is a prefix of the file on disk, so a check that compared only the first bytes
  // would wrongly call it unchanged.
  ASSERT_EQ(WriteFileAtomically(file_, "new", 0644).status, FileWrite::Status::kWritten);
  EXPECT_EQ(test::ReadTextFile(file_), "new");
  EXPECT_EQ(NumEntries(file_.parent_path()), 1u);
}

TEST_F(WriteFileAtomicallyTest, SymlinkIsReplacedNotFollowed) {
  const fs::path target = dir_.path() / "target";
  test::WriteTextFile(target, "target\n");
  fs::create_directories(file_.parent_path());
  // file_ is a link; the write replaces the link itself, and the target's content stays.
  fs::create_symlink(target, file_);
  ASSERT_EQ(WriteFileAtomically(file_, "manifest\n", 0644).status, FileWrite::Status::kWritten);
  EXPECT_FALSE(fs::is_symlink(file_));
  EXPECT_EQ(test::ReadTextFile(target), "target\n");
}

TEST_F(WriteFileAtomicallyTest, DirectoryBlockedByAFileFails) {
  // A regular file named a prevents creating a/b.
  test::WriteTextFile(dir_.path() / "a", "not a directory");
  const FileWrite result = WriteFileAtomically(file_, "x", 0644);
  EXPECT_EQ(result.status, FileWrite::Status::kFailed);
  EXPECT_NE(result.description.find("Cannot create the directory"), std::string::npos) << result.description;
}

TEST_F(WriteFileAtomicallyTest, TargetThatIsADirectoryFailsAndLeavesNoTemporaryFile) {
  // file_ is a non-empty directory, so renaming over it fails. b's single entry afterwards is that
  // directory, showing the temporary file was removed.
  fs::create_directories(file_ / "inside");
  const FileWrite result = WriteFileAtomically(file_, "x", 0644);
  EXPECT_EQ(result.status, FileWrite::Status::kFailed);
  EXPECT_NE(result.description.find("Cannot replace"), std::string::npos) << result.description;
  EXPECT_EQ(NumEntries(file_.parent_path()), 1u);
  EXPECT_TRUE(fs::is_directory(file_ / "inside"));
}

TEST(ReadSmallRegularFileTest, Limits) {
  test::TempDir dir;
  const fs::path file = dir.path() / "f";
  test::WriteTextFile(file, "12345");
  // The limit is inclusive: 5 bytes pass with limit 5 and fail with 4. An empty file passes even a
  // limit of 0.
  FileRead read = ReadSmallRegularFile(file, 5);
  EXPECT_EQ(read.status, FileRead::Status::kOk);
  EXPECT_EQ(read.content, "12345");
  EXPECT_EQ(ReadSmallRegularFile(file, 4).status, FileRead::Status::kTooLarge);
  test::WriteTextFile(file, "");
  read = ReadSmallRegularFile(file, 0);
  EXPECT_EQ(read.status, FileRead::Status::kOk);
  EXPECT_EQ(read.content, "");
  EXPECT_EQ(ReadSmallRegularFile(dir.path() / "none", 10).status, FileRead::Status::kMissing);
  EXPECT_EQ(ReadSmallRegularFile(dir.path(), 10).status, FileRead::Status::kNotRegular);
}

}  // namespace
}  // namespace vantiro_app
