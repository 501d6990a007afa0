/*
 * Decides the first-use time text. An installer marker in the temporary directory wins, then a
 * marker in the per-user state directory. Otherwise the current time is used and stored once as
 * that marker. A marker counts only when it is a regular file owned by the effective user and is
 * not reached through a final symlink. StateDirectory takes the directory from XDG_STATE_HOME or
 * else the home directory.
 */
#include "platform/FirstUseMarker.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantiro_platform {
namespace {

// A time text is 17 bytes; a marker far larger is not one.
constexpr size_t kMaxMarkerLen = 4096;

// Closes the local descriptor the unique_ptr points at, on every return path of ReadMarker.
struct FdCloser {
  void operator()(const int* fd) const { close(*fd); }
};

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

struct Marker {
  bool exists = false;
  std::optional<std::string> text;  // when it exists and is UTF-8 text
};

Marker ReadMarker(const std::string& path) {
  Marker marker;
  // O_NONBLOCK keeps open from waiting on a FIFO placed at the path; O_NOFOLLOW refuses a symlink
  // as the last component.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return marker;
  const std::unique_ptr<const int, FdCloser> closer(&fd);
  struct stat info {};
  // A file of another owner or type counts as absent, so the caller moves on to the next source.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return marker;
  marker.exists = true;
  std::string text;
  char chunk[1024];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return marker;
    if (got == 0) break;
    // Written as a subtraction so that text.size() plus got cannot overflow. A file over 4096
    // bytes leaves exists true but no text.
    if (static_cast<size_t>(got) > kMaxMarkerLen - text.size()) return marker;
    text.append(chunk, static_cast<size_t>(got));
  }
  // Text that is not valid UTF-8 likewise gives exists with no text.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return marker;
  marker.text = std::move(text);
  return marker;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// Makes `dir` (mode 0700) and its missing parents.
bool MakeStateDirectory(const std::string& dir) {
  std::error_code error;
  // Parents get default modes and their errors are ignored; only the last directory gets 0700, and
  // the stat below decides success.
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), error);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes `text` to `path` unless it exists: a temporary file in the same
// directory, synced, then link(2), which fails with EEXIST instead of
// replacing a marker another process wrote meanwhile. True when `path` now
// exists (written here or there).
bool CreateMarkerOnce(const std::string& dir, const std::string& path, const std::string& text) {
  std::string temp_path = dir + "/." + kFirstUseMarkerName + ".XXXXXX";
  std::vector<char> temp_name(temp_path.begin(), temp_path.end());
  temp_name.push_back('\0');
  // mkostemp rewrites the six X characters in place, hence the writable copy; the file is created
  // with mode 0600.
  int fd = mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  temp_path.assign(temp_name.data());
  bool written = WriteAll(fd, text) && fsync(fd) == 0;
  // close runs even after a failed write, and a failing close also counts as not written.
  written = close(fd) == 0 && written;
  bool exists = false;
  if (written) {
    // EEXIST means another process linked its marker first; that marker is then the one used.
    exists = link(temp_path.c_str(), path.c_str()) == 0 || errno == EEXIST;
  }
  // The temporary name is removed in every case; after a successful link the marker path still
  // holds the data.
  unlink(temp_path.c_str());
  return exists;
}

}  // namespace

std::optional<std::string> StateDirectory(const char* xdg_state_home, const char* home) {
  // XDG_STATE_HOME "/s" gives "/s/vantiro"; a relative value is ignored like an unset one.
  if (IsAbsolute(xdg_state_home)) return std::string(xdg_state_home) + "/vantiro";
  if (IsAbsolute(home)) return std::string(home) + "/.local/state/vantiro";
  return std::nullopt;
}

std::optional<std::string> StateDirectory() {
  const char* home = std::getenv("HOME");
  std::string home_from_passwd;
  // The password entry is consulted only when HOME is unset or relative.
  if (!IsAbsolute(home)) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> scratch(16384);
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home_from_passwd = found->pw_dir;
      home = home_from_passwd.c_str();
    }
  }
  return StateDirectory(std::getenv("XDG_STATE_HOME"), home);
}

std::string TemporaryDirectory(const char* tmpdir) {
  return IsAbsolute(tmpdir) ? std::string(tmpdir) : "/tmp";
}

std::optional<std::string> FirstUseTime(const std::string& temp_dir,
                                        const std::optional<std::string>& state_dir,
                                        const std::string& now_text) {
  const Marker installer = ReadMarker(temp_dir + "/" + kInstallerMarkerName);
  // An installer marker that exists but has no valid text gives no time at all, not the current
  // time.
  if (installer.exists) return installer.text;
  if (!state_dir) return now_text;
  const std::string path = *state_dir + "/" + kFirstUseMarkerName;
  const Marker earlier = ReadMarker(path);
  if (earlier.exists) return earlier.text;
  // When the marker cannot be stored, the current time is returned without being kept.
  if (!MakeStateDirectory(*state_dir) || !CreateMarkerOnce(*state_dir, path, now_text)) return now_text;
  const Marker written = ReadMarker(path);
  // Reading the marker back returns whichever process's text won the link.
  return written.exists ? written.text : now_text;
}

}  // namespace vantiro_platform
