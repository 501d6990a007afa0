/* The RSA digital envelope: a CMS EnvelopedData (RFC 5652 §6, the codec of
 * CMSEnvelopeOperations.h) whose content is encrypted with a fresh key, the
 * key encrypted to the recipient certificate's RSA key with PKCS#1 v1.5
 * (RSAEncryption.h, rsaEncryption) and the recipient named by the
 * certificate's subject key identifier.
 *
 * Content ciphers, by the symmetric selector of AlgorithmSelectors.h:
 *   5   RC4           16-byte key, no IV, parameters NULL (05 00);
 *                     n bytes give n bytes of content
 *   44  DES-EDE3-CBC  24-byte key, 8-byte IV as OCTET STRING (04 08 IV);
 *                     n bytes give n + 8 - n mod 8 (PKCS#7 padding)
 * Every other cipher is refused, when encrypting by its selector and when
 * opening by the identifier that the envelope names. Key and IV are drawn
 * fresh for every envelope.
 *
 * Envelopes are opened with the private key and certificate of a PKCS#12
 * file and its password. When the envelope names a recipient, it must be
 * the certificate's subject key identifier; one that names none is opened
 * by the key alone (a PKCS#12 file without a certificate will do).
 *
 * The content key is unwrapped with implicit rejection: an encrypted key
 * that is no PKCS#1 v1.5 block of a key of the cipher's length is no error
 * of its own, a key derived from it under a secret of the private key
 * stands in, and the content fails as for a wrong key (DES-EDE3-CBC: at its
 * padding, about once in 256 it opens to other bytes) or, RC4 checking
 * nothing, opens to bytes that are not the content. Nothing in the codes,
 * outputs or time tells which, so that the opener is no oracle on the key's
 * padding. The content itself carries no integrity: a changed content opens
 * to changed bytes, or fails at its padding (see the README). The decoders take DER and the
 * BER of the package's streaming writer (the content in several OCTET
 * STRINGs), in memory and in files alike.
 *
 * Certificates of the encrypting operations are DER only, read as d2i_X509
 * reads them (bytes after the certificate are ignored); the certificate
 * must allow keyEncipherment, carry a subject key identifier and an RSA key
 * (rsaEncryption: RSA-PSS keys are refused) of at least 1024 bits. FILE streams are opened and closed by the
 * caller; the operations read and write at the streams' positions except where said. Inputs are borrowed;
 * outputs are new[] buffers owned by the caller (delete[]; wipe decrypted data first), handed out only on
 * success. NULL pointers and negative lengths are QUZO_E_INVALIDARG before anything is read.
 *
 * This header is C++, like the codec's (NodeEx). */
#ifndef SMKERNEL_RSA_ENVELOPE_H_
#define SMKERNEL_RSA_ENVELOPE_H_

#include <openssl/types.h>
#include <stdio.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

/* Encrypts the nPlainDataSize bytes (at least 1) at pbyPlainData into a DER
 * envelope for the certificate in the nDERCertSize DER bytes at pbyDERCert,
 * with content cipher nSymAlgNID (5 or 44). On success *ppbyDERCMSEnvelope
 * receives the envelope and *pnDERCMSEnvelopeSize its size.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer, an empty or
 * negative size, another cipher; QUZO_E_FAIL when the certificate is not
 * DER, has no subject key identifier, or the random generator or the
 * encoding fails; QUZO_E_KEY_USAGE when it does not allow keyEncipherment;
 * QUZO_E_ENCRYPT_FAILED when its key is not RSA or below 1024 bits. */
QUZO_RESULT RSA_EncryptDataToDERCMSEnvelope(const u8 *pbyPlainData, int nPlainDataSize, const u8 *pbyDERCert,
                                            int nDERCertSize, int nSymAlgNID, u8 **ppbyDERCMSEnvelope,
                                            int *pnDERCMSEnvelopeSize);

/* Runs RSA_EncryptDataToDERCMSEnvelope, handing out the envelope as Base64
 * text (Base64EncodeEx with dwFlags: ATL_BASE64_FLAG_NONE, _NOPAD or
 * _NOCRLF) in *ppszBase64CMSEnvelope and its length in *pnBase64Size
 * (which may be NULL).
 * Returns its codes and those of Base64EncodeEx. */
QUZO_RESULT RSA_EncryptDataToCMSEnvelope(const u8 *pbyPlainData, int nPlainDataSize, const u8 *pbyDERCert,
                                         int nDERCertSize, int nSymAlgNID, unsigned long dwFlags,
                                         char **ppszBase64CMSEnvelope, int *pnBase64Size);

/* Encrypts the whole content of fpPlainFile (at least 1 byte; measured and
 * read from its start) into a DER envelope written to fpCMSEnvelopeFile at
 * its position: the envelope's head announcing the predicted content
 * length, then the ciphertext streamed behind it. The bytes written equal
 * the data form's envelope for the same key and IV.
 * Returns QUZO_OK; the codes of RSA_EncryptDataToDERCMSEnvelope, with the
 * encoder's own code when the head can't be encoded; QUZO_E_INVALIDARG also
 * for an empty file or one whose content length does not fit an int; the
 * codes of GetFileSize_Ex and SymFileEncrypt; QUZO_E_WRITE_FAULT when a
 * write fails; QUZO_E_FAIL when the file's size changed between measuring
 * and encrypting. What was written before a failure stays in the stream. */
