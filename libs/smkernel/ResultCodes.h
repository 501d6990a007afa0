/* Result codes of the crypto kernel and the secure input core.
 *
 * Every code that crosses the kernel's or the core's flat interface is defined
 * here and nowhere else. 0 is success; the shared failures are Windows-style
 * values; the kernel's own codes are 0xA007xxxx, the core's 0xE001xxxx. A
 * callee's code is passed up unchanged. The logging facade's 0x600x codes
 * belong to its own interface (libs_MAC/ZLogMACProj/zara_doza.h). */
#ifndef SMKERNEL_RESULT_CODES_H_
#define SMKERNEL_RESULT_CODES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t QUZO_RESULT;

/* Shared by the kernel and the core. */
static const QUZO_RESULT QUZO_OK = 0x00000000u;
static const QUZO_RESULT QUZO_E_INVALIDARG = 0x80070057u;
static const QUZO_RESULT QUZO_E_READ_FAULT = 0x8007001Eu;
static const QUZO_RESULT QUZO_E_WRITE_FAULT = 0x8007001Du;
static const QUZO_RESULT QUZO_E_ENCRYPT_FAILED = 0x80071770u;
static const QUZO_RESULT QUZO_E_DECRYPT_FAILED = 0x80071771u;
static const QUZO_RESULT QUZO_E_BAD_DIGEST = 0x80090002u;
static const QUZO_RESULT QUZO_E_BAD_SIGNATURE = 0x80090006u;
static const QUZO_RESULT QUZO_E_BAD_ALGID = 0x80090008u;
static const QUZO_RESULT QUZO_E_FAIL = 0xFFFFFFFFu;

/* The kernel's own codes. */
/* Base64 encoding failed or gave no text. */
static const QUZO_RESULT QUZO_E_BASE64_ENCODE_FAILED = 0xA0071004u;
/* Base64 decoding failed, or the input length is not positive. */
static const QUZO_RESULT QUZO_E_BASE64_DECODE_FAILED = 0xA0071005u;
/* The certificate is not yet valid or has expired. */
static const QUZO_RESULT QUZO_E_CERT_TIME_INVALID = 0xA0071031u;
/* The certificate's serial number is on the given revocation list. */
static const QUZO_RESULT QUZO_E_CERT_REVOKED = 0xA0071032u;
/* Chain verification against the trust store failed for another reason. */
static const QUZO_RESULT QUZO_E_CERT_CHAIN_INVALID = 0xA0071033u;
/* Malformed ASN.1 (PKCS#12, SM2Cipher, attribute blocks). */
static const QUZO_RESULT QUZO_E_BAD_ASN1 = 0xA0071041u;
/* A DER encoding built in memory would exceed MAX_ASN1_DATA_MEMORY_SIZE. */
static const QUZO_RESULT QUZO_E_ASN1_TOO_LARGE = 0xA0071101u;
/* DER nesting deeper than MAX_RECURSIVE_DEEP_LEVEL while encoding. */
static const QUZO_RESULT QUZO_E_ASN1_TOO_DEEP = 0xA0071102u;
/* SM2 key container data can't be decoded. */
static const QUZO_RESULT QUZO_E_BAD_SM2PFX = 0xA0071103u;
/* PKCS#7 signed data that is malformed or of the wrong form. */
static const QUZO_RESULT QUZO_E_BAD_PKCS7 = 0xA0071104u;
/* A CMS envelope of an unexpected shape, algorithm, IV size or key size. */
static const QUZO_RESULT QUZO_E_ENVELOPE_UNSUPPORTED = 0xA0071105u;
/* The envelope's recipient differs from the decrypting certificate. */
static const QUZO_RESULT QUZO_E_RECIPIENT_MISMATCH = 0xA0071106u;
/* The password decryption of an SM2 private key failed (wrong password). */
static const QUZO_RESULT QUZO_E_PIN_DECRYPT_FAILED = 0xA0071108u;
/* The certificate lacks the key-usage extension or a required bit. */
static const QUZO_RESULT QUZO_E_KEY_USAGE = 0xA0072021u;

/* The secure input core's own codes. */
/* The handle is not in the registry. */
static const QUZO_RESULT ZOD_E_INVALID_HANDLE = 0xE0010001u;
/* The handle holds no value. */
static const QUZO_RESULT ZOD_E_NO_VALUE = 0xE0010003u;
/* The handle holds no server random (or a salted hash lacks its salt or
 * output pointer). */
static const QUZO_RESULT ZOD_E_NO_SERVER_RANDOM = 0xE0010004u;
/* The regular expression is invalid or matching failed. */
static const QUZO_RESULT ZOD_E_REGEX_FAILED = 0xE0010005u;
/* The output type is neither 1 nor 2. */
static const QUZO_RESULT ZOD_E_UNKNOWN_OUTPUT_TYPE = 0xE0010006u;
/* The server random is not 16 bytes. */
static const QUZO_RESULT ZOD_E_SERVER_RANDOM_SIZE = 0xE0010007u;
/* The padded block has no room for the random fill. */
static const QUZO_RESULT ZOD_E_PADDING_LENGTH = 0xE0010008u;
/* No public key was given. */
static const QUZO_RESULT ZOD_E_NO_PUBLIC_KEY = 0xE0010009u;
/* The value is shorter than the minimum length; the same number is the front
 * end's input-length error towards the page. */
static const QUZO_RESULT ZOD_E_VALUE_TOO_SHORT = 0x20061001u;

#ifdef __cplusplus
}
#endif

#endif /* SMKERNEL_RESULT_CODES_H_ */
