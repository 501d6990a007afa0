// A scripted revocation service across a socket pair.
#include "tests/crypto/sm/x509/revocation_responder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace smx::test {
namespace {

// Texts larger than this are not framed (the check refuses answers over
// 1 MiB; the tests go a little beyond).
constexpr uint32_t kMaxFrame = 4u << 20;

// MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
// Interrupted calls are retried, and a zero-byte send counts as failure so the loop cannot spin.
bool WriteAll(int fd, const void* data, size_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    const ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// A read of 0 means the other end closed, so the frame is incomplete and false is returned. This
// is how Serve notices the destructor closing the client end.
bool ReadAll(int fd, void* data, size_t len) {
  auto* p = static_cast<uint8_t*>(data);
  while (len > 0) {
    const ssize_t n = ::read(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The 4-byte length goes first, most significant byte first: 300 bytes give 00 00 01 2c.
bool WriteFrame(int fd, const char* data, size_t len) {
  if (len > kMaxFrame) return false;
  const uint8_t head[4] = {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                           static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  return WriteAll(fd, head, sizeof(head)) && WriteAll(fd, data, len);
}

std::optional<uint32_t> ReadFrameLength(int fd) {
  uint8_t head[4];
  if (!ReadAll(fd, head, sizeof(head))) return std::nullopt;
  const uint32_t len = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                       static_cast<uint32_t>(head[2]) << 8 | head[3];
  // Checked before anything is allocated, so a bad header cannot make a reader allocate up to 4
  // GiB.
  if (len > kMaxFrame) return std::nullopt;
  return len;
}

}  // namespace

RevocationResponder::RevocationResponder(std::vector<std::string> answers)
    : answers_(answers.begin(), answers.end()) {
  int fds[2];
  // On failure both descriptors stay -1 and no thread starts; handle() then returns -1.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  client_fd_ = fds[0];
  server_fd_ = fds[1];
  thread_ = std::thread([this] { Serve(server_fd_); });
}

// The order matters: closing the client end lets Serve end so the join returns, and the server end
// is closed only once its thread no longer uses it.
RevocationResponder::~RevocationResponder() {
  if (client_fd_ >= 0) ::close(client_fd_);  // the server reads end of input and stops
  if (thread_.joinable()) thread_.join();
  if (server_fd_ >= 0) ::close(server_fd_);
}

std::vector<std::string> RevocationResponder::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Each request is recorded before an answer is looked up, so a request beyond the script still
// shows in requests(). The loop then breaks, and shutdown makes the check's Recv see end of input.
void RevocationResponder::Serve(int fd) {
  for (;;) {
    const std::optional<uint32_t> len = ReadFrameLength(fd);
    if (!len) break;
    std::string request(*len, '\0');
    if (!ReadAll(fd, request.data(), request.size())) break;
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      if (answers_.empty()) break;
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    if (!WriteFrame(fd, answer.data(), answer.size())) break;
  }
  ::shutdown(fd, SHUT_RDWR);
}

int RevocationResponder::Send(int handle, const char* request, int len) {
  if (request == nullptr || len < 0) return -1;
  return WriteFrame(handle, request, static_cast<size_t>(len)) ? 0 : -1;
}

// The text is allocated with malloc, one byte longer for a terminating NUL that *len does not
// count, and passed to the caller through *response. Frames are at most 4 MiB, so the length fits
// an int.
int RevocationResponder::Recv(int handle, char** response, int* len) {
  const std::optional<uint32_t> frame_len = ReadFrameLength(handle);
  if (!frame_len) return -1;
  char* text = static_cast<char*>(std::malloc(*frame_len + 1));
  if (text == nullptr) return -1;
  if (!ReadAll(handle, text, *frame_len)) {
    std::free(text);
    return -1;
  }
  text[*frame_len] = '\0';
  *response = text;
  *len = static_cast<int>(*frame_len);
  return 0;
}

std::string Answer(const std::string& result, const std::string& status) {
  return "<response><result>" + result + "</result><status>" + status + "</status></response>";
}

}  // namespace smx::test
