// Ciphers through the provider "smx": which provider answers each name, the
// algorithm parameters, known answers through EVP, and the dispatch tables.
#include <gtest/gtest.h>
#include <openssl/core_dispatch.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/evp_facade.h"
#include "crypto/sm/provider/provider.h"
#include "tests/support/vector_file.h"

namespace smx {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives the name of the provider that answered a fetch, or "(none)" when the cipher carries no
// provider, so tests can tell "smx" apart from "default".
std::string ProviderOf(const EVP_CIPHER* cipher) {
  const OSSL_PROVIDER* prov = EVP_CIPHER_get0_provider(cipher);
  return prov == nullptr ? "(none)" : OSSL_PROVIDER_get0_name(prov);
}

// Runs `cipher` over `in` split into the given pieces; the key and the IV
// are set by two separate init calls.
Bytes RunInPieces(const EVP_CIPHER* cipher, int enc, const Bytes& key, const Bytes& iv, const Bytes& in,
                  const std::vector<size_t>& pieces) {
  // The key goes in with a null IV, then the IV goes in with a null cipher and key, so every run
  // also checks that a second init keeps the key already set.
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  EXPECT_EQ(EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nullptr, enc, nullptr), 1);
  EXPECT_EQ(EVP_CipherInit_ex2(ctx.get(), nullptr, nullptr, iv.data(), enc, nullptr), 1);
  // Padding adds at most one 16-byte block, so in.size() + 32 leaves room for everything the
  // updates and the final write.
  Bytes out(in.size() + 32);
  size_t done = 0;
  size_t written = 0;
  // The pieces are expected to add up to in.size(); a zero-length piece is allowed and should
  // write nothing.
  for (size_t piece : pieces) {
    int len = 0;
    EXPECT_EQ(
        EVP_CipherUpdate(ctx.get(), out.data() + written, &len, in.data() + done, static_cast<int>(piece)),
        1);
    done += piece;
    written += static_cast<size_t>(len);
  }
  int len = 0;
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &len), 1);
  // Trims the spare room so the result holds only the bytes that the updates and the final
  // produced.
  out.resize(written + static_cast<size_t>(len));
  return out;
}

class ProviderCipherTest : public ::testing::Test {
 protected:
  // Every test in this fixture, and in the fixtures derived from it, stops at once unless
  // PreferProvider() succeeds.
  void SetUp() override { ASSERT_TRUE(PreferProvider()); }
};

// The values that each name must report once fetched; block_size 1 together with
// EVP_CIPH_STREAM_CIPHER marks ZUC as a stream cipher.
struct NameCase {
  const char* name;
  int key_len;
  int iv_len;
  int block_size;
  unsigned long mode;
};

TEST_F(ProviderCipherTest, EveryNameFetchesOurCipher) {
  // Each algorithm is reached by its short name, a lowercase form where one is listed, a "China"
  // alias and its dotted OID text, and every form must give the same parameters.
  const NameCase cases[] = {
      {"ZUC", 16, 16, 1, EVP_CIPH_STREAM_CIPHER},
      {"ChinaZUC", 16, 16, 1, EVP_CIPH_STREAM_CIPHER},
      {"1.2.156.10197.1.105", 16, 16, 1, EVP_CIPH_STREAM_CIPHER},
      {"SM4-CBC", 16, 16, 16, EVP_CIPH_CBC_MODE},
      {"sm4-cbc", 16, 16, 16, EVP_CIPH_CBC_MODE},
      {"ChinaSM4-CBC", 16, 16, 16, EVP_CIPH_CBC_MODE},
      {"1.2.156.10197.1.104", 16, 16, 16, EVP_CIPH_CBC_MODE},
  };
  for (const NameCase& c : cases) {
    // The property string limits the fetch to "smx", so a null result means this name is not
    // registered there.
    UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, c.name, "provider=smx"));
    ASSERT_NE(cipher, nullptr) << c.name;
    EXPECT_EQ(ProviderOf(cipher.get()), "smx") << c.name;
    EXPECT_EQ(EVP_CIPHER_get_key_length(cipher.get()), c.key_len) << c.name;
    EXPECT_EQ(EVP_CIPHER_get_iv_length(cipher.get()), c.iv_len) << c.name;
    EXPECT_EQ(EVP_CIPHER_get_block_size(cipher.get()), c.block_size) << c.name;
    EXPECT_EQ(EVP_CIPHER_get_mode(cipher.get()), c.mode) << c.name;
  }
}

