// Keeps the OpenSSL error queue as the caller left it, for routines that
// report by their result alone: errors raised while the mark lives are
// dropped when it goes out of scope.
#ifndef SMKERNEL_ERROR_QUEUE_MARK_H_
#define SMKERNEL_ERROR_QUEUE_MARK_H_

#include <openssl/err.h>

namespace smkernel {

class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

}  // namespace smkernel

#endif  // SMKERNEL_ERROR_QUEUE_MARK_H_
