// The kernel's SM2 data encryption in its two orders: 04 || C1 || C3 || C2
// (_SM2_encrypt_v2, _SM2_decrypt_v2) and C1 || C2 || C3 without the prefix
// (SM2_Encrypt, SM2_Decrypt). Each order is checked against the OpenSSL
// package's SM2 (default provider) through its DER form, against the worked
// example of GB/T 32918.4, and with tampered, truncated and refused inputs.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "libs/smkernel/SM2DataEncryption.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

using ByteVec = std::vector<uint8_t>;

// The curve number passed to the C1C3C2 functions in the key-parametrised tests. The standard's
// example below uses 921.
constexpr int kCurve = 920;
constexpr uint8_t kFill = 0xa5;
// The message lengths tried by the round-trip and interoperability tests, from a single byte up to
// 1000.
constexpr size_t kLengths[] = {1, 16, 32, 100, 1000};
// 2^28 bytes are 2^31 bits.
constexpr unsigned kTooLong = 1u << 28;  // the first message length the KDF cannot count in bits

enum class Order { kC1C3C2, kC1C2C3 };

std::string OrderName(Order order) { return order == Order::kC1C3C2 ? "C1C3C2" : "C1C2C3"; }

void PrintTo(Order order, std::ostream* os) { *os << OrderName(order); }

// The parts of a ciphertext: C1 as x1 || y1 (64 bytes), C2 and C3.
struct Parts {
  ByteVec c1, c2, c3;
};

// The bytes beyond the message: 97 = the 0x04 prefix + 64 for C1 + 32 for C3, or 96 without the
// prefix. A 16-byte message thus gives 113 or 112 bytes.
size_t Overhead(Order order) { return order == Order::kC1C3C2 ? 97 : 96; }

// Slices a ciphertext at fixed offsets, with msg_len = size - overhead. C1C3C2 puts C1 at 1..65,
// C3 at 65..97 and C2 from 97. C1C2C3 puts C1 at 0..64, C2 from 64 and C3 in the last 32 bytes.
Parts Split(Order order, const ByteVec& cipher) {
  EXPECT_GT(cipher.size(), Overhead(order));
  const auto at = [&](size_t from, size_t len) {
    return ByteVec(cipher.begin() + static_cast<long>(from), cipher.begin() + static_cast<long>(from + len));
  };
  const size_t msg_len = cipher.size() - Overhead(order);
  if (order == Order::kC1C3C2) {
    EXPECT_EQ(cipher[0], 0x04);
    return {at(1, 64), at(97, msg_len), at(65, 32)};
  }
  return {at(0, 64), at(64, msg_len), at(64 + msg_len, 32)};
}

// The inverse of Split: rebuilding from Parts after a flip gives a ciphertext of the same length
// in the same order.
ByteVec Join(Order order, const Parts& p) {
  return order == Order::kC1C3C2 ? Concat({{0x04}, p.c1, p.c3, p.c2}) : Concat({p.c1, p.c2, p.c3});
}

// The package's DER: SEQUENCE { INTEGER x1, INTEGER y1, OCTET STRING C3,
// OCTET STRING C2 }, minimal INTEGERs.
ByteVec ToPackageDer(Order order, const ByteVec& cipher) {
  // The package helpers take 04 || C1 || C2 || C3, so both orders are brought to that form before
  // encoding.
  const Parts p = Split(order, cipher);
  return CipherToDer(Concat({{0x04}, p.c1, p.c2, p.c3}));
}

ByteVec FromPackageDer(Order order, const ByteVec& der) {
  // CipherFromDer gives 04 || x1 || y1 || C2 || C3. The prefix is skipped, and the last 32 bytes
  // are C3.
  const std::optional<ByteVec> c1c2c3 = CipherFromDer(der);
  EXPECT_TRUE(c1c2c3.has_value());
  if (!c1c2c3) return {};
  const ByteVec& c = *c1c2c3;
  return Join(order, {ByteVec(c.begin() + 1, c.begin() + 65), ByteVec(c.begin() + 65, c.end() - 32),
                      ByteVec(c.end() - 32, c.end())});
}

