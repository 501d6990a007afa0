/* SM2 digital envelopes of data and files: the content is encrypted with
 * SM4-CBC (PKCS#7 padding) under a fresh key and IV, the 16-byte key is
 * encrypted to the recipient's SM2 certificate (GB/T 32918.4), and both are
 * packed as a CMS EnvelopedData (RFC 5652 §6, CMSEnvelopeOperations.h) with
 * the SM identifiers of GM/T 0010:
 *
 *   envelope type        1.2.156.10197.6.1.4.2.3  (SM2 enveloped data)
 *   key encryption       1.2.156.10197.1.301.3    (SM2 encryption)
 *   content type         1.2.156.10197.6.1.4.2.1  (SM data)
 *   content encryption   1.2.156.10197.1.104      (SM4-CBC), parameters 04 10 <IV>
 *   recipient            the certificate's subject key identifier
 *
 * The encrypted key is stored in one of two forms, which the decrypting side
 * must be told again:
 *   SM2_ENVELOPE_KEY_RAW       the 112 bytes x1 || y1 || C2 || C3
 *   SM2_ENVELOPE_KEY_SM2CIPHER their SM2Cipher DER (SM2CipherCoder.h)
 *
 * The recipient holds its private key in an SM2 key container
 * (SMFileCertOperations.h): a FILE of the Base64 text of the container's DER,
 * read whole (at most SM2_ENVELOPE_MAX_CONTAINER_SIZE bytes) and opened with
 * the password.
 *
 * Outputs are new[] allocations handed out only on success; the caller owns
 * them and releases them with delete[] (wiping decrypted data first). FILE
 * streams are opened, positioned and closed by the caller; everything else is
 * borrowed for the call. Each step writes one kernel trace line. */
#ifndef SMKERNEL_SM2_ENVELOPE_OPERATIONS_H_
#define SMKERNEL_SM2_ENVELOPE_OPERATIONS_H_

#include <stdio.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stored forms of the encrypted content key (fSM2EncEncodedType). */
#define SM2_ENVELOPE_KEY_RAW 0x10000ul
#define SM2_ENVELOPE_KEY_SM2CIPHER 0x20000ul

/* The largest key-container file the decrypting operations read: a container
 * holds one certificate and a 48-byte encrypted key, a few kilobytes. */
#define SM2_ENVELOPE_MAX_CONTAINER_SIZE 0x100000

/* Encrypts the `len` bytes at `data` for the SM2 certificate (`certLen` bytes
 * of PEM or DER at `cert`) into a DER envelope handed out in *envelope
 * (caller owns) with its size in *envelopeLen. The encrypted content is
 * (len rounded down to a multiple of 16) + 16 bytes.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer, a len or certLen
 * below 1, or another fSM2EncEncodedType; QUZO_E_KEY_USAGE when the
 * certificate has no key usage or lacks keyEncipherment; QUZO_E_FAIL for a
 * certificate without a subject key identifier or SM2 key, or a failure of the
 * random generator; otherwise the code of the failing step. */
QUZO_RESULT EncryptDataToDerCMSEnvelope(const u8 *data, int len, const u8 *cert, int certLen,
                                        unsigned long fSM2EncEncodedType, u8 **envelope, int *envelopeLen);

/* Opens the DER envelope (`envelopeLen` bytes) with the key container read
 * from `sm2PfxFile` and `password`. The plaintext is handed out in *data
 * (caller owns; zero bytes follow it) with its length in *dataLen.
 * An envelope with an empty recipient identifier is opened by any container.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer, an envelopeLen below
 * 1 or another fSM2EncEncodedType; the codec's codes for a malformed envelope
 * (QUZO_E_FAIL, QUZO_E_ENVELOPE_UNSUPPORTED); QUZO_E_READ_FAULT when the
 * container file can't be read whole; QUZO_E_BAD_SM2PFX for a container file
 * over SM2_ENVELOPE_MAX_CONTAINER_SIZE; QUZO_E_PIN_DECRYPT_FAILED when the
 * container does not decode or open with the password;
 * QUZO_E_DECRYPT_FAILED when the recipient is another certificate;
 * QUZO_E_FAIL when the key does not decrypt or the content does not
 * (padding); QUZO_E_ENVELOPE_UNSUPPORTED for an IV or content key other than
 * 16 bytes. */
