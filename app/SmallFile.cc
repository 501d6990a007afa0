#include "app/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/DisplayText.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;

std::string ErrorText(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

// Owns one file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  // Closes now and reports the result: close can report a write error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A temporary file that is removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void Commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Creates `directory` and its missing parents with mode 0755, less what the
// umask removes. std::filesystem::create_directories asks for 0777, which a
// umask of 002 leaves writable by the group, and the check would then refuse
// the manifest's folder.
std::error_code CreateFolders(const fs::path& directory) {
  std::error_code ec;
  if (fs::is_directory(directory, ec)) return {};
  const fs::path parent = directory.parent_path();
  if (!parent.empty() && parent != directory) {
    ec = CreateFolders(parent);
    if (ec) return ec;
  }
  if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::error_code(errno, std::generic_category());
  }
  if (!fs::is_directory(directory, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

FileWrite Failed(std::string description) {
  return FileWrite{FileWrite::Status::kFailed, std::move(description)};
}

}  // namespace

FileRead ReadSmallRegularFile(const fs::path& file, size_t max_len) {
  FileRead result;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then
  // refuses it.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    result.error_number = errno;
    result.status =
        (errno == ENOENT || errno == ENOTDIR) ? FileRead::Status::kMissing : FileRead::Status::kError;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.error_number = errno;
    result.status = FileRead::Status::kError;
    return result;
  }
  result.mode = st.st_mode;
  result.owner = st.st_uid;
  if (!S_ISREG(st.st_mode)) {
    result.status = FileRead::Status::kNotRegular;
    return result;
  }
  // Read one byte more than allowed to see whether the file is too large;
  // its size may change between fstat and read.
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error_number = errno;
      result.status = FileRead::Status::kError;
      return result;
    }
    if (n == 0) break;
    if (content.size() + static_cast<size_t>(n) > max_len) {
      result.status = FileRead::Status::kTooLarge;
      return result;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  result.status = FileRead::Status::kOk;
  result.content = std::move(content);
  return result;
}

FileWrite WriteFileAtomically(const fs::path& file, std::string_view content, mode_t mode) {
  const FileRead existing = ReadSmallRegularFile(file, content.size());
  // Same bytes with other permissions or another owner are written again:
  // whoever else may write the file could change what it says.
  if (existing.status == FileRead::Status::kOk && existing.content == content &&
      (existing.mode & 07777) == mode && existing.owner == ::geteuid()) {
    return FileWrite{FileWrite::Status::kUnchanged, {}};
  }

  const fs::path directory = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const std::error_code ec = CreateFolders(directory);
  if (ec) return Failed("Cannot create the directory " + Quoted(directory) + ": " + ec.message() + ".");

  std::string name = (directory / ("." + file.filename().native() + ".XXXXXX")).native();
  const int raw_fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (raw_fd < 0) {
    return Failed("Cannot create a temporary file in " + Quoted(directory) + ": " + ErrorText(errno) + ".");
  }
  Fd fd(raw_fd);
  TempFile temp(name);

  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), content) || ::fsync(fd.get()) != 0 ||
      !fd.Close()) {
    return Failed("Cannot write " + Quoted(temp.path()) + ": " + ErrorText(errno) + ".");
  }
  if (::rename(temp.path().c_str(), file.c_str()) != 0) {
    return Failed("Cannot replace " + Quoted(file) + ": " + ErrorText(errno) + ".");
  }
  temp.Commit();

  // Make the rename itself durable. The new file is already in place, so a
  // failure here is not reported.
  Fd dir_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) (void)::fsync(dir_fd.get());
  return FileWrite{FileWrite::Status::kWritten, {}};
}

}  // namespace vantiro_app