// The result of a decryption and what the output argument held afterwards.
struct Decryption {
  bool ok = false;
  ByteVec msg;                 // the message, on success
  bool out_wiped = false;      // C1C3C2: every byte of the caller's buffer is zero
  bool out_untouched = false;  // C1C2C3: *out and *outLen kept their values
};

// Encrypts under the public point (x, y), given as big-endian bytes. C1C3C2 writes into a caller
// buffer of message + 97 bytes and reports success as 1. C1C2C3 hands out a new[] buffer, which is
// copied and released here. Any failure gives nullopt.
std::optional<ByteVec> Encrypt(Order order, const ByteVec& msg, const ByteVec& x, const ByteVec& y) {
  if (order == Order::kC1C3C2) {
    ByteVec out(msg.size() + 97);
    if (_SM2_encrypt_v2(kCurve, msg.data(), static_cast<unsigned>(msg.size()), Bn(x).get(), Bn(y).get(),
                        out.data()) != 1) {
      return std::nullopt;
    }
    return out;
  }
  uint8_t* out = nullptr;
  int out_len = 0;
  if (SM2_Encrypt(msg.data(), static_cast<int>(msg.size()), x.data(), static_cast<int>(x.size()), y.data(),
                  static_cast<int>(y.size()), &out, &out_len) != QUZO_OK) {
    return std::nullopt;
  }
  ByteVec cipher(out, out + out_len);
  delete[] out;
  return cipher;
}

// Decrypts into a buffer of exactly the message size (C1C3C2), so that
// AddressSanitizer sees any write beyond it.
Decryption Decrypt(Order order, const ByteVec& cipher, const ByteVec& d) {
  Decryption result;
  if (order == Order::kC1C3C2) {
    // A ciphertext no longer than the overhead holds no message bytes, so the output block is
    // empty.
    const size_t out_len = cipher.size() > 97 ? cipher.size() - 97 : 0;
    auto out = std::make_unique<uint8_t[]>(out_len);
    // Prefilling with the non-zero kFill lets the wipe check tell a zeroed buffer from one that
    // was never written.
    std::memset(out.get(), kFill, out_len);
    result.ok = _SM2_decrypt_v2(kCurve, cipher.data(), static_cast<unsigned>(cipher.size()), Bn(d).get(),
                                out.get()) == 1;
    if (result.ok) result.msg.assign(out.get(), out.get() + out_len);
    // Computed on every call, but it only matters on failure, where ExpectCleanFailure reads it.
    result.out_wiped = true;
    for (size_t i = 0; i < out_len; ++i) result.out_wiped &= out[i] == 0;
    return result;
  }
  // A non-null sentinel pointer and the length -7 show whether SM2_Decrypt wrote either output
  // when it failed.
  uint8_t sentinel = 0;
  uint8_t* out = &sentinel;
  int out_len = -7;
  const QUZO_RESULT code = SM2_Decrypt(cipher.data(), static_cast<int>(cipher.size()), d.data(),
                                       static_cast<int>(d.size()), &out, &out_len);
  result.ok = code == QUZO_OK;
  if (result.ok) {
    result.msg.assign(out, out + out_len);
    delete[] out;
  } else {
    // Only QUZO_E_FAIL counts as a decryption failure here. Argument errors are checked by the
    // flat-argument tests.
    EXPECT_EQ(code, QUZO_E_FAIL);
    result.out_untouched = out == &sentinel && out_len == -7;
  }
  return result;
}

// A decryption that failed and released nothing unverified.
void ExpectCleanFailure(Order order, const Decryption& result) {
  EXPECT_FALSE(result.ok);
  if (order == Order::kC1C3C2) {
    EXPECT_TRUE(result.out_wiped) << "the unverified message was left in the output";
  } else {
    EXPECT_TRUE(result.out_untouched) << "an output was handed out on failure";
  }
}

// Parametrised by Order, so each test runs once per ciphertext layout against the same keys.
class Sm2DataOrderTest : public ::testing::TestWithParam<Order> {
 protected:
  // Two key pairs are generated once and shared by every test in the suite. other_key_ serves as
  // the wrong private key.
  static void SetUpTestSuite() {
    key_ = new KeyPair(PackageGeneratedKey());
    other_key_ = new KeyPair(PackageGeneratedKey());
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
  }
  // A failed key generation leaves pkey empty. Asserting here stops each test before it uses the
  // key.
  void SetUp() override {
    ASSERT_TRUE(key_->pkey);
    ASSERT_TRUE(other_key_->pkey);
  }