QUZO_RESULT DecryptDerCMSEnvelopeData(const u8 *envelope, int envelopeLen, FILE *sm2PfxFile,
                                      const char *password, unsigned long fSM2EncEncodedType, u8 **data,
                                      int *dataLen) SMX_CHECK_RESULT;

/* Encrypts the whole of `plainFile` (read from its start) into one DER
 * envelope written at the position of `envelopeFile`: the envelope up to the
 * header of the encrypted content, built with the content's length announced,
 * then the content streamed in blocks of BLOCK_SIZE bytes.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer, a certLen below 1,
 * another fSM2EncEncodedType, an empty plain file or one whose envelope would
 * exceed 2 GiB; QUZO_E_READ_FAULT when the plain file gives fewer bytes than
 * it measured; QUZO_E_WRITE_FAULT when a write to `envelopeFile` fails (what
 * was written stays there); the certificate codes of
 * EncryptDataToDerCMSEnvelope; otherwise the code of the failing step. */
QUZO_RESULT EncryptFileToDerCMSEnvelope(FILE *plainFile, const u8 *cert, int certLen,
                                        unsigned long fSM2EncEncodedType, FILE *envelopeFile);

/* Opens the envelope held in `envelopeFile` (from its start) with the key
 * container and password, streaming the plaintext to `plainFile` at its
 * position. The recipient identifier must equal the container certificate's
 * subject key identifier, length included; the algorithms must be SM2
 * encryption and SM4-CBC, the IV and the content key 16 bytes.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or another
 * fSM2EncEncodedType; the codec's codes for a malformed envelope;
 * QUZO_E_READ_FAULT when the container or the envelope can't be read;
 * QUZO_E_BAD_SM2PFX for a container that does not decode or is too large;
 * QUZO_E_PIN_DECRYPT_FAILED for the wrong password (the container's key is
 * checked against its certificate); QUZO_E_RECIPIENT_MISMATCH
 * for another recipient; QUZO_E_ENVELOPE_UNSUPPORTED for other algorithms or
 * an IV or key other than 16 bytes; QUZO_E_FAIL when the key or the content
 * does not decrypt; QUZO_E_WRITE_FAULT when a write to `plainFile` fails.
 * After a failure `plainFile` may hold part of the plaintext. */
QUZO_RESULT DecryptDerCMSEnvelopeFile(FILE *envelopeFile, FILE *sm2PfxFile, const char *password,
                                      unsigned long fSM2EncEncodedType, FILE *plainFile) SMX_CHECK_RESULT;

/* EncryptDataToDerCMSEnvelope, then the Base64 text of the envelope under
 * base64Flags (Base64Utility.h) in *base64Envelope (caller owns;
 * zero-terminated) with its length in *base64Len. Codes as there and of
 * Base64EncodeEx. */
QUZO_RESULT EncryptDataToBase64CMSEnvelope(const u8 *data, int len, const u8 *cert, int certLen,
                                           unsigned long fSM2EncEncodedType, char **base64Envelope,
                                           int *base64Len, unsigned long base64Flags);

/* Base64DecodeEx of the `base64Len` characters, then
 * DecryptDerCMSEnvelopeData. Codes as there and of Base64DecodeEx. */
QUZO_RESULT DecryptBase64CMSEnvelopeData(const char *base64Envelope, int base64Len, FILE *sm2PfxFile,
                                         const char *password, unsigned long fSM2EncEncodedType, u8 **data,
                                         int *dataLen) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SM2_ENVELOPE_OPERATIONS_H_ */
