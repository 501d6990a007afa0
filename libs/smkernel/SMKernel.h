/* Start and stop of the crypto kernel.
 *
 * Start makes the crypto library ready for the kernel's operations: the
 * library's algorithms and error strings, the providers "default" and
 * "legacy" (RC4 and old PKCS#12 files need the latter), the kernel's own
 * algorithms, and the lock arrays of th_lock.h. Stop undoes this. Both are
 * called from one thread; once started, kernel operations may run on any
 * thread. */
#ifndef SMKERNEL_SMKERNEL_H_
#define SMKERNEL_SMKERNEL_H_

#include <stdint.h>

#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up state: 0 not started, 1 starting, 2 ready. Only the two calls
 * below read and write it, without a lock; tests may set it to drive them. */
extern uint32_t g_InitState;

/* Traces the library version line, then starts the kernel. Returns QUZO_OK
 * when started, and at once, doing nothing more, when already starting or
 * ready. Returns QUZO_E_FAIL for an unknown state (left unchanged) and when a
 * start step fails: everything loaded so far is unloaded again and the state
 * is back to 0, so a later call may retry. */
QUZO_RESULT SMKernelInitialize(void);

/* Stops a ready kernel: unloads what start loaded, frees the lock arrays and
 * empties the calling thread's error queue; the state is 0 afterwards and a
 * later start works again. Returns QUZO_OK, also when not started, and
 * QUZO_E_FAIL, changing nothing, in any state other than 0 and 2.
 * Release library objects fetched while started before the stop: afterwards
 * the unloaded providers offer no algorithm until the next start. */
QUZO_RESULT SMKernelUninitialize(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SMKERNEL_H_ */
