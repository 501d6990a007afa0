// Portable SM4 variant: the table-driven rounds of sm4_tables.h, one block at
// a time. Always built, and the reference the CPU variants are tested against.
#include "crypto/sm/sm4/sm4_impl.h"
#include "crypto/sm/sm4/sm4_tables.h"

namespace smx::sm4 {
namespace {

void LoadBlock(const uint8_t* p, uint32_t x[4]) {
  for (int i = 0; i < 4; ++i) x[i] = Load32Be(p + 4 * i);
}

void StoreBlock(uint8_t* p, const uint32_t x[4]) {
  for (int i = 0; i < 4; ++i) Store32Be(p + 4 * i, x[i]);
}

void EcbPortable(const uint32_t* rk, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  for (; num_blocks > 0; --num_blocks, in += 16, out += 16) {
    uint32_t x[4];
    LoadBlock(in, x);
    CryptWords(rk, x, x);
    StoreBlock(out, x);
  }
}

void CbcEncryptPortable(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  uint32_t chain[4];
  LoadBlock(iv, chain);
  for (; num_blocks > 0; --num_blocks, in += 16, out += 16) {
    uint32_t x[4];
    LoadBlock(in, x);
    for (int i = 0; i < 4; ++i) x[i] ^= chain[i];
    CryptWords(rk, x, chain);
    StoreBlock(out, chain);
  }
  StoreBlock(iv, chain);
}

void CbcDecryptPortable(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  uint32_t chain[4];
  LoadBlock(iv, chain);
  for (; num_blocks > 0; --num_blocks, in += 16, out += 16) {
    // The ciphertext block is read before `out` is written: in-place works.
    uint32_t c[4], x[4];
    LoadBlock(in, c);
    CryptWords(rk, c, x);
    for (int i = 0; i < 4; ++i) {
      x[i] ^= chain[i];
      chain[i] = c[i];
    }
    StoreBlock(out, x);
  }
  StoreBlock(iv, chain);
}

// T' from the combined tables of sm4_tables.h, indexed by key bytes.
struct TableTDashOp {
  static uint32_t Apply(uint32_t a) { return TableTDash(a); }
};

}  // namespace

const ImplOps kPortableOps = {EcbPortable, CbcEncryptPortable, CbcDecryptPortable,
                              ExpandKeyWith<TableTDashOp>};

}  // namespace smx::sm4
