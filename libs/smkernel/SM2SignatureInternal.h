// What the SM2 signature operations share beneath their flat functions: the
// message as a buffer or a whole stream, the raw signer and verifier for
// either, and the opening of an SM2 key container file.
#ifndef SMKERNEL_SM2_SIGNATURE_INTERNAL_H_
#define SMKERNEL_SM2_SIGNATURE_INTERNAL_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace smkernel {

// The signed message: `len` bytes at `data`, or, when `file` is set, the
// whole of that stream from its start.
struct SignedMessage {
  const u8* data = nullptr;
  int len = 0;
  FILE* file = nullptr;

  static SignedMessage Bytes(const u8* data, int len) { return {data, len, nullptr}; }
  static SignedMessage File(FILE* file) { return {nullptr, 0, file}; }
};

// Whether a caller's message buffer can be read: a length, and bytes unless
// it is 0.
inline bool DataUsable(const u8* data, int len) { return len >= 0 && (data != nullptr || len == 0); }

// e = SM3(M), or SM3(Z || M) with Z of (x, y) when `with_z`, through
// CalculateSM3Hash or CalculateSM3FileHashEx; their codes.
QUZO_RESULT DigestSignedMessage(const SignedMessage& msg, const u8* x, const u8* y, bool with_z, u8 e[32]);

// The raw key-pair signer of the message's kind (SignData_Raw_ByKeyPair or
// SignFile_Raw_ByKeyPair) and the raw verifier (VerifySignature_Raw or
// VerifyFileSignature_Raw).
QUZO_RESULT SignRawByKeyPair(const SignedMessage& msg, const SM2_KEY_PAIR* key_pair, u8** signature,
                             int* signature_len, bool with_z);
[[nodiscard]] QUZO_RESULT VerifyRaw(const SignedMessage& msg, const u8* x, const u8* y, const u8* rs,
                                    int rs_len, bool with_z);

// The SM2 public key of certificate bytes (PEM or DER): X and Y, 32 bytes
// each.
struct CertPublicKey {
  std::unique_ptr<u8[]> x, y;
};

// Reads it with GetPublicKeyXYFromSM2Cert, traced under that step's name;
// its code, or QUZO_E_FAIL for coordinates of another length.
QUZO_RESULT ReadCertPublicKey(const KernelTrace& trace, const u8* cert, int cert_len, CertPublicKey* key);

// A key pair filled by DecryptKeyPairFromSM2PFX. The private key is wiped
// and every buffer released (CleanupSM2KeyPair) when it goes, on every path.
class ScopedKeyPair {
 public:
  ScopedKeyPair() = default;
  ~ScopedKeyPair();
  ScopedKeyPair(const ScopedKeyPair&) = delete;
  ScopedKeyPair& operator=(const ScopedKeyPair&) = delete;

  SM2_KEY_PAIR* get() { return &key_pair_; }
  const SM2_KEY_PAIR* get() const { return &key_pair_; }

 private:
  SM2_KEY_PAIR key_pair_{};
};

// How a signer treats its container file.
struct ContainerRules {
  // A read that delivers fewer bytes than the file measured fails with
  // QUZO_E_READ_FAULT; otherwise only the stream's error indicator does.
  bool short_read_is_fault = true;
  // The certificate must carry digitalSignature (checked before the PIN).
  bool require_digital_signature = true;
};

// The key pair of the container file `file` (Base64 text of an SM2_PFX, read
// whole from its start) opened with `pin`, and, when `cert` is given, the
// certificate stored in it. Failure lines are traced on `trace`; the steps
// and codes are those of the signers' container form (SM2Signature.h).
QUZO_RESULT OpenSM2ContainerFile(const KernelTrace& trace, FILE* file, const char* pin,
                                 const ContainerRules& rules, ScopedKeyPair* key_pair, std::vector<u8>* cert);

}  // namespace smkernel

#endif  // SMKERNEL_SM2_SIGNATURE_INTERNAL_H_