  Order order() const { return GetParam(); }
  // Encrypts under key_. A failure is reported and yields an empty vector, which the callers' size
  // checks then catch.
  ByteVec EncryptOk(const ByteVec& msg) {
    std::optional<ByteVec> cipher = Encrypt(order(), msg, key_->x, key_->y);
    EXPECT_TRUE(cipher.has_value()) << msg.size() << " bytes";
    return cipher.value_or(ByteVec{});
  }

  static KeyPair* key_;
  static KeyPair* other_key_;
};

KeyPair* Sm2DataOrderTest::key_ = nullptr;
KeyPair* Sm2DataOrderTest::other_key_ = nullptr;

TEST_P(Sm2DataOrderTest, RoundTripsAndDrawsANewKEachTime) {
  for (const size_t len : kLengths) {
    SCOPED_TRACE(std::to_string(len) + " bytes");
    // Seeding with the length makes each message reproducible.
    const ByteVec msg = RandomBytes(len, static_cast<uint32_t>(len));
    const ByteVec cipher = EncryptOk(msg);
    ASSERT_EQ(cipher.size(), len + Overhead(order()));
    if (order() == Order::kC1C3C2) {
      EXPECT_EQ(cipher[0], 0x04);
    }
    const Decryption plain = Decrypt(order(), cipher, key_->d);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(Bytes(plain.msg), Bytes(msg));

    // A second encryption of the same message must differ, since each draws a fresh random k.
    // Equal output would mean k was fixed or reused.
    const ByteVec again = EncryptOk(msg);
    EXPECT_EQ(again.size(), cipher.size());
    EXPECT_NE(Bytes(again), Bytes(cipher));
  }
}

TEST_P(Sm2DataOrderTest, PackageDecryptsOurCiphertexts) {
  for (const size_t len : kLengths) {
    SCOPED_TRACE(std::to_string(len) + " bytes");
    // The seed offsets (+100, +200, ...) keep each test's messages distinct from those of the
    // other tests.
    const ByteVec msg = RandomBytes(len, static_cast<uint32_t>(len) + 100);
    const std::optional<ByteVec> plain =
        PackageDecrypt(key_->pkey.get(), ToPackageDer(order(), EncryptOk(msg)));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(Bytes(*plain), Bytes(msg));
  }
}

TEST_P(Sm2DataOrderTest, WeDecryptPackageCiphertexts) {
  for (const size_t len : kLengths) {
    SCOPED_TRACE(std::to_string(len) + " bytes");
    const ByteVec msg = RandomBytes(len, static_cast<uint32_t>(len) + 200);
    // The package encrypts to DER, which is converted into the kernel's byte order before
    // decrypting with key_->d.
    const ByteVec cipher = FromPackageDer(order(), PackageEncrypt(key_->pkey.get(), msg));
    ASSERT_EQ(cipher.size(), len + Overhead(order()));
    const Decryption plain = Decrypt(order(), cipher, key_->d);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(Bytes(plain.msg), Bytes(msg));
  }
}

// One flipped bit anywhere in C1, C2 or C3 makes decryption fail, and the
// message recovered with the wrong key stream never reaches the caller.
TEST_P(Sm2DataOrderTest, AFlippedByteInAnyPartFails) {
  const ByteVec msg = RandomBytes(16, 300);
  const Parts parts = Split(order(), EncryptOk(msg));
  struct Flip {
    const char* part;
    // A member pointer that selects which of c1, c2 or c3 is tampered with.
    ByteVec Parts::*field;
    size_t index;
  };
  // The first and last byte of x1, y1, C2 and C3. The 16-byte message makes index 15 the last byte
  // of C2.
  const Flip flips[] = {{"x1", &Parts::c1, 0},  {"x1", &Parts::c1, 31}, {"y1", &Parts::c1, 32},
                        {"y1", &Parts::c1, 63}, {"C2", &Parts::c2, 0},  {"C2", &Parts::c2, 15},
                        {"C3", &Parts::c3, 0},  {"C3", &Parts::c3, 31}};
  for (const Flip& flip : flips) {
    SCOPED_TRACE(std::string(flip.part) + " byte " + std::to_string(flip.index));
    // Each flip starts from an untouched copy, so only one bit differs per case.
    Parts tampered = parts;
    (tampered.*flip.field)[flip.index] ^= 0x01;
    ExpectCleanFailure(order(), Decrypt(order(), Join(order(), tampered), key_->d));
  }
}