// The keystream of the 3GPP test sets is the encryption of zero bytes; it
// must not depend on how the data is split across updates.
TEST_F(ProviderCipherTest, ZucKeystreamKnownAnswers) {
  // Checked before the vector loop so that a missing cipher fails once instead of once per vector.
  ASSERT_NE(EVP_zuc(), nullptr);
  test::VectorFile("crypto/sm/vectors/zuc.txt")
      .ForEach(
          {"Key", "IV", "Keystream"}, {},
          [](const test::Vector& v) {
            // XOR with zero bytes leaves the keystream unchanged, so encrypting zeros yields the
            // keystream itself.
            const Bytes keystream = v.Bytes("Keystream");
            const Bytes zeros(keystream.size(), 0);
            // Each split adds up to 8 bytes, so these comparisons only hold for vectors whose
            // keystream is 8 bytes long.
            for (const auto& pieces : std::vector<std::vector<size_t>>{{8}, {4, 4}, {3, 5}, {1, 0, 7}}) {
              EXPECT_EQ(test::ToHex(RunInPieces(EVP_zuc(), 1, v.Bytes("Key"), v.Bytes("IV"), zeros, pieces)),
                        test::ToHex(keystream))
                  << v.where() << " pieces " << pieces.size();
            }
          },
          "Keystream");
}

TEST_F(ProviderCipherTest, ZucDecryptsWhatItEncrypted) {
  const Bytes key(16, 0x2a);
  const Bytes iv(16, 0x17);
  Bytes msg(10);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 37);
  // No property query is given here, so this checks that the lowercase name still resolves to
  // "smx" once PreferProvider() has run.
  UniquePtr<EVP_CIPHER> by_name(EVP_CIPHER_fetch(nullptr, "zuc", nullptr));
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(ProviderOf(by_name.get()), "smx");
  const Bytes enc = RunInPieces(by_name.get(), 1, key, iv, msg, {10});
  EXPECT_NE(enc, msg);
  // Decrypting in the split {6, 4}, unlike the single piece used to encrypt, must still give the
  // message back, because the keystream does not depend on the update boundaries.
  EXPECT_EQ(RunInPieces(by_name.get(), 0, key, iv, enc, {6, 4}), msg);
}

// The init has no key, so only the length is being set; 32 must be refused and 16 accepted.
TEST_F(ProviderCipherTest, ZucRefusesAnotherKeyLength) {
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  ASSERT_EQ(EVP_EncryptInit_ex2(ctx.get(), EVP_zuc(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx.get(), 32), 0);
  EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx.get(), 16), 1);
}

