// The first-use time: a marker file written once, the first time the time is
// asked for, and read back from then on.
#ifndef PLATFORM_FIRST_USE_MARKER_H_
#define PLATFORM_FIRST_USE_MARKER_H_

#include <optional>
#include <string>

namespace vantiro_platform {

// The name of the marker this program writes, and of the one another
// installer may leave in the temporary directory (read only).
inline constexpr char kFirstUseMarkerName[] = "replaceTime.txt";
inline constexpr char kInstallerMarkerName[] = "ztime.txt";

// The program's state directory under the XDG Base Directory rules:
// $XDG_STATE_HOME/vantiro, or $HOME/.local/state/vantiro when XDG_STATE_HOME
// is unset, empty or relative (those rules have relative paths ignored).
// nullopt when neither gives an absolute path.
std::optional<std::string> StateDirectory(const char* xdg_state_home, const char* home);
// The same from the environment (HOME falling back to the password database).
std::optional<std::string> StateDirectory();

// The process's temporary directory: $TMPDIR when it is absolute, else /tmp.
std::string TemporaryDirectory(const char* tmpdir);

// The first-use time text:
// 1. the content of `temp_dir`/ztime.txt when that file exists;
// 2. else the content of `state_dir`/replaceTime.txt when it exists;
// 3. else `now_text`, written to `state_dir`/replaceTime.txt (the directory
//    made with mode 0700 when missing). The file appears whole or not at all
//    and is never replaced: it is written to a temporary name and linked to
//    its final name, so of two processes racing the first wins and both
//    return its content.
// A marker counts as existing only when it is a regular file (not a symbolic
// link) owned by the effective user: the temporary directory is usually
// shared, and another user's file must not decide this user's time. A marker
// that exists but is not UTF-8 text of at most 4096 bytes gives nullopt. When
// the marker can't be written, `now_text` is returned all the same.
std::optional<std::string> FirstUseTime(const std::string& temp_dir,
                                        const std::optional<std::string>& state_dir,
                                        const std::string& now_text);

}  // namespace vantiro_platform

#endif  // PLATFORM_FIRST_USE_MARKER_H_
