#include "libs/smkernel/th_lock.h"

#include <openssl/crypto.h>
#include <pthread.h>

namespace {

// One mutex and one take counter per library lock number; they exist from a
// successful CRYPTO_thread_setup to the next CRYPTO_thread_cleanup. Start and
// stop run on one thread while no other thread uses them, so the pointers
// themselves need no lock.
pthread_mutex_t* lock_cs = nullptr;
long* lock_count = nullptr;
int num_locks = 0;

// Destroys the first `num_init` mutexes and frees both arrays.
void ReleaseLocks(pthread_mutex_t* mutexes, long* counters, int num_init) {
  for (int i = 0; i < num_init; ++i) {
    pthread_mutex_destroy(&mutexes[i]);
  }
  OPENSSL_free(mutexes);
  OPENSSL_free(counters);
}

}  // namespace

extern "C" {

int CRYPTO_thread_setup(void) {
  if (lock_cs != nullptr) {
    return 1;
  }
  // CRYPTO_num_locks() is the constant 1 in OpenSSL 3.0, so the products
  // below cannot overflow.
  static_assert(CRYPTO_num_locks() > 0);
  const int n = CRYPTO_num_locks();
  auto* mutexes = static_cast<pthread_mutex_t*>(OPENSSL_malloc(n * sizeof(pthread_mutex_t)));
  auto* counters = static_cast<long*>(OPENSSL_malloc(n * sizeof(long)));
  if (mutexes == nullptr || counters == nullptr) {
    ReleaseLocks(mutexes, counters, 0);
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    counters[i] = 0;
    if (pthread_mutex_init(&mutexes[i], nullptr) != 0) {
      ReleaseLocks(mutexes, counters, i);
      return 0;
    }
  }
  lock_cs = mutexes;
  lock_count = counters;
  num_locks = n;
  // The library would now get pthreads_thread_id and pthreads_locking_callback;
  // OpenSSL 3.0 has no such hooks (it locks itself), so there is nothing to
  // install.
  return 1;
}

void CRYPTO_thread_cleanup(void) {
  if (lock_cs == nullptr) {
    return;
  }
  ReleaseLocks(lock_cs, lock_count, num_locks);
  lock_cs = nullptr;
  lock_count = nullptr;
  num_locks = 0;
}

unsigned long pthreads_thread_id(void) { return static_cast<unsigned long>(pthread_self()); }

void pthreads_locking_callback(int mode, int type, const char*, int) {
  if (lock_cs == nullptr || type < 0 || type >= num_locks) {
    return;
  }
  if ((mode & CRYPTO_LOCK) != 0) {
    pthread_mutex_lock(&lock_cs[type]);
    // Raised while the mutex is held, so the counter needs no lock of its own.
    ++lock_count[type];
  } else {
    pthread_mutex_unlock(&lock_cs[type]);
  }
}

}  // extern "C"