// Fixed seeds make every key, IV and message the same from run to run and the same for both
// ciphers under test; each byte is the low 8 bits of one mt19937 output.
Bytes SeededBytes(size_t len, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(len);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Splits of a message: whole, byte by byte for short ones, and uneven pieces
// that cross block boundaries.
std::vector<std::vector<size_t>> Splits(size_t len) {
  // The whole message as one update is always the first split.
  std::vector<std::vector<size_t>> splits = {{len}};
  // Byte-by-byte updates are added only for lengths 1 to 40, which keeps the 16 KB cases short.
  if (len > 0 && len <= 40) splits.push_back(std::vector<size_t>(len, 1));
  std::vector<size_t> uneven;
  // Steps grow 1, 5, 13, 29, 61 and so on, and the last step is cut to what remains; for len 20
  // this gives {1, 5, 13, 1}. For len 0 the split is empty, so only the final runs.
  for (size_t done = 0, step = 1; done < len; done += step, step = step * 2 + 3) {
    uneven.push_back(std::min(step, len - done));
  }
  splits.push_back(uneven);
  return splits;
}

class Sm4CbcTest : public ProviderCipherTest {
 protected:
  // The package's SM4-CBC from "default" is the reference; EVP_sm4_cbc() must come from "smx", or
  // the comparisons would check a cipher against itself.
  void SetUp() override {
    ProviderCipherTest::SetUp();
    package_.reset(EVP_CIPHER_fetch(nullptr, "SM4-CBC", "provider=default"));
    ASSERT_NE(package_, nullptr);
    ASSERT_EQ(ProviderOf(package_.get()), "default");
    ASSERT_NE(EVP_sm4_cbc(), nullptr);
    ASSERT_EQ(ProviderOf(EVP_sm4_cbc()), "smx");
  }
  UniquePtr<EVP_CIPHER> package_;
};

TEST_F(Sm4CbcTest, AgreesWithThePackageWithPadding) {
  std::vector<size_t> lengths;
  // Every length from 0 to 70 covers each position within the first few blocks; 16383 to 16385 go
  // around 16 KB.
  for (size_t len = 0; len <= 70; ++len) lengths.push_back(len);
  for (size_t len : {100u, 1000u, 16383u, 16384u, 16385u}) lengths.push_back(len);
  for (size_t len : lengths) {
    const Bytes key = SeededBytes(16, static_cast<uint32_t>(len));
    const Bytes iv = SeededBytes(16, static_cast<uint32_t>(len + 1000));
    const Bytes msg = SeededBytes(len, static_cast<uint32_t>(len + 2000));
    const Bytes expected = RunInPieces(package_.get(), 1, key, iv, msg, {len});
    // PKCS#7 padding always adds 1 to 16 bytes: 0 bytes become 16, 16 become 32, and 30 become 32.
    ASSERT_EQ(expected.size(), (len / 16 + 1) * 16);
    for (const auto& pieces : Splits(len)) {
      EXPECT_EQ(RunInPieces(EVP_sm4_cbc(), 1, key, iv, msg, pieces), expected) << len;
    }
    // The ciphertext is split on its own length, so decryption is also fed pieces that end partway
    // through a block.
    for (const auto& pieces : Splits(expected.size())) {
      EXPECT_EQ(RunInPieces(EVP_sm4_cbc(), 0, key, iv, expected, pieces), msg) << len;
    }
  }
}

TEST_F(Sm4CbcTest, WithoutPaddingWholeBlocksOnly) {
  const Bytes key = SeededBytes(16, 1);
  const Bytes iv = SeededBytes(16, 2);
  const Bytes msg = SeededBytes(64, 3);
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  ASSERT_EQ(EVP_EncryptInit_ex2(ctx.get(), EVP_sm4_cbc(), key.data(), iv.data(), nullptr), 1);
  // Padding off: the final must write nothing, and the 64 bytes must equal the first 64 bytes of
  // the padded encryption, since padding only adds one block at the end.
  ASSERT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), 1);
  Bytes out(64);
  int len = 0;
  ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &len, msg.data(), 64), 1);
  ASSERT_EQ(len, 64);
  ASSERT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len), 1);
  EXPECT_EQ(len, 0);
  const Bytes padded = RunInPieces(package_.get(), 1, key, iv, msg, {64});
  EXPECT_EQ(out, Bytes(padded.begin(), padded.begin() + 64));

  // The chaining value after the last block is that block's ciphertext.
  unsigned char updated[16];
  // Each CBC block is chained from the previous ciphertext block, so the updated IV must equal
  // out[48..63], while the original IV stays as given.
  ASSERT_EQ(EVP_CIPHER_CTX_get_updated_iv(ctx.get(), updated, sizeof(updated)), 1);
  EXPECT_EQ(test::ToHex(updated, 16), test::ToHex(Bytes(out.end() - 16, out.end())));
  unsigned char original[16];
  ASSERT_EQ(EVP_CIPHER_CTX_get_original_iv(ctx.get(), original, sizeof(original)), 1);
  EXPECT_EQ(test::ToHex(original, 16), test::ToHex(iv));

  // A partial block left at the end is an error without padding.
  ASSERT_EQ(EVP_EncryptInit_ex2(ctx.get(), EVP_sm4_cbc(), key.data(), iv.data(), nullptr), 1);
  ASSERT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), 1);
  // 20 bytes give one 16-byte block out and leave 4 buffered, which the final refuses when padding
  // is off.
  ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &len, msg.data(), 20), 1);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len), 0);
}

TEST_F(Sm4CbcTest, DecryptsInPlace) {
  const Bytes key = SeededBytes(16, 4);
  const Bytes iv = SeededBytes(16, 5);
  const Bytes msg = SeededBytes(100, 6);
  // A 100-byte message encrypts to 112 bytes; the same buffer is then both input and output of the
  // decrypt.
  Bytes buf = RunInPieces(package_.get(), 1, key, iv, msg, {100});
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  ASSERT_EQ(EVP_DecryptInit_ex2(ctx.get(), EVP_sm4_cbc(), key.data(), iv.data(), nullptr), 1);
  int len = 0;
  ASSERT_EQ(EVP_DecryptUpdate(ctx.get(), buf.data(), &len, buf.data(), static_cast<int>(buf.size())), 1);
  int final_len = 0;
  ASSERT_EQ(EVP_DecryptFinal_ex(ctx.get(), buf.data() + len, &final_len), 1);
  buf.resize(static_cast<size_t>(len + final_len));
  EXPECT_EQ(buf, msg);
}

