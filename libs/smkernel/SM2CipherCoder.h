/* The kernel's converter between SM2 ciphertexts in the raw order of its SM2
 * encryption and the DER structure SM2Cipher (GM/T 0009-2012, GB/T 35276-2017):
 *
 *   raw (n > 96 bytes):  x1 (32) || y1 (32) || C2 (n - 96) || C3 (32)
 *   SM2Cipher ::= SEQUENCE { XCoordinate INTEGER, YCoordinate INTEGER,
 *                            HASH OCTET STRING (32), CipherText OCTET STRING }
 *
 * The coordinates are written as minimal DER INTEGERs (X.690 §8.3.2), as
 * every strict DER decoder demands. The decoder also takes them as 32 octets
 * with leading zeros, or 33 with a 0x00 in front: encoders that write the
 * coordinates at full width are common.
 *
 * Buffers handed out are new[] allocations owned by the caller (delete[]);
 * nothing is handed out on a failure. Inputs are borrowed. This header is
 * C++, like the tree engine's. */
#ifndef SMKERNEL_SM2_CIPHER_CODER_H_
#define SMKERNEL_SM2_CIPHER_CODER_H_

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

/* The only size of HASH (C3, an SM3 digest). */
static const int SM3_HASH_SIZE = 32;

/* SM2Cipher as a tree: 30 { 02 x, 02 y, 04 hash, 04 c2 } with x, y and hash
 * 32 bytes each and `c2Length` bytes of c2 (0 allowed). Each leaf owns a copy.
 * Returns QUZO_OK with the tree in *node (owned by the caller);
 * QUZO_E_INVALIDARG for a NULL argument or a negative c2Length. */
QUZO_RESULT ConstructNode_SM2Cipher(const u8 *x, const u8 *y, const u8 *hash, const u8 *c2, int c2Length,
                                    NodeEx **node);

/* The DER SM2Cipher of the `rawLength` raw bytes at `raw`.
 * Returns QUZO_OK with *der and *derLength set; QUZO_E_INVALIDARG for a NULL
 * argument or a rawLength of 96 and less (no C2); the writer's code
 * (QUZO_E_ASN1_TOO_LARGE) for an encoding beyond its limit. */
QUZO_RESULT Encode_SM2Cipher(const u8 *raw, int rawLength, u8 **der, int *derLength);

/* The raw form of the DER SM2Cipher at `der`, c2 length + 96 bytes (96 for an
 * empty CipherText).
 * Returns QUZO_OK with *raw and *rawLength set; QUZO_E_INVALIDARG for a NULL
 * argument or a derLength below 1; QUZO_E_FAIL when the bytes do not parse as
 * ASN.1; QUZO_E_BAD_ASN1 for anything but one SEQUENCE of exactly the four
 * primitive elements 02, 02, 04, 04 with definite lengths and nothing after
 * it, a coordinate of 0 or more than 33 octets or of 33 octets not starting
 * with 0x00, or a HASH other than 32 octets. */
QUZO_RESULT Decode_SM2Cipher(const u8 *der, int derLength, u8 **raw, int *rawLength);

#endif /* SMKERNEL_SM2_CIPHER_CODER_H_ */
