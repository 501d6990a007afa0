// Reading and replacing small configuration files safely.
#ifndef APP_SMALL_FILE_H_
#define APP_SMALL_FILE_H_

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vantiro_app {

struct FileRead {
  enum class Status {
    kOk,          // content holds the whole file
    kMissing,     // no such file (or a path component is not a directory)
    kNotRegular,  // a directory, FIFO, device or socket
    kTooLarge,    // more than max_len bytes
    kError,       // could not be read; error_number says why
  };
  Status status = Status::kError;
  int error_number = 0;
  std::string content;
  mode_t mode = 0;  // the file's type and permission bits, once opened
  uid_t owner = 0;  // the file's owner, once opened
};

// Reads a regular file of at most `max_len` bytes. Never blocks on a FIFO
// and never follows the file past `max_len`, even if it grows meanwhile.
FileRead ReadSmallRegularFile(const std::filesystem::path& file, size_t max_len);

struct FileWrite {
  enum class Status { kWritten, kUnchanged, kFailed };
  Status status = Status::kFailed;
  std::string description;  // why it failed, for the user
};

// Makes `file` hold exactly `content`, with permissions `mode`:
// - a file that already holds these bytes, has exactly these permissions
//   and is ours is left untouched (kUnchanged);
// - otherwise the directory is created as needed (mode 0755), the content goes to a new
//   temporary file in the same directory, is flushed to disk, and is renamed
//   over `file`, so a reader sees the old file or the new one, never a part.
// On failure the temporary file is removed and `file` is as it was.
FileWrite WriteFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode);

}  // namespace vantiro_app

#endif  // APP_SMALL_FILE_H_
