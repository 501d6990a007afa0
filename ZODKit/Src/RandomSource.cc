/*
 * Forwards the core's random-byte requests to the crypto library's RAND_bytes, returning its
 * result unchanged.
 */
#include "ZODKit/Src/RandomSource.h"

#include <openssl/rand.h>

extern "C" int ZODRandomBytes(unsigned char* buf, int num) { return RAND_bytes(buf, num); }