TEST_P(Sm2DataOrderTest, AnotherPrivateKeyFails) {
  const ByteVec cipher = EncryptOk(RandomBytes(16, 400));
  // With the wrong d the decryption must fail, and the helper checks that it leaves no output
  // behind.
  ExpectCleanFailure(order(), Decrypt(order(), cipher, other_key_->d));
}

// Every length from 0 to 97, cut from a real ciphertext (so C1 is a point of
// the curve), is refused without reading or writing outside the buffers:
// each is a heap block of exactly its size.
TEST_P(Sm2DataOrderTest, EveryShortLengthFailsCleanly) {
  // A 16-byte message gives 113 or 112 bytes, so every cut length up to 97 is shorter than a full
  // ciphertext.
  const ByteVec cipher = EncryptOk(RandomBytes(16, 500));
  const BnPtr d = Bn(key_->d);
  for (size_t len = 0; len <= 97; ++len) {
    SCOPED_TRACE(std::to_string(len) + " bytes");
    // Copying into a heap block of exactly len bytes lets AddressSanitizer catch any read past the
    // cut.
    auto in = std::make_unique<uint8_t[]>(len);
    std::memcpy(in.get(), cipher.data(), len);
    if (order() == Order::kC1C3C2) {
      // Nothing is a message here: the output is a block of no bytes.
      auto out = std::make_unique<uint8_t[]>(0);
      // For C1C3C2, 97 bytes or fewer leave no message, so every length here must be refused.
      EXPECT_EQ(_SM2_decrypt_v2(kCurve, in.get(), static_cast<unsigned>(len), d.get(), out.get()), 0);
    } else {
      uint8_t* out = nullptr;
      int out_len = -7;
      const QUZO_RESULT code =
          SM2_Decrypt(in.get(), static_cast<int>(len), key_->d.data(), 32, &out, &out_len);
      // 97 bytes hold one message byte: the size is right and C3 is wrong.
      EXPECT_EQ(code, len <= 96 ? QUZO_E_INVALIDARG : QUZO_E_FAIL);
      // The outputs keep their initial values on every refusal.
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(out_len, -7);
    }
  }
}

TEST_P(Sm2DataOrderTest, APublicKeyOffTheCurveFailsBeforeEncrypting) {
  // y + 1 with the same x gives a point the test expects the on-curve check to reject. Pad32
  // re-encodes it as 32 bytes for the flat interface.
  BnPtr y_plus_one = Bn(key_->y);
  ASSERT_EQ(BN_add_word(y_plus_one.get(), 1), 1);
  const ByteVec bad_y = Pad32(y_plus_one.get());
  const ByteVec msg = RandomBytes(16, 600);
  if (order() == Order::kC1C3C2) {
    ByteVec out(16 + 97, kFill);
    EXPECT_EQ(_SM2_encrypt_v2(kCurve, msg.data(), 16, Bn(key_->x).get(), y_plus_one.get(), out.data()), 0);
    // The output buffer still holds kFill everywhere, so nothing was written before the refusal.
    EXPECT_EQ(Bytes(out), Bytes(ByteVec(16 + 97, kFill)));
    return;
  }
  // The trace records are cleared first, so the last one belongs to this call.
  smkernel::test::ClearTraceRecords();
  uint8_t* out = nullptr;
  int out_len = -7;
  EXPECT_EQ(SM2_Encrypt(msg.data(), 16, key_->x.data(), 32, bad_y.data(), 32, &out, &out_len), QUZO_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);
  const auto& records = smkernel::test::TraceRecords();
  ASSERT_FALSE(records.empty());
  // The last record is expected at level 1, and it must name the on-curve check inside SM2_Encrypt
  // as the failing step.
  EXPECT_EQ(records.back().level, 1);
  EXPECT_NE(records.back().text.find("(SM2_Encrypt -- _SM2_point_is_on_curve)\t\t--Failed:(0xffffffff)"),
            std::string::npos)
      << records.back().text;
}