QUZO_RESULT RSA_EncryptFileToCMSEnvelope(FILE *fpPlainFile, const u8 *pbyDERCert, int nDERCertSize,
                                         int nSymAlgNID, FILE *fpCMSEnvelopeFile);

/* Opens the nDERCMSEnvelopeSize bytes of envelope at pbyDERCMSEnvelope with
 * the key and certificate of the PKCS#12 stream fpPFX (read by ParsePFXFile
 * from its current position to its end) and password pszPFXPwd. On success
 * *ppbyPlainData receives the content followed by one zero byte that
 * *pnPlainDataSize does not count.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a size below 1;
 * the code of ParsePFXFile (unreadable file, wrong password); the codec's
 * codes for a malformed envelope (QUZO_E_ENVELOPE_UNSUPPORTED for a wrong
 * shape); QUZO_E_FAIL when the envelope names a recipient and the PKCS#12
 * file has no certificate or one without a subject key identifier;
 * QUZO_E_DECRYPT_FAILED when the envelope names another recipient, the
 * PKCS#12 key is not RSA or below 1024 bits, the cipher is neither RC4 nor
 * DES-EDE3-CBC, the IV is not 8 bytes for DES-EDE3-CBC, or the content does
 * not decrypt with the key (its own or the one standing in for it). */
QUZO_RESULT RSA_DecryptDataFromDERCMSEnvelope(const u8 *pbyDERCMSEnvelope, int nDERCMSEnvelopeSize,
                                              FILE *fpPFX, const char *pszPFXPwd, u8 **ppbyPlainData,
                                              int *pnPlainDataSize) SMX_CHECK_RESULT;

/* As RSA_DecryptDataFromDERCMSEnvelope with the envelope as zero-terminated
 * Base64 text. An empty password is QUZO_E_INVALIDARG before the PKCS#12
 * file is read; text that decodes to nothing is QUZO_E_BASE64_DECODE_FAILED. */
QUZO_RESULT RSA_DecryptDataFromCMSEnvelope(const char *pszBase64CMSEnvelope, FILE *fpPFX,
                                           const char *pszPFXPwd, u8 **ppbyPlainData,
                                           int *pnPlainDataSize) SMX_CHECK_RESULT;

/* Opens the envelope held in the whole of fpCMSEnvelopeFile, writing the
 * content to fpPlainFile at its position (flushed at the end); the
 * ciphertext is streamed from the file, never held whole.
 * Returns the codes of RSA_DecryptDataFromDERCMSEnvelope, and those of
 * DecryptFileEnvelopeContent (QUZO_E_FAIL where the content does not
 * decrypt). A DES-EDE3-CBC content is written only once its last block has
 * decrypted to a valid padding: a wrong key writes nothing. A failure
 * after that (a write, a file changed during the call) may leave part of
 * the content written. */
QUZO_RESULT RSA_DecryptFileFromCMSEnvelope(FILE *fpCMSEnvelopeFile, FILE *fpPFX, const char *pszPFXPwd,
                                           FILE *fpPlainFile) SMX_CHECK_RESULT;

/* Decrypts the ciphertext that the encryptedContent node pNode of
 * Decode_CMSEnvelopeFile describes in fpCMSEnvelope (its value, or the values
 * of its children in order) with cipher selector nSymAlgNID (5, 33, 44, 426
 * or 923), writing the plaintext to fpPlainFile, flushed at the end. pbyKey
 * must hold the cipher's key length and pbyIV its IV length (NULL for a
 * cipher without IV): the caller has checked both.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or an unknown
 * selector; QUZO_E_BAD_ALGID when no provider implements the cipher;
 * QUZO_E_READ_FAULT when a piece can't be read whole (the file ended or
 * failed); QUZO_E_WRITE_FAULT when a write or the flush fails; QUZO_E_FAIL
 * when a seek fails, a piece's length is invalid, or decryption fails (bad
 * padding). A CBC or ECB content's last block is decrypted first: a bad
 * padding writes nothing. Another failure may leave part of the plaintext
 * written. */
QUZO_RESULT DecryptFileEnvelopeContent(int nSymAlgNID, const u8 *pbyKey, const u8 *pbyIV, FILE *fpCMSEnvelope,
                                       NodeEx *pNode, FILE *fpPlainFile) SMX_CHECK_RESULT;

/* One piece of DecryptFileEnvelopeContent: seeks fpCMSEnvelope to the
 * node's value, reads its announced contents in blocks of BLOCK_SIZE through
 * the decryption context ctx (initialised for decryption) and writes what
 * it gives to fpPlainFile.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer; QUZO_E_FAIL when the
 * seek fails, the length is invalid or decryption fails; QUZO_E_READ_FAULT
 * when the file ends before the announced length or fails;
 * QUZO_E_WRITE_FAULT when a write is short. */
QUZO_RESULT DecryptFileEnvelopeContent_ProcessOneNode(EVP_CIPHER_CTX *ctx, FILE *fpCMSEnvelope, NodeEx *pNode,
                                                      FILE *fpPlainFile) SMX_CHECK_RESULT;

#endif /* SMKERNEL_RSA_ENVELOPE_H_ */
