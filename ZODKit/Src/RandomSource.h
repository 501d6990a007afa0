// The random generator behind the core's random data (GenRandomData).
//
// A function of its own, in its own object file, so that a test program can
// put a generator of its own in its place at link time (ld --wrap); the
// product always links this one.
#ifndef ZODKIT_SRC_RANDOM_SOURCE_H_
#define ZODKIT_SRC_RANDOM_SOURCE_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Fills `num` bytes at `buf` from the crypto library's generator
 * (RAND_bytes). Returns 1, or 0 or -1 on failure, as RAND_bytes does. */
int ZODRandomBytes(unsigned char *buf, int num);

#ifdef __cplusplus
}
#endif

#endif  // ZODKIT_SRC_RANDOM_SOURCE_H_