// Damaged padding, a wrong key in almost every case, and a ciphertext that is
// not whole blocks all fail at the end.
TEST_F(Sm4CbcTest, RejectsBadCiphertexts) {
  const Bytes key = SeededBytes(16, 7);
  const Bytes iv = SeededBytes(16, 8);
  const Bytes msg = SeededBytes(30, 9);
  // 30 bytes pad to 32, so good is two blocks and the pad is two bytes of 0x02.
  const Bytes good = RunInPieces(package_.get(), 1, key, iv, msg, {30});
  auto decrypt_ok = [&](const Bytes& k, const Bytes& c) {
    UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    Bytes out(c.size() + 16);
    int len = 0;
    int final_len = 0;
    return EVP_DecryptInit_ex2(ctx.get(), EVP_sm4_cbc(), k.data(), iv.data(), nullptr) == 1 &&
           EVP_DecryptUpdate(ctx.get(), out.data(), &len, c.data(), static_cast<int>(c.size())) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &final_len) == 1;
  };
  EXPECT_TRUE(decrypt_ok(key, good));
  Bytes bad_pad = good;
  // In CBC, flipping a bit in the second-to-last ciphertext block flips the same bit of the last
  // plaintext block. Here the pad length becomes 0x03, and the byte before it, still 0x02, fails
  // the check.
  bad_pad[bad_pad.size() - 17] ^= 0x01;  // flips the last plaintext byte: the pad length
  EXPECT_FALSE(decrypt_ok(key, bad_pad));
  EXPECT_FALSE(decrypt_ok(SeededBytes(16, 70), good));
  // 31 bytes is not a whole number of blocks; the empty ciphertext below has no block to unpad,
  // and both must fail.
  EXPECT_FALSE(decrypt_ok(key, Bytes(good.begin(), good.end() - 1)));
  EXPECT_FALSE(decrypt_ok(key, Bytes()));
}

TEST_F(Sm4CbcTest, CopiedContextContinuesIndependently) {
  const Bytes key = SeededBytes(16, 10);
  const Bytes iv = SeededBytes(16, 11);
  const Bytes msg = SeededBytes(40, 12);
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  UniquePtr<EVP_CIPHER_CTX> copy(EVP_CIPHER_CTX_new());
  ASSERT_EQ(EVP_EncryptInit_ex2(ctx.get(), EVP_sm4_cbc(), key.data(), iv.data(), nullptr), 1);
  Bytes a(64);
  Bytes b(64);
  int len = 0;
  // After 20 bytes the context holds 16 bytes of output and 4 buffered bytes, so the copy must
  // take over both the chaining value and that partial block.
  ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), a.data(), &len, msg.data(), 20), 1);
  ASSERT_EQ(len, 16);
  // The copy's buffer starts with the same first 16 output bytes, so a and b can be compared whole
  // at the end.
  b = a;
  ASSERT_EQ(EVP_CIPHER_CTX_copy(copy.get(), ctx.get()), 1);
  int la = 0;
  int lb = 0;
  ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), a.data() + 16, &la, msg.data() + 20, 20), 1);
  ASSERT_EQ(EVP_EncryptUpdate(copy.get(), b.data() + 16, &lb, msg.data() + 20, 20), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(ctx.get(), a.data() + 16 + la, &len), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(copy.get(), b.data() + 16 + lb, &len), 1);
  EXPECT_EQ(a, b);
  // 40 bytes pad to 48; the output of both contexts must equal one uninterrupted encryption by the
  // package.
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 48), RunInPieces(package_.get(), 1, key, iv, msg, {40}));
}

// Re-initialising a CBC context: the package's CBC ciphers keep the key and
// restart chaining from the IV of the last init that gave one, and drop any
// buffered partial block. Each case is a sequence of (init, update, final?)
// steps run on one context.
enum class ReInit { kKeyAndIv, kNothing, kNewKey, kNewIv };

struct ReInitStep {
  ReInit init;
  // Every step encrypts or decrypts the same leading bytes of one seeded stream, taken to this
  // length.
  size_t msg_len;  // bytes given to one update call
  bool finish;     // whether final is called after the update
};