// 2^28 bytes and more are refused before the message or the ciphertext is
// read: the buffers passed are far smaller than the lengths claimed.
TEST_P(Sm2DataOrderTest, MessagesOf2To28BytesAreRefused) {
  const BnPtr x = Bn(key_->x);
  const BnPtr y = Bn(key_->y);
  const BnPtr d = Bn(key_->d);
  // One 128-byte heap buffer serves as message, ciphertext and output. An unchanged buffer shows
  // nothing was written, and AddressSanitizer would report a read past its 128 bytes.
  std::vector<uint8_t> small(128, kFill);
  if (order() == Order::kC1C3C2) {
    EXPECT_EQ(_SM2_encrypt_v2(kCurve, small.data(), kTooLong, x.get(), y.get(), small.data()), 0);
    // kTooLong + 97 is the length of the C1C3C2 ciphertext of a 2^28-byte message. The flat form
    // below uses + 96.
    EXPECT_EQ(_SM2_decrypt_v2(kCurve, small.data(), kTooLong + 97, d.get(), small.data()), 0);
    EXPECT_EQ(Bytes(small), Bytes(std::vector<uint8_t>(128, kFill)));
    return;
  }
  uint8_t* out = nullptr;
  int out_len = -7;
  EXPECT_EQ(SM2_Encrypt(small.data(), static_cast<int>(kTooLong), key_->x.data(), 32, key_->y.data(), 32,
                        &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Decrypt(small.data(), static_cast<int>(kTooLong + 96), key_->d.data(), 32, &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);
}

// The lambda names each instance C1C3C2 or C1C2C3 instead of by index.
INSTANTIATE_TEST_SUITE_P(Orders, Sm2DataOrderTest, ::testing::Values(Order::kC1C3C2, Order::kC1C2C3),
                         [](const ::testing::TestParamInfo<Order>& info) { return OrderName(info.param); });

// ---------------------------------------------------------------------------
// C1 || C3 || C2 only.

// The encryption example of GB/T 32918.4 on curve 921, in the kernel's
// C1 || C3 || C2 order.
struct Example {
  ByteVec msg, d, x, y, cipher;
};

// Reads the vectors with the listed fields and assembles the kernel's 04 || X1 || Y1 || C3 || C2
// form. If several entries match, the last one is kept.
Example LoadExample() {
  Example ex;
  VectorFile("libs/smkernel/vectors/sm2_data.txt")
      .ForEach(
          {"Curve", "Msg", "D", "Px", "Py", "X1", "Y1", "C2", "C3"}, {},
          [&](const Vector& v) {
            // The file's example must be on curve 921, the number the tests below pass.
            EXPECT_EQ(v.Number("Curve"), 921) << v.where();
            ex = {v.Bytes("Msg"), v.Bytes("D"), v.Bytes("Px"), v.Bytes("Py"),
                  Concat({{0x04}, v.Bytes("X1"), v.Bytes("Y1"), v.Bytes("C3"), v.Bytes("C2")})};
          },
          "Encrypt");
  return ex;
}

TEST(Sm2DecryptV2Test, DecryptsTheStandardsExample) {
  const Example ex = LoadExample();
  // The output is exactly the message size and prefilled, so a short or missing write shows in the
  // comparison.
  std::vector<uint8_t> out(ex.msg.size(), kFill);
  ASSERT_EQ(_SM2_decrypt_v2(921, ex.cipher.data(), static_cast<unsigned>(ex.cipher.size()), Bn(ex.d).get(),
                            out.data()),
            1);
  EXPECT_EQ(Bytes(out), Bytes(ex.msg));
}

TEST(Sm2DecryptV2Test, RefusesAFirstByteOtherThan04) {
  const Example ex = LoadExample();
  // 0x04 marks an uncompressed point. Every other prefix tried, including the compressed 0x02/0x03
  // and hybrid 0x06/0x07 forms, must be refused.
  for (const uint8_t first : {0x00, 0x02, 0x03, 0x05, 0x06, 0x07}) {
    SCOPED_TRACE(static_cast<int>(first));
    ByteVec cipher = ex.cipher;
    cipher[0] = first;
    std::vector<uint8_t> out(ex.msg.size(), kFill);
    EXPECT_EQ(
        _SM2_decrypt_v2(921, cipher.data(), static_cast<unsigned>(cipher.size()), Bn(ex.d).get(), out.data()),
        0);
    // On refusal the output is zeroed, not left at kFill.
    EXPECT_EQ(Bytes(out), Bytes(ByteVec(ex.msg.size(), 0)));
  }
}

TEST(Sm2DecryptV2Test, RefusesCurvesOtherThanTheSm2Curves) {
  const Example ex = LoadExample();
  // One prefilled buffer serves all four calls, which only compare return codes.
  std::vector<uint8_t> out(ex.msg.size(), kFill);
  // 415 is the package's prime256v1; 922 is an SM number but no curve.
  for (const int curve : {415, 922, 0, -1}) {
    EXPECT_EQ(_SM2_decrypt_v2(curve, ex.cipher.data(), static_cast<unsigned>(ex.cipher.size()),
                              Bn(ex.d).get(), out.data()),
              0)
        << curve;
  }
}

TEST(Sm2V2Test, WorksInPlace) {
  const KeyPair key = PackageGeneratedKey();
  ASSERT_TRUE(key.pkey);
  const ByteVec msg = RandomBytes(40, 700);
  ByteVec buf(msg.size() + 97);
  // Encryption and decryption both use buf as input and output, so each is checked with its input
  // and output overlapping.
  std::memcpy(buf.data(), msg.data(), msg.size());
  ASSERT_EQ(_SM2_encrypt_v2(kCurve, buf.data(), 40, Bn(key.x).get(), Bn(key.y).get(), buf.data()), 1);
  // The package's independent decryption confirms the ciphertext written in place.
  const std::optional<ByteVec> plain = PackageDecrypt(key.pkey.get(), ToPackageDer(Order::kC1C3C2, buf));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(Bytes(*plain), Bytes(msg));
  ASSERT_EQ(
      _SM2_decrypt_v2(kCurve, buf.data(), static_cast<unsigned>(buf.size()), Bn(key.d).get(), buf.data()), 1);
  // Decryption leaves the message in the first 40 bytes. The rest of buf is not compared.
  EXPECT_EQ(Bytes(buf.data(), msg.size()), Bytes(msg));
}

TEST(Sm2V2Test, RefusesNullArgumentsAndAnEmptyMessage) {
  const KeyPair key = PackageGeneratedKey();
  const BnPtr x = Bn(key.x), y = Bn(key.y), d = Bn(key.d);
  uint8_t msg[1] = {0x61};
  ByteVec out(200, kFill);
  // A zero-length message is refused just like a null argument. After these calls, out must still
  // hold kFill everywhere.
  EXPECT_EQ(_SM2_encrypt_v2(kCurve, msg, 0, x.get(), y.get(), out.data()), 0);
  EXPECT_EQ(_SM2_encrypt_v2(kCurve, nullptr, 1, x.get(), y.get(), out.data()), 0);
  EXPECT_EQ(_SM2_encrypt_v2(kCurve, msg, 1, nullptr, y.get(), out.data()), 0);
  EXPECT_EQ(_SM2_encrypt_v2(kCurve, msg, 1, x.get(), nullptr, out.data()), 0);
  EXPECT_EQ(_SM2_encrypt_v2(kCurve, msg, 1, x.get(), y.get(), nullptr), 0);
  EXPECT_EQ(_SM2_decrypt_v2(kCurve, nullptr, 120, d.get(), out.data()), 0);
  EXPECT_EQ(_SM2_decrypt_v2(kCurve, out.data(), 120, nullptr, out.data()), 0);
  EXPECT_EQ(Bytes(out), Bytes(ByteVec(200, kFill)));
  // 120 bytes of 0x04 pass any first-byte check, so the null output is the argument that must
  // cause the refusal.
  const ByteVec cipher(120, 0x04);
  EXPECT_EQ(_SM2_decrypt_v2(kCurve, cipher.data(), 120, d.get(), nullptr), 0);
}

// Removing the 0x04 and moving C3 after C2 turns one order into the other.
TEST(Sm2OrdersTest, V2CiphertextReorderedDecryptsWithSm2Decrypt) {
  const KeyPair key = PackageGeneratedKey();
  const ByteVec msg = RandomBytes(33, 800);
  const std::optional<ByteVec> v2 = Encrypt(Order::kC1C3C2, msg, key.x, key.y);
  ASSERT_TRUE(v2.has_value());
  // Byte 0 is dropped: C1 is bytes 1..65, then C2 from 97 to the end, then C3 from 65..97.
  ByteVec reordered(v2->begin() + 1, v2->begin() + 65);
  reordered.insert(reordered.end(), v2->begin() + 97, v2->end());
  reordered.insert(reordered.end(), v2->begin() + 65, v2->begin() + 97);
  const Decryption plain = Decrypt(Order::kC1C2C3, reordered, key.d);
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(Bytes(plain.msg), Bytes(msg));
}

// ---------------------------------------------------------------------------
// SM2_Encrypt and SM2_Decrypt arguments.

TEST(Sm2FlatArgumentsTest, NullPointersAndBadLengthsAreInvalidArguments) {
  const KeyPair key = PackageGeneratedKey();
  const ByteVec msg = RandomBytes(16, 900);
  const std::optional<ByteVec> cipher = Encrypt(Order::kC1C2C3, msg, key.x, key.y);
  ASSERT_TRUE(cipher.has_value());
  const uint8_t* m = msg.data();
  const uint8_t* x = key.x.data();
  const uint8_t* y = key.y.data();
  const uint8_t* c = cipher->data();
  const uint8_t* d = key.d.data();
  const int c_len = static_cast<int>(cipher->size());
  // out and out_len are expected never to change: every call below must be refused before writing
  // them.
  uint8_t* out = nullptr;
  int out_len = -7;

  EXPECT_EQ(SM2_Encrypt(nullptr, 16, x, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt(m, 16, nullptr, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt(m, 16, x, 32, nullptr, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt(m, 16, x, 32, y, 32, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt(m, 16, x, 32, y, 32, &out, nullptr), QUZO_E_INVALIDARG);
  // Zero and negative lengths of the message and of either coordinate are refused just like null
  // pointers.
  EXPECT_EQ(SM2_Encrypt(m, 0, x, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt(m, -1, x, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt(m, 16, x, 0, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt(m, 16, x, 32, y, -32, &out, &out_len), QUZO_E_INVALIDARG);

  EXPECT_EQ(SM2_Decrypt(nullptr, c_len, d, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Decrypt(c, c_len, nullptr, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Decrypt(c, c_len, d, 32, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Decrypt(c, c_len, d, 32, &out, nullptr), QUZO_E_INVALIDARG);
  // A negative ciphertext length and non-positive key lengths are refused as well.
  EXPECT_EQ(SM2_Decrypt(c, -1, d, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Decrypt(c, c_len, d, 0, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Decrypt(c, c_len, d, -1, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);
}

// Of a longer key string only the first 32 bytes count.
TEST(Sm2FlatArgumentsTest, KeysLongerThan32BytesAreReadFromTheFront) {
  const KeyPair key = PackageGeneratedKey();
  const ByteVec msg = RandomBytes(16, 1000);
  // Eight bytes of 0xee follow each 32-byte value. If they were read, the point or key would
  // differ and the round trip would fail.
  const ByteVec tail(8, 0xee);
  const std::optional<ByteVec> cipher =
      Encrypt(Order::kC1C2C3, msg, Concat({key.x, tail}), Concat({key.y, tail}));
  ASSERT_TRUE(cipher.has_value());
  const Decryption plain = Decrypt(Order::kC1C2C3, *cipher, Concat({key.d, tail}));
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(Bytes(plain.msg), Bytes(msg));
}

}  // namespace
}  // namespace smx::test
