// The core's SM2 encryption handing out the DER SM2Cipher instead of the raw
// C1 || C3 || C2 bytes: the kernel's SM2 encryption, then its SM2Cipher
// encoder (declared in PublicKeyEncryption.h).
#include <memory>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/PublicKeyEncryption.h"
#include "libs/smkernel/SM2CipherCoder.h"
#include "libs/smkernel/SM2DataEncryption.h"

// Checks the message, coordinate and output pointers first, then inside trace.Guarded runs the
// kernel's SM2_Encrypt and passes its raw ciphertext to Encode_SM2Cipher, which yields the DER
// SM2Cipher. The raw buffer passes to a unique_ptr<u8[]> as soon as SM2_Encrypt succeeds, so
// delete[] frees it on every later path, an encoder failure included. The outputs are written only
// after encoding succeeds, so a failure leaves them untouched. Each step writes one trace line,
// and any failing code is returned unchanged.
QUZO_RESULT SM2_Encrypt_C1C3C2_ASN1(const u8* pbyMessage, int nMessageSize, const u8* pbyPubKeyX,
                                    int nPubKeyXSize, const u8* pbyPubKeyY, int nPubKeyYSize,
                                    u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  const zodkit::CoreTrace trace("SM2_Encrypt_C1C3C2_ASN1");
  if (pbyMessage == nullptr || nMessageSize < 0) {
    return trace.Failed("Check pbyMessage and nMessageSize", QUZO_E_INVALIDARG);
  }
  if (pbyPubKeyX == nullptr || nPubKeyXSize < 0 || pbyPubKeyY == nullptr || nPubKeyYSize < 0) {
    return trace.Failed("Check pbyPubKeyX and pbyPubKeyY", QUZO_E_INVALIDARG);
  }
  if (ppbyEncryptedData == nullptr || pnEncryptedDataSize == nullptr) {
    return trace.Failed("Check ppbyEncryptedData and pnEncryptedDataSize", QUZO_E_INVALIDARG);
  }
  return trace.Guarded([&] {
    u8* raw = nullptr;
    int raw_len = 0;
    QUZO_RESULT code = SM2_Encrypt(pbyMessage, nMessageSize, pbyPubKeyX, nPubKeyXSize, pbyPubKeyY,
                                   nPubKeyYSize, &raw, &raw_len);
    if (code != QUZO_OK) return trace.Failed("SM2_Encrypt C1C2C3 for src data.", code);
    const std::unique_ptr<u8[]> c1c2c3(raw);
    trace.Ok("SM2_Encrypt C1C2C3 for src data.");
    u8* der = nullptr;
    int der_len = 0;
    code = Encode_SM2Cipher(c1c2c3.get(), raw_len, &der, &der_len);
    if (code != QUZO_OK) return trace.Failed("Encode_SM2Cipher C1C2C3 to C1C3C2 ASN1 DATA.", code);
    trace.Ok("Encode_SM2Cipher C1C2C3 to C1C3C2 ASN1 DATA.");
    *ppbyEncryptedData = der;
    *pnEncryptedDataSize = der_len;
    return QUZO_OK;
  });
}