struct ReInitCase {
  const char* name;
  int enc;
  bool padding;
  std::vector<ReInitStep> steps;
};

// The outputs of each step, in order.
std::vector<Bytes> RunReInitSequence(const EVP_CIPHER* cipher, const ReInitCase& c) {
  // The same seeds are used for every cipher, so ours, the package's SM4 and AES all see the same
  // keys and IVs.
  const Bytes key1 = SeededBytes(16, 21);
  const Bytes key2 = SeededBytes(16, 22);
  const Bytes iv1 = SeededBytes(16, 23);
  const Bytes iv2 = SeededBytes(16, 24);
  UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  std::vector<Bytes> outputs;
  for (const ReInitStep& step : c.steps) {
    const uint8_t* key = nullptr;
    const uint8_t* iv = nullptr;
    switch (step.init) {
      case ReInit::kKeyAndIv:
        key = key1.data();
        iv = iv1.data();
        break;
      case ReInit::kNothing:
        break;
      case ReInit::kNewKey:
        key = key2.data();
        break;
      case ReInit::kNewIv:
        iv = iv2.data();
        break;
    }
    // Only the first init names the cipher; later inits pass null so that the context keeps its
    // cipher and only the key or IV changes.
    const EVP_CIPHER* fetch = outputs.empty() ? cipher : nullptr;
    // A null key or IV here leaves that value to whatever the context already holds, which is the
    // behaviour being compared.
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), fetch, nullptr, key, iv, c.enc), 1);
    // Padding is set after every init, so each step runs with the case's setting.
    EXPECT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), c.padding ? 1 : 0), 1);
    const Bytes msg = SeededBytes(step.msg_len, 30);  // the same bytes at every step
    Bytes out(msg.size() + 32);
    int len = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &len, msg.data(), static_cast<int>(msg.size())), 1);
    size_t written = static_cast<size_t>(len);
    // A step with no final leaves a partial block buffered, and the next init has to discard it.
    if (step.finish) {
      EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &len), 1);
      written += static_cast<size_t>(len);
    }
    out.resize(written);
    outputs.push_back(out);
  }
  return outputs;
}

// Which step outputs equal which: the shape of a sequence's result that every
// CBC cipher with the same re-init rules shares, whatever its block function.
std::vector<std::pair<size_t, size_t>> EqualPairs(const std::vector<Bytes>& outputs) {
  // Lists (i, j) with i < j in increasing order, so two ciphers with the same re-init rules give
  // identical vectors.
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[i] == outputs[j]) pairs.emplace_back(i, j);
    }
  }
  return pairs;
}

// If every init restarts chaining from the last IV given, EncryptAgainWithoutArguments gives three
// equal outputs, which is the pairs (0,1), (0,2) and (1,2).
const ReInitCase kReInitCases[] = {
    {"EncryptAgainWithoutArguments",
     1,
     true,
     {{ReInit::kKeyAndIv, 40, true}, {ReInit::kNothing, 40, true}, {ReInit::kNothing, 40, true}}},
    {"EncryptAfterUnfinishedUpdate",
     1,
     true,
     {{ReInit::kKeyAndIv, 40, false}, {ReInit::kNothing, 40, true}, {ReInit::kNothing, 40, true}}},
    {"NewKeyKeepsTheIv",
     1,
     true,
     {{ReInit::kKeyAndIv, 32, true}, {ReInit::kNewKey, 32, true}, {ReInit::kNothing, 32, true}}},
    {"NewIvKeepsTheKey",
     1,
     true,
     {{ReInit::kKeyAndIv, 32, true}, {ReInit::kNewIv, 32, true}, {ReInit::kNothing, 32, true}}},
    {"EncryptWithoutPadding",
     1,
     false,
     {{ReInit::kKeyAndIv, 48, true}, {ReInit::kNothing, 48, true}, {ReInit::kNewKey, 48, true}}},
    {"DecryptAgainWithoutArguments",
     0,
     false,
     {{ReInit::kKeyAndIv, 48, true},
      {ReInit::kNothing, 48, true},
      {ReInit::kNewIv, 48, true},
      {ReInit::kNothing, 48, true}}},
};

class Sm4CbcReInitTest : public Sm4CbcTest, public ::testing::WithParamInterface<ReInitCase> {};

