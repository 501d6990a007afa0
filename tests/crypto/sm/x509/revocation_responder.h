// A small revocation service for tests, across a socket pair: the check's
// transport callbacks write each request to one end, a thread on the other
// end records it and writes the next scripted answer back. On the socket
// each text is framed by its length (4 bytes, big-endian), so answers may
// hold any byte and be of any size.
#ifndef SMX_TESTS_CRYPTO_SM_X509_REVOCATION_RESPONDER_H_
#define SMX_TESTS_CRYPTO_SM_X509_REVOCATION_RESPONDER_H_

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace smx::test {

class RevocationResponder {
 public:
  // Answers the requests in order with `answers`; a request beyond them
  // gets the connection closed instead.
  explicit RevocationResponder(std::vector<std::string> answers);
  ~RevocationResponder();
  RevocationResponder(const RevocationResponder&) = delete;
  RevocationResponder& operator=(const RevocationResponder&) = delete;

  // The check's end of the socket pair, the transport handle.
  int handle() const { return client_fd_; }
  // The requests received so far, byte for byte.
  std::vector<std::string> requests();

  // The transport callbacks (smx::OnlineCrlSendCallback and
  // smx::OnlineCrlRecvCallback) over `handle`.
  static int Send(int handle, const char* request, int len);
  static int Recv(int handle, char** response, int* len);

 private:
  void Serve(int fd);

  int client_fd_ = -1;
  int server_fd_ = -1;
  std::deque<std::string> answers_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Answers in the service's format.
std::string Answer(const std::string& result, const std::string& status);

}  // namespace smx::test

#endif  // SMX_TESTS_CRYPTO_SM_X509_REVOCATION_RESPONDER_H_
