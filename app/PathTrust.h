// Whether other users could change what a path leads to.
//
// The browser runs the program a native-messaging host manifest names, as
// the user. Anyone who can write the program, or any folder the path passes
// through (so they can rename something else into its place), or who owns one
// of them, decides what runs. Only the user and root may.
#ifndef APP_PATH_TRUST_H_
#define APP_PATH_TRUST_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vantiro_app {

// The verdict on one file or folder, from its stat results.
enum class Trust {
  kTrusted,
  kOtherOwner,      // owned by someone other than the user or root
  kGroupWritable,   // its group may write it
  kOthersWritable,  // everyone may write it
};

// Judges one entry: `mode` and `owner` from its stat results, `user` the
// effective user. For a folder, `entry_owner` is the owner of the entry
// looked up in it (none when there is none, or for a file). A folder with
// the sticky bit (like /tmp) lets others create entries but not remove or
// rename those of another user (POSIX rename() and unlink(), S_ISVTX), so
// one that others may write is trusted for an entry owned by the user or by
// root, and not otherwise.
Trust JudgeEntry(mode_t mode, uid_t owner, uid_t user, std::optional<uid_t> entry_owner);

// The verdict as a phrase following the entry's name ("is writable by its
// group", "is writable by others", "belongs to another user (uid 1001)").
std::string TrustText(Trust trust, uid_t owner);

// Why other users could replace what `path` (absolute) leads to, judging
// every folder in which resolving it looks up a name, symbolic links
// followed as the kernel does, up to and including the root: "the folder
// \"/opt\" is writable by others". The final entry itself is not judged; the
// caller judges the file it opened. With `allow_missing`, a missing entry
// ends the walk (what does not exist yet is created by the user); otherwise
// it is reported. None when no one else can.
std::optional<std::string> FolderTrustProblem(const std::filesystem::path& path, uid_t user,
                                              bool allow_missing);

}  // namespace vantiro_app

#endif  // APP_PATH_TRUST_H_
