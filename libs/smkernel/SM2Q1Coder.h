/* The kernel's coder of SM2 signatures between the raw form its SM2 signing
 * produces and consumes, r || s (32 bytes each, big-endian), and the DER
 * structure GB/T 35276-2017 §7.3 (GM/T 0009) defines for them:
 *
 *   SM2Signature ::= SEQUENCE { r INTEGER, s INTEGER }
 *
 * The writer makes minimal DER INTEGERs (X.690 §8.3.2): strict decoders, the
 * package's d2i_ECDSA_SIG among them, refuse an INTEGER with a redundant
 * leading zero octet, which a full-width encoding has for about one signature
 * in 256. The decoder also takes the full-width form (32 octets with leading
 * zeros, or 33 with a 0x00 sign octet in front) that other writers produce.
 *
 * Buffers handed out are new[] allocations owned by the caller (delete[]);
 * nothing is handed out on a failure. Inputs are borrowed. This header is
 * C++, like the tree engine's. */
#ifndef SMKERNEL_SM2_Q1_CODER_H_
#define SMKERNEL_SM2_Q1_CODER_H_

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

/* The raw signature: r (32 bytes) followed by s (32 bytes). */
static const int SM2_RAW_RS_SIZE = 64;
/* The sizes of an encoded signature Decode_SM2Q1 accepts: two INTEGERs of
 * 30 to 33 content octets in a SEQUENCE. */
static const int SM2_Q1_MIN_SIZE = 66;
static const int SM2_Q1_MAX_SIZE = 72;

/* SEQUENCE { INTEGER r, INTEGER s } as a tree, r and s being the unsigned
 * big-endian numbers in the rLen and sLen bytes at `r` and `s` (0 to 64
 * bytes each; 0 bytes is the number 0), each written as a minimal INTEGER.
 * Returns QUZO_OK with the tree in *out (owned by the caller);
 * QUZO_E_INVALIDARG for a NULL output, a length outside 0..64 or a NULL
 * buffer with a positive length. */
QUZO_RESULT ConstructNode_SM2Q1(const u8 *r, int rLen, const u8 *s, int sLen, NodeEx **out);

/* The DER of ConstructNode_SM2Q1's tree. From 32-byte halves it is 70 to 72
 * bytes long, shorter when a half has leading zero octets.
 * Returns QUZO_OK with *der and *derLen set; the codes of ConstructNode_SM2Q1
 * and QUZO_E_INVALIDARG for a NULL output. */
QUZO_RESULT Encode_SM2Q1(const u8 *r, int rLen, const u8 *s, int sLen, u8 **der, int *derLen);

/* The raw 64-byte r || s of the DER signature in the derLen bytes at `der`:
 * each INTEGER's number right-aligned in its 32 bytes, zeros in front.
 * Returns QUZO_OK with *rs and *rsLen (always 64) set; QUZO_E_INVALIDARG for
 * a NULL argument; QUZO_E_FAIL for a derLen outside
 * SM2_Q1_MIN_SIZE..SM2_Q1_MAX_SIZE (checked before anything is parsed), bytes
 * that are not one SEQUENCE with nothing after it, a SEQUENCE of other than
 * two elements, an element that is not a primitive INTEGER, a negative or
 * empty INTEGER, or one of more than 32 octets unless it is 33 octets with a
 * first octet 0x00. */
QUZO_RESULT Decode_SM2Q1(const u8 *der, int derLen, u8 **rs, int *rsLen);

#endif /* SMKERNEL_SM2_Q1_CODER_H_ */
