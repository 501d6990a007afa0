// SM3 of a buffer or a stream, with or without the SM2 user-identity hash Z
// in front (GB/T 32918.2 §6.1: e = SM3(Z || M)), and Z for a given identity.
#include "libs/smkernel/SM3ZHashing.h"

#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <sys/types.h>

#include <cinttypes>
#include <cstddef>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "crypto/sm/sm3/sm3.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/Misc.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

// fseeko and ftello measure with off_t; with 64 bits a file of 4 GiB or more
// is measured exactly, never cut.
static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");

namespace {

constexpr size_t kNumberLen = 32;
// ENTL holds the identity's length in bits in 16 bits (GB/T 32918.2 §5.5), so
// an identity has at most 8191 bytes.
constexpr int kMaxIdLen = 0xFFFF / 8;

// An SM3 context, wiped when the call ends: the data hashed may be secret
// (the core hashes typed values). A stream's block buffer is a SecretBuffer
// of its own.
struct HashState {
  SM3_CTX sm3{};
  HashState() = default;
  HashState(const HashState&) = delete;
  HashState& operator=(const HashState&) = delete;
  ~HashState() { OPENSSL_cleanse(&sm3, sizeof(sm3)); }
};

// SM3_Init and, with `with_z`, the default identity's Z of (x, y) as the
// first 32 bytes of the message.
QUZO_RESULT BeginHash(const smkernel::KernelTrace& trace, SM3_CTX* sm3, const uint8_t* x, const uint8_t* y,
                      bool with_z) {
  if (1 != SM3_Init(sm3)) return trace.Failed("SM3_Init", QUZO_E_FAIL, "nResult != 1");
  trace.Ok("SM3_Init");
  if (!with_z) return QUZO_OK;
  uint8_t z[SM3_DIGEST_LENGTH];
  if (1 != _SM2_CalculateDefaultZValue(x, y, z)) {
    return trace.Failed("_SM2_CalculateDefaultZValue", QUZO_E_FAIL, "nResult != 1");
  }
  trace.Ok("_SM2_CalculateDefaultZValue");
  if (1 != SM3_Update(sm3, z, sizeof(z))) return trace.Failed("SM3_Update(Z)", QUZO_E_FAIL, "nResult != 1");
  trace.Ok("SM3_Update(Z)");
  return QUZO_OK;
}

QUZO_RESULT FinishHash(const smkernel::KernelTrace& trace, SM3_CTX* sm3, uint8_t* out32) {
  uint8_t digest[SM3_DIGEST_LENGTH];
  if (1 != SM3_Final(digest, sm3)) return trace.Failed("SM3_Final", QUZO_E_FAIL, "nResult != 1");
  trace.Ok("SM3_Final");
  for (size_t i = 0; i < sizeof(digest); ++i) out32[i] = digest[i];
  return QUZO_OK;
}

// Reads exactly `len` bytes (at most block.size()) into `block`.
bool ReadExactly(FILE* file, smx::SecretBuffer& block, size_t len) {
  const size_t got = std::fread(block.data(), 1, len, file);
  TRACE(TRACE_INFO, "Once read file size: %zu", got);
  return got == len && std::ferror(file) == 0;
}

// The size of `file` with 64-bit offsets; the stream is left at its start.
QUZO_RESULT MeasureFile(const smkernel::KernelTrace& trace, FILE* file, uint64_t* size) {
  if (0 != fseeko(file, 0, SEEK_END)) return trace.Failed("GetFileSize", QUZO_E_FAIL, "0 != fseek(SEEK_END)");
  const off_t end = ftello(file);
  if (end < 0 || std::ferror(file) != 0) {
    return trace.Failed("GetFileSize", QUZO_E_FAIL, "nFileSize < 0 || ferror(fpFile)");
  }
  if (0 != fseeko(file, 0, SEEK_SET)) return trace.Failed("GetFileSize", QUZO_E_FAIL, "0 != fseek(SEEK_SET)");
  trace.Ok("GetFileSize");
  *size = static_cast<uint64_t>(end);
  return QUZO_OK;
}

}  // namespace

extern "C" {

int SM2_CalculateZValue(const uint8_t* id, int idLen, const uint8_t X[32], const uint8_t Y[32],
                        uint8_t Z[32]) {
  if (X == nullptr || Y == nullptr || Z == nullptr || idLen < 0 || idLen > kMaxIdLen ||
      (id == nullptr && idLen != 0)) {
    return 0;
  }
  // a, b, Gx and Gy of the cached recommended curve.
  const EC_GROUP* group = smx::Sm2CurveGet0(smx::sm2::kRecommendedCurve);
  smx::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  smx::UniquePtr<BIGNUM> p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
  smx::UniquePtr<BIGNUM> px(BN_new()), py(BN_new());
  if (group == nullptr || !ctx || !p || !a || !b || !gx || !gy || !px || !py ||
      1 != EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), ctx.get()) ||
      1 != EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx.get(), gy.get(),
                                           ctx.get()) ||
      1 != _SM2_Bytes2BN(X, kNumberLen, px.get()) || 1 != _SM2_Bytes2BN(Y, kNumberLen, py.get())) {
    return 0;
  }
  return _SM2_CalculateZValue(id, static_cast<unsigned>(idLen), a.get(), b.get(), gx.get(), gy.get(),
                              px.get(), py.get(), Z);
}