TEST_P(Sm4CbcReInitTest, MatchesThePackageCbcCiphers) {
  const ReInitCase& c = GetParam();
  // Our SM4 must match the package's SM4 byte for byte at every step.
  const std::vector<Bytes> ours = RunReInitSequence(EVP_sm4_cbc(), c);
  const std::vector<Bytes> package_sm4 = RunReInitSequence(package_.get(), c);
  ASSERT_EQ(ours.size(), package_sm4.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(test::ToHex(ours[i]), test::ToHex(package_sm4[i])) << "step " << i;
  }
  // AES-128-CBC takes the same 16-byte key and IV, so the same sequence runs on it; only the
  // pattern of equal outputs is compared, since its block function differs.
  UniquePtr<EVP_CIPHER> aes(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", "provider=default"));
  ASSERT_NE(aes, nullptr);
  const std::vector<Bytes> package_aes = RunReInitSequence(aes.get(), c);
  EXPECT_EQ(EqualPairs(ours), EqualPairs(package_aes));
}

INSTANTIATE_TEST_SUITE_P(Sequences, Sm4CbcReInitTest, ::testing::ValuesIn(kReInitCases),
                         [](const ::testing::TestParamInfo<ReInitCase>& info) { return info.param.name; });

TEST_F(ProviderCipherTest, NameLookupsGiveOurAlgorithms) {
  for (const char* name : {"sm3", "ChinaSM3", "sm2-sm3", "ChinaSM2withSM3", "tls1-sm3", "SM3"}) {
    EXPECT_EQ(smx::EVP_get_digestbyname(name), EVP_sm3()) << name;
  }
  for (const char* name : {"sm4-cbc", "ChinaSM4-CBC", "SM4-CBC"}) {
    EXPECT_EQ(smx::EVP_get_cipherbyname(name), EVP_sm4_cbc()) << name;
  }
  for (const char* name : {"zuc", "ChinaZUC"}) {
    EXPECT_EQ(smx::EVP_get_cipherbyname(name), EVP_zuc()) << name;
  }
  // The SM1 names and a null name must give no cipher at all.
  EXPECT_EQ(smx::EVP_get_cipherbyname("sm1-cbc"), nullptr);
  EXPECT_EQ(smx::EVP_get_cipherbyname("ChinaSM1-CBC"), nullptr);
  EXPECT_EQ(smx::EVP_get_cipherbyname(nullptr), nullptr);
  // Other names are the package's.
  EXPECT_EQ(smx::EVP_get_digestbyname("sha256"), EVP_sha256());
  EXPECT_EQ(smx::EVP_get_cipherbyname("aes-256-ecb"), EVP_aes_256_ecb());
}

void ExpectCompleteCipherTable(const OSSL_DISPATCH* table) {
  std::set<int> present;
  // The table ends at function_id 0; every slot before it must have a function and an id not seen
  // before.
  for (const OSSL_DISPATCH* d = table; d->function_id != 0; ++d) {
    EXPECT_NE(d->function, nullptr) << d->function_id;
    EXPECT_TRUE(present.insert(d->function_id).second) << "duplicate slot " << d->function_id;
  }
  // Each of these fourteen ids must be present.
  for (int id :
       {OSSL_FUNC_CIPHER_NEWCTX, OSSL_FUNC_CIPHER_ENCRYPT_INIT, OSSL_FUNC_CIPHER_DECRYPT_INIT,
        OSSL_FUNC_CIPHER_UPDATE, OSSL_FUNC_CIPHER_FINAL, OSSL_FUNC_CIPHER_CIPHER, OSSL_FUNC_CIPHER_FREECTX,
        OSSL_FUNC_CIPHER_DUPCTX, OSSL_FUNC_CIPHER_GET_PARAMS, OSSL_FUNC_CIPHER_GETTABLE_PARAMS,
        OSSL_FUNC_CIPHER_GET_CTX_PARAMS, OSSL_FUNC_CIPHER_GETTABLE_CTX_PARAMS,
        OSSL_FUNC_CIPHER_SET_CTX_PARAMS, OSSL_FUNC_CIPHER_SETTABLE_CTX_PARAMS}) {
    EXPECT_TRUE(present.count(id)) << "missing slot " << id;
  }
}

TEST(ProviderDispatchTest, CipherTablesAreComplete) {
  ExpectCompleteCipherTable(provider::kZucFunctions);
  ExpectCompleteCipherTable(provider::kSm4CbcFunctions);
}

}  // namespace
}  // namespace smx
