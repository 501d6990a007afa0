/* The crypto library's static locks and thread identity, kept by the kernel.
 *
 * OpenSSL 3.0 locks its own shared tables and no longer calls locking or
 * thread-id callbacks (CRYPTO_set_locking_callback and CRYPTO_set_id_callback
 * are empty macros there). The kernel still keeps one mutex per library lock
 * number from start to stop, and the callbacks below work on them as the
 * library once used them, but nothing is installed into the library. */
#ifndef SMKERNEL_TH_LOCK_H_
#define SMKERNEL_TH_LOCK_H_

#include "crypto/sm/common/check_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates the lock arrays (CRYPTO_num_locks() mutexes with default
 * attributes and as many counters set to 0) with the library's allocator.
 * Returns 1 on success, also when they already exist, and 0 when an
 * allocation or a mutex initialisation fails; nothing is left allocated then.
 * Called by start, from one thread, before any thread uses the locks. */
int CRYPTO_thread_setup(void) SMX_CHECK_RESULT;

/* Destroys the mutexes and frees the arrays. Harmless when they do not exist.
 * Called by stop, once no thread uses the locks any more. */
void CRYPTO_thread_cleanup(void);

/* The calling thread's POSIX identity (pthread_self) as an unsigned long: the
 * library's former thread-id callback. */
unsigned long pthreads_thread_id(void);

/* The library's former locking callback. With bit 0 of `mode` (CRYPTO_LOCK)
 * set, takes mutex number `type` and counts the take; otherwise releases it.
 * Read and write modes are not told apart: every lock is exclusive. `file`
 * and `line` are ignored. A `type` outside 0..CRYPTO_num_locks()-1, or a call
 * while the locks do not exist, does nothing. */
void pthreads_locking_callback(int mode, int type, const char *file, int line);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_TH_LOCK_H_ */
