#include "app/PathTrust.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <system_error>
#include <vector>

#include "app/DisplayText.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;

// Linux stops resolving a path after this many symbolic links (ELOOP).
constexpr int kMaxSymbolicLinks = 40;

std::string ErrorText(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

// Puts the names of `path` in front of those still to be looked up.
void PushNames(std::deque<std::string>& names, const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) parts.push_back(part.native());
  names.insert(names.begin(), parts.begin(), parts.end());
}

bool HasMoreNames(const std::deque<std::string>& names) {
  for (const std::string& name : names) {
    if (!name.empty() && name != ".") return true;
  }
  return false;
}

}  // namespace

Trust JudgeEntry(mode_t mode, uid_t owner, uid_t user, std::optional<uid_t> entry_owner) {
  if (owner != user && owner != 0) return Trust::kOtherOwner;
  const bool others = (mode & S_IWOTH) != 0;
  const bool group = (mode & S_IWGRP) != 0;
  if (!others && !group) return Trust::kTrusted;
  const bool sticky_folder = S_ISDIR(mode) && (mode & S_ISVTX) != 0;
  if (sticky_folder && entry_owner.has_value() && (*entry_owner == user || *entry_owner == 0)) {
    return Trust::kTrusted;
  }
  return others ? Trust::kOthersWritable : Trust::kGroupWritable;
}

std::string TrustText(Trust trust, uid_t owner) {
  switch (trust) {
    case Trust::kTrusted:
      break;
    case Trust::kOtherOwner:
      return "belongs to another user (uid " + std::to_string(owner) + ")";
    case Trust::kGroupWritable:
      return "is writable by its group";
    case Trust::kOthersWritable:
      return "is writable by others";
  }
  return "can be changed only by its owner";
}

std::optional<std::string> FolderTrustProblem(const fs::path& path, uid_t user, bool allow_missing) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return Quoted(path) + " cannot be made absolute: " + ec.message();

  // Resolves the path one name at a time, as the kernel does: `folder` is
  // always a real folder (no symbolic link in it), so ".." is its parent.
  std::deque<std::string> names;
  PushNames(names, absolute);
  fs::path folder = "/";
  struct stat folder_st {};
  if (::lstat(folder.c_str(), &folder_st) != 0)
    return "the folder \"/\" cannot be examined: " + ErrorText(errno);
  int num_links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Already judged on the way down.
      folder = folder.parent_path();
      if (::lstat(folder.c_str(), &folder_st) != 0) {
        return "the folder " + Quoted(folder) + " cannot be examined: " + ErrorText(errno);
      }
      continue;
    }
    const fs::path entry = folder / name;
    struct stat st {};
    const bool exists = ::lstat(entry.c_str(), &st) == 0;
    const int lstat_errno = errno;
    if (!exists && !(allow_missing && lstat_errno == ENOENT)) {
      return Quoted(entry) + " cannot be examined: " + ErrorText(lstat_errno);
    }
    // Whoever may write `folder` may put another entry in place of `name`.
    const Trust trust = JudgeEntry(folder_st.st_mode, folder_st.st_uid, user,
                                   exists ? std::optional<uid_t>(st.st_uid) : std::nullopt);
    if (trust != Trust::kTrusted)
      return "the folder " + Quoted(folder) + " " + TrustText(trust, folder_st.st_uid);
    if (!exists) return std::nullopt;  // created later by the user

    if (S_ISLNK(st.st_mode)) {
      if (++num_links > kMaxSymbolicLinks) return Quoted(path) + " passes through too many symbolic links";
      const fs::path target = fs::read_symlink(entry, ec);
      if (ec) return Quoted(entry) + " cannot be read: " + ec.message();
      if (target.is_absolute()) {
        folder = "/";
        if (::lstat(folder.c_str(), &folder_st) != 0) {
          return "the folder \"/\" cannot be examined: " + ErrorText(errno);
        }
      }
      PushNames(names, target);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (HasMoreNames(names)) return Quoted(entry) + " is not a folder";
      return std::nullopt;  // the final entry, judged by the caller
    }
    folder = entry;
    folder_st = st;
  }
  return std::nullopt;
}

}  // namespace vantiro_app
