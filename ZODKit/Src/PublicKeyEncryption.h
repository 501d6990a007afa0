// Public-key helpers of the secure input core: RSA encryption and PKCS#1 v1.5
// signature verification with a key given as the DER of a PKCS#1
// RSAPublicKey (RFC 8017 Appendix A.1.1), and SM2 encryption (GB/T 32918.4)
// to the C1 || C3 || C2 order without the 0x04 prefix of the point.
//
// Results are the core's codes (libs/smkernel/ResultCodes.h); each step writes
// one core trace line (CoreTrace.h). Inputs are borrowed. Buffers handed out
// are new[] allocations owned by the caller (delete[]); nothing is handed out
// on a failure. No shared state: every call may run on any thread.
#ifndef ZODKIT_SRC_PUBLIC_KEY_ENCRYPTION_H_
#define ZODKIT_SRC_PUBLIC_KEY_ENCRYPTION_H_

#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

// Encrypts the nPlainDataSize bytes at pbyPlainData to the RSA key whose
// PKCS#1 RSAPublicKey DER is the nPubKeySize bytes at pbyPubKey, with the
// crypto library's padding number nPadding: 1 PKCS#1 v1.5 (RFC 8017 §7.2),
// 3 none (the data must be exactly as long as the modulus and below it),
// 4 OAEP with SHA-1. The ciphertext, as long as the modulus, is handed out in
// *ppbyEncryptedData (get1) and its length in *pnEncryptedDataSize.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL data or output pointer, a
// negative size, or a NULL key with a positive size; QUZO_E_FAIL for a key
// that is not exactly one RSAPublicKey DER, whose modulus is below 128
// bytes (1024 bits) or whose public exponent is even or below 3;
// QUZO_E_ENCRYPT_FAILED when the encryption fails (the
// data does not fit the padding, an unknown padding).
QUZO_RESULT RSA_Encrypt_ByPubKey(const u8* pbyPubKey, int nPubKeySize, const u8* pbyPlainData,
                                 int nPlainDataSize, u8** ppbyEncryptedData, int* pnEncryptedDataSize,
                                 int nPadding);

// Verifies the PKCS#1 v1.5 signature (RFC 8017 §8.2.2, DigestInfo of the
// hash) at pbySignature over the nSrcDataSize bytes at pbySrcData, hashed
// with the selector nHashNID of AlgorithmSelectors.h (4 MD5, 64 SHA-1, 672
// SHA-256, 673 SHA-384, 674 SHA-512), with the RSA key given as RSAPublicKey
// DER.
// Returns QUZO_OK for a valid signature; QUZO_E_INVALIDARG for NULL data, key
// or signature or a size below 1; QUZO_E_FAIL for a key that is not one
// RSAPublicKey DER; CalculateDataHash's code (QUZO_E_BAD_ALGID for an unknown
// selector); QUZO_E_BAD_SIGNATURE for every other outcome.
[[nodiscard]] QUZO_RESULT RSA_VerifyPKCS1SignatureByPublicKey(const u8* pbySrcData, int nSrcDataSize,
                                                              const u8* pbyPubKey, int nPubKeySize,
                                                              int nHashNID, const u8* pbySignature,
                                                              int nSignatureSize);

// Encrypts the nMessageSize bytes at pbyMessage for the SM2 public key (X, Y)
// on the recommended curve, X and Y given as big-endian byte strings (of a
// longer string only the first 32 bytes are read). A new random k is drawn
// for every call. The output x1 (32) || y1 (32) || C3 (32) || C2 (message
// length), nMessageSize + 96 bytes, is handed out in *ppbyEncryptedData
// (get1) and its length in *pnEncryptedDataSize.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a negative size;
// QUZO_E_FAIL for an empty message or one of 2^28 bytes and more, a
// coordinate size of 0, a point that is not on the curve, or any failure of
// the encryption.
QUZO_RESULT SM2_Encrypt_C1C3C2(const u8* pbyMessage, int nMessageSize, const u8* pbyPubKeyX, int nPubKeyXSize,
                               const u8* pbyPubKeyY, int nPubKeyYSize, u8** ppbyEncryptedData,
                               int* pnEncryptedDataSize);

// Encrypts as SM2_Encrypt_C1C3C2 does, for the same arguments, and hands out
// the ciphertext as the DER SM2Cipher SEQUENCE { INTEGER x1, INTEGER y1,
// OCTET STRING C3, OCTET STRING C2 } (libs/smkernel/SM2CipherCoder.h) in
// *ppbyEncryptedData (get1) with its length in *pnEncryptedDataSize,
// whatever the name's order says.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a negative size,
// and the codes of the kernel's SM2_Encrypt (QUZO_E_INVALIDARG for an empty
// message, one of 2^28 bytes and more or an empty coordinate; QUZO_E_FAIL for
// a point that is not on the curve) and of Encode_SM2Cipher.
QUZO_RESULT SM2_Encrypt_C1C3C2_ASN1(const u8* pbyMessage, int nMessageSize, const u8* pbyPubKeyX,
                                    int nPubKeyXSize, const u8* pbyPubKeyY, int nPubKeyYSize,
                                    u8** ppbyEncryptedData, int* pnEncryptedDataSize);

#endif  // ZODKIT_SRC_PUBLIC_KEY_ENCRYPTION_H_