QUZO_RESULT CalculateSM3Hash(const uint8_t* data, int len, const uint8_t X[32], const uint8_t Y[32],
                             uint8_t out32[32], bool bWithZ) {
  const smkernel::KernelTrace trace("CalculateSM3Hash");
  if (out32 == nullptr || len < 0 || (data == nullptr && len > 0) ||
      (bWithZ && (X == nullptr || Y == nullptr))) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyHash || nSourceLen < 0 || (NULL == pbySource && nSourceLen > 0) || "
                        "(bWithZ && (NULL == pbyPubKeyX || NULL == pbyPubKeyY))");
  }
  HashState state;
  QUZO_RESULT result = BeginHash(trace, &state.sm3, X, Y, bWithZ);
  if (result != QUZO_OK) return result;
  if (1 != SM3_Update(&state.sm3, data, static_cast<size_t>(len))) {
    return trace.Failed("SM3_Update(Source)", QUZO_E_FAIL, "nResult != 1");
  }
  trace.Ok("SM3_Update(Source)");
  return FinishHash(trace, &state.sm3, out32);
}

QUZO_RESULT CalculateSM3FileHash(FILE* file, uint64_t bytesToRead, const uint8_t X[32], const uint8_t Y[32],
                                 uint8_t out32[32], bool bWithZ) {
  const smkernel::KernelTrace trace("CalculateSM3FileHash");
  if (file == nullptr || out32 == nullptr || (bWithZ && (X == nullptr || Y == nullptr))) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == pbyHash || "
                        "(bWithZ && (NULL == pbyPubKeyX || NULL == pbyPubKeyY))");
  }
  TRACE(TRACE_INFO, "Bytes to read from file: %" PRIu64 "\n", bytesToRead);
  return trace.Guarded([&] {
    HashState state;
    QUZO_RESULT result = BeginHash(trace, &state.sm3, X, Y, bWithZ);
    if (result != QUZO_OK) return result;

    smx::SecretBuffer block(BLOCK_SIZE);
    uint64_t total_read = 0;
    while (bytesToRead - total_read >= BLOCK_SIZE) {
      if (!ReadExactly(file, block, BLOCK_SIZE)) {
        return trace.Failed("fread(fpSourceFile)", QUZO_E_READ_FAULT,
                            "ulOnceReadSize != BLOCK_SIZE || ferror(fpSourceFile) != 0");
      }
      trace.Ok("fread(fpSourceFile)");
      total_read += BLOCK_SIZE;
      if (1 != SM3_Update(&state.sm3, block.data(), BLOCK_SIZE)) {
        return trace.Failed("SM3_Update(file block)", QUZO_E_FAIL, "nResult != 1");
      }
      trace.Ok("SM3_Update(file block)");
    }
    const size_t remainder = static_cast<size_t>(bytesToRead - total_read);  // below BLOCK_SIZE
    if (remainder > 0) {
      if (!ReadExactly(file, block, remainder)) {
        return trace.Failed("fread(fpSourceFile)", QUZO_E_READ_FAULT,
                            "ulOnceReadSize != ulBytesToRead || ferror(fpSourceFile) != 0");
      }
      trace.Ok("fread(fpSourceFile)");
      total_read += remainder;
      if (1 != SM3_Update(&state.sm3, block.data(), remainder)) {
        return trace.Failed("SM3_Update(final block)", QUZO_E_FAIL, "nResult != 1");
      }
      trace.Ok("SM3_Update(final block)");
    }
    TRACE(TRACE_INFO, "Total read file size: %" PRIu64, total_read);
    return FinishHash(trace, &state.sm3, out32);
  });
}

QUZO_RESULT CalculateSM3FileHashEx(FILE* file, const uint8_t X[32], const uint8_t Y[32], uint8_t out32[32],
                                   bool bWithZ) {
  const smkernel::KernelTrace trace("CalculateSM3FileHashEx");
  if (file == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  uint64_t file_size = 0;
  const QUZO_RESULT result = MeasureFile(trace, file, &file_size);
  if (result != QUZO_OK) return result;
  return CalculateSM3FileHash(file, file_size, X, Y, out32, bWithZ);
}

}  // extern "C"
