// SM3 of buffers and streams with and without the SM2 Z value, and Z for a
// given identity. Expected values come from GB/T 32905 and from the OpenSSL
// package (default provider): its SM3 over Z assembled here from the curve
// parameters of GB/T 32918.5, and its SM2 signatures with the identity set.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/sm/sm2/sm2.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/SM3ZHashing.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

using ByteVec = std::vector<uint8_t>;

// Sentinel byte for output buffers. Refusal tests fill their 32-byte output with it and compare
// against kUntouched afterwards, so any byte a refused call wrote shows up as a mismatch.
constexpr uint8_t kFill = 0xa5;
const ByteVec kUntouched(32, kFill);
// Shared vector file: its "Curve" section supplies the curve numbers and its "Digest" section the
// plain SM3 known answers.
const std::string kVectors = "libs/smkernel/vectors/sm2_data.txt";

// The curve's a, b and base point coordinates as byte strings, in the order ExpectedZ concatenates
// them after ENTL and the identity.
struct CurveNumbers {
  ByteVec a, b, gx, gy;
};

// Reads the "Curve" section once, on the first call, into a function-local static. The lambda
// keeps the last record it sees, and with no record the four fields stay empty.
const CurveNumbers& RecommendedCurve() {
  static const CurveNumbers curve = [] {
    CurveNumbers c;
    VectorFile(kVectors).ForEach(
        {"A", "B", "Gx", "Gy"}, {},
        [&](const Vector& v) {
          c = {v.Bytes("A"), v.Bytes("B"), v.Bytes("Gx"), v.Bytes("Gy")};
        },
        "Curve");
    return c;
  }();
  return curve;
}

// Z = SM3(ENTL || ID || a || b || Gx || Gy || X || Y), GB/T 32918.2 §5.5,
// hashed by the package.
ByteVec ExpectedZ(const ByteVec& id, const ByteVec& x, const ByteVec& y) {
  const CurveNumbers& c = RecommendedCurve();
  // ENTL is the identity's length in bits as two big-endian bytes. An 18-byte identity gives 144
  // bits, so entl = {0x00, 0x90}. An 8191-byte identity gives 65528 = 0xFFF8, the largest
  // whole-byte length that still fits.
  const size_t bits = id.size() * 8;
  const ByteVec entl = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  // The digest is the package's SM3 over this concatenation, made without the kernel's Z code, so
  // a match checks the kernel's field order and widths as well as its hashing.
  return PackageSm3(Concat({entl, id, c.a, c.b, c.gx, c.gy, x, y})).data;
}

// Runs the kernel's CalculateSM3Hash into a buffer pre-filled with the sentinel. With no key both
// coordinates pass as null, which the kernel accepts only without Z. A non-OK result is recorded
// as a failure, but the buffer is still returned.
ByteVec Hash(const ByteVec& data, const KeyPair* key, bool with_z) {
  ByteVec out(32, kFill);
  EXPECT_EQ(CalculateSM3Hash(data.data(), static_cast<int>(data.size()), key ? key->x.data() : nullptr,
                             key ? key->y.data() : nullptr, out.data(), with_z),
            QUZO_OK);
  return out;
}

// The package's SM2 signature with SM3 over `msg` for identity `id`.
ByteVec PackageSignWithId(EVP_PKEY* pkey, const ByteVec& id, const ByteVec& msg) {
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = 0;
  // EVP_DigestSignInit_ex hands back, in pctx, the key context owned by mctx. The identity must be
  // set there after init and before signing. The first EVP_DigestSign, with no buffer, only
  // reports the size to allocate.
  if (!mctx ||
      EVP_DigestSignInit_ex(mctx.get(), &pctx, "SM3", nullptr, "provider=default", pkey, nullptr) != 1 ||
      EVP_PKEY_CTX_set1_id(pctx, id.data(), static_cast<int>(id.size())) != 1 ||
      EVP_DigestSign(mctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's SM2 signing failed";
    return {};
  }
  ByteVec der(len);
  if (EVP_DigestSign(mctx.get(), der.data(), &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's SM2 signing failed";
    return {};
  }
  // The second EVP_DigestSign sets len to the signature's real size, which can be below the first
  // figure because DER integers vary in length.
  der.resize(len);
  return der;
}

// _SM2_verify of a DER signature over the digest e with the key's point.
bool OurVerify(const KeyPair& key, const ByteVec& der, const ByteVec& e) {
  ByteVec r, s;
  // The DER signature is split into r and s; a malformed encoding counts as a failed verification.
  if (!SignatureFromDer(der, &r, &s)) return false;
  UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  BnPtr r_bn = Bn(r), s_bn = Bn(s);
  // ECDSA_SIG_set0 takes ownership of both numbers only when it succeeds, so the smart pointers
  // release them just after. On failure they still own and free them.
  if (!sig || ECDSA_SIG_set0(sig.get(), r_bn.get(), s_bn.get()) != 1) return false;
  (void)r_bn.release();
  (void)s_bn.release();
  // The point and the digest are passed as freshly built numbers, and only a return of exactly 1
  // counts as verified.
  return _SM2_verify(sig.get(), Bn(key.x).get(), Bn(key.y).get(), Bn(e).get(), 920) == 1;
}

// A temporary file holding `data`, closed when the object goes.
class TempFile {
 public:
  // std::tmpfile gives an anonymous file that goes away when closed. The data is written and the
  // stream rewound so reads start at byte 0, and an empty vector leaves an empty file. Copying is
  // deleted so the stream is closed exactly once.
  explicit TempFile(const ByteVec& data) : file_(std::tmpfile()) {
    EXPECT_NE(file_, nullptr);
    if (file_ != nullptr && !data.empty()) {
      EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), file_), data.size());
    }
    if (file_ != nullptr) std::rewind(file_);
  }
  ~TempFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  FILE* get() const { return file_; }

 private:
  FILE* file_;
};

const KeyPair& Key() {
  // Generated once per test program on the heap and never deleted, so it outlives every test and
  // no destructor runs at exit.
  static const KeyPair* key = new KeyPair(PackageGeneratedKey());
  return *key;
}

// ---------------------------------------------------------------------------
// Buffers.

TEST(Sm3HashTest, KnownAnswersWithoutZ) {
  // Each "Digest" record is checked twice without Z: through the buffer form, and through the
  // whole-stream form over a temporary file holding the same message.
  VectorFile(kVectors).ForEach(
      {"Msg", "Digest"}, {},
      [](const Vector& v) {
        const ByteVec msg = v.Bytes("Msg");
        EXPECT_EQ(Bytes(Hash(msg, nullptr, false)), Bytes(v.Bytes("Digest"))) << v.where();
        TempFile file(msg);
        ByteVec out(32, kFill);
        ASSERT_EQ(CalculateSM3FileHashEx(file.get(), nullptr, nullptr, out.data(), false), QUZO_OK);
        EXPECT_EQ(Bytes(out), Bytes(v.Bytes("Digest"))) << v.where();
      },
      "Digest");
}

TEST(Sm3HashTest, WithZIsSm3OfZThenTheMessage) {
  const KeyPair& key = Key();
  // Z is built independently for kDefaultId and this key. Each length, including 0, must then give
  // SM3(Z || msg) and differ from the plain hash, so a with_z flag that had no effect fails here.
  const ByteVec z = ExpectedZ(BytesOf(kDefaultId), key.x, key.y);
  for (const size_t len : {0, 1, 3, 31, 64, 1000}) {
    SCOPED_TRACE(std::to_string(len) + " bytes");
    const ByteVec msg = RandomBytes(len, static_cast<uint32_t>(len));
    const ByteVec with_z = Hash(msg, &key, true);
    EXPECT_EQ(Bytes(with_z), PackageSm3(Concat({z, msg})));
    EXPECT_NE(Bytes(with_z), Bytes(Hash(msg, &key, false)));
  }
}

TEST(Sm3HashTest, PackageSignatureOverAbcVerifiesOverOurDigest) {
  const KeyPair& key = Key();
  const ByteVec abc = BytesOf("abc");
  // The package's signature over "abc" must verify against the kernel's digest with Z. The plain
  // digest, and the digest with its last bit flipped, must both be rejected.
  const ByteVec der = PackageSign(key.pkey.get(), abc);
  ByteVec e = Hash(abc, &key, true);
  EXPECT_TRUE(OurVerify(key, der, e));
  EXPECT_FALSE(OurVerify(key, der, Hash(abc, &key, false)));
  e[31] ^= 0x01;
  EXPECT_FALSE(OurVerify(key, der, e));
}

TEST(Sm3HashTest, OurSignatureOverOurDigestVerifiesInThePackage) {
  const KeyPair& key = Key();
  const ByteVec msg = BytesOf("abc");
  const ByteVec e = Hash(msg, &key, true);
  ByteVec r(32), s(32);
  // Opposite direction: the kernel signs its own digest with the private scalar, and the package
  // verifies over the message itself, so both sides must arrive at the same Z.
  ASSERT_EQ(_SM2_sign_ex(e.data(), key.d.data(), r.data(), s.data()), 1);
  EXPECT_TRUE(PackageVerify(key.pkey.get(), msg, SignatureToDer(r, s)));
}

TEST(Sm3HashTest, RefusesBadArgumentsWithoutWriting) {
  const KeyPair& key = Key();
  const uint8_t* x = key.x.data();
  const uint8_t* y = key.y.data();
  const uint8_t data[3] = {'a', 'b', 'c'};
  ByteVec out(32, kFill);
  // Five refusals, one per null or negative argument with Z requested. The sentinel must survive
  // all of them.
  EXPECT_EQ(CalculateSM3Hash(data, 3, x, y, nullptr, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3Hash(data, -1, x, y, out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3Hash(nullptr, 3, x, y, out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3Hash(data, 3, nullptr, y, out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3Hash(data, 3, x, nullptr, out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Bytes(out), Bytes(kUntouched));
  // Without Z the coordinates are not read; no data is the empty message.
  EXPECT_EQ(CalculateSM3Hash(data, 3, nullptr, nullptr, out.data(), false), QUZO_OK);
  // Null data with length 0 hashes the empty message, and this call does overwrite the output,
  // with SM3 of nothing.
  EXPECT_EQ(CalculateSM3Hash(nullptr, 0, nullptr, nullptr, out.data(), false), QUZO_OK);
  EXPECT_EQ(Bytes(out), PackageSm3(ByteVec{}));
}

TEST(Sm3HashTest, TracesEachStep) {
  const KeyPair& key = Key();
  // Records from earlier tests are cleared so that only the steps of this one hash are seen.
  smkernel::test::ClearTraceRecords();
  Hash(BytesOf("abc"), &key, true);
  std::vector<std::string> steps;
  // Every record must be at level 3 and shaped "(CalculateSM3Hash -- STEP)\t\t--OK\n". The
  // extracted steps must match the list exactly, so adding, dropping or reordering a traced step
  // fails.
  for (const auto& record : smkernel::test::TraceRecords()) {
    EXPECT_EQ(record.level, 3) << record.text;
    const std::string head = "(CalculateSM3Hash -- ";
    const size_t from = record.text.find(head);
    const size_t to = record.text.find(")\t\t--OK\n");
    ASSERT_NE(from, std::string::npos) << record.text;
    ASSERT_NE(to, std::string::npos) << record.text;
    // Guards the substr below: with the tail before the head, the length to - from - head.size()
    // would wrap to a huge value.
    ASSERT_LE(from + head.size(), to) << record.text;
    steps.push_back(record.text.substr(from + head.size(), to - from - head.size()));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"SM3_Init", "_SM2_CalculateDefaultZValue", "SM3_Update(Z)",
                                             "SM3_Update(Source)", "SM3_Final"}));
}

// ---------------------------------------------------------------------------
// Z for a given identity.

TEST(Sm2CalculateZValueTest, MatchesZAssembledFromTheCurveParameters) {
  const KeyPair& key = Key();
  // Identities of 0, kDefaultId's length, 18 and 8191 bytes. The last is the longest whose bit
  // count still fits ENTL.
  const ByteVec ids[] = {{}, BytesOf(kDefaultId), BytesOf("ALICE123@YAHOO.COM"), ByteVec(8191, 'a')};
  for (const ByteVec& id : ids) {
    SCOPED_TRACE(std::to_string(id.size()) + "-byte identity");
    ByteVec z(32, kFill);
    ASSERT_EQ(
        SM2_CalculateZValue(id.data(), static_cast<int>(id.size()), key.x.data(), key.y.data(), z.data()), 1);
    EXPECT_EQ(Bytes(z), Bytes(ExpectedZ(id, key.x, key.y)));
  }
}

TEST(Sm2CalculateZValueTest, PackageSignatureWithAnotherIdentityVerifies) {
  const KeyPair& key = Key();
  const ByteVec id = BytesOf("ALICE123@YAHOO.COM");
  // A non-default identity: the kernel's Z followed by the message, hashed plainly, gives e.
  const ByteVec msg = BytesOf("message digest");
  ByteVec z(32);
  ASSERT_EQ(SM2_CalculateZValue(id.data(), static_cast<int>(id.size()), key.x.data(), key.y.data(), z.data()),
            1);
  const ByteVec e = Hash(Concat({z, msg}), nullptr, false);
  // The package's signature under the same identity must verify against e, and one made by
  // PackageSign must not, which shows the identity really reaches Z.
  EXPECT_TRUE(OurVerify(key, PackageSignWithId(key.pkey.get(), id, msg), e));
  EXPECT_FALSE(OurVerify(key, PackageSign(key.pkey.get(), msg), e));
}

TEST(Sm2CalculateZValueTest, RefusesIdentitiesThatDoNotFitEntlAndBadArguments) {
  const KeyPair& key = Key();
  // Long enough for both oversized lengths below, so a refusal that came too late would still read
  // inside the buffer.
  const ByteVec long_id(65536 + 16, 'a');
  const uint8_t* x = key.x.data();
  const uint8_t* y = key.y.data();
  ByteVec z(32, kFill);
  // 8192 bytes are 65536 bits: ENTL would wrap to 0.
  EXPECT_EQ(SM2_CalculateZValue(long_id.data(), 8192, x, y, z.data()), 0);
  // 65552 bytes are 524416 bits; cut to 16 bits that is 128, the ENTL of a 16-byte identity, so
  // the length must be refused rather than wrapped.
  EXPECT_EQ(SM2_CalculateZValue(long_id.data(), 65536 + 16, x, y, z.data()), 0);
  // A negative length, then each null argument in turn; after all of them z must still be the
  // sentinel.
  EXPECT_EQ(SM2_CalculateZValue(long_id.data(), -1, x, y, z.data()), 0);
  EXPECT_EQ(SM2_CalculateZValue(nullptr, 5, x, y, z.data()), 0);
  EXPECT_EQ(SM2_CalculateZValue(long_id.data(), 5, nullptr, y, z.data()), 0);
  EXPECT_EQ(SM2_CalculateZValue(long_id.data(), 5, x, nullptr, z.data()), 0);
  EXPECT_EQ(SM2_CalculateZValue(long_id.data(), 5, x, y, nullptr), 0);
  EXPECT_EQ(Bytes(z), Bytes(kUntouched));
}

// ---------------------------------------------------------------------------
// Streams.

class Sm3FileHashTest : public ::testing::TestWithParam<size_t> {
 protected:
  // The seed is the size plus 7, so each size gets its own reproducible data.
  void SetUp() override { data_ = RandomBytes(GetParam(), static_cast<uint32_t>(GetParam()) + 7); }
  ByteVec data_;
};

TEST_P(Sm3FileHashTest, FromAnyStartingPositionMatchesTheDataForm) {
  const KeyPair& key = Key();
  TempFile file(data_);
  const size_t size = data_.size();
  // Start positions 0, 1 (0 for an empty file), the middle and the end. Each asks for exactly size
  // - start bytes. For example, size 40000 from 1 reads 39999 bytes: two full blocks and 7231.
  for (const size_t start : {size_t{0}, std::min<size_t>(1, size), size / 2, size}) {
    for (const bool with_z : {false, true}) {
      SCOPED_TRACE("from " + std::to_string(start) + (with_z ? " with Z" : " without Z"));
      ASSERT_EQ(fseeko(file.get(), static_cast<off_t>(start), SEEK_SET), 0);
      ByteVec out(32, kFill);
      ASSERT_EQ(
          CalculateSM3FileHash(file.get(), size - start, key.x.data(), key.y.data(), out.data(), with_z),
          QUZO_OK);
      const ByteVec rest(data_.begin() + static_cast<long>(start), data_.end());
      // The stream form from `start` must equal the buffer form over data_[start..], and it must
      // leave the stream at the file's end.
      EXPECT_EQ(Bytes(out), Bytes(Hash(rest, &key, with_z)));
      EXPECT_EQ(ftello(file.get()), static_cast<off_t>(size));
    }
  }
}

TEST_P(Sm3FileHashTest, WholeFileFormIgnoresThePosition) {
  const KeyPair& key = Key();
  TempFile file(data_);
  // The Ex form is given no length and must hash the whole file whatever the current position,
  // shown by seeking to the end, the middle and the start first.
  for (const size_t position : {data_.size(), data_.size() / 2, size_t{0}}) {
    for (const bool with_z : {false, true}) {
      SCOPED_TRACE("at " + std::to_string(position) + (with_z ? " with Z" : " without Z"));
      ASSERT_EQ(fseeko(file.get(), static_cast<off_t>(position), SEEK_SET), 0);
      ByteVec out(32, kFill);
      ASSERT_EQ(CalculateSM3FileHashEx(file.get(), key.x.data(), key.y.data(), out.data(), with_z), QUZO_OK);
      EXPECT_EQ(Bytes(out), Bytes(Hash(data_, &key, with_z)));
    }
  }
}

TEST_P(Sm3FileHashTest, AskingForMoreThanTheFileHoldsIsAReadFault) {
  TempFile file(data_);
  // Asks for 1 byte and one whole block more than the file holds. Both must be read faults and
  // leave the output untouched, so a short read never yields a digest.
  for (const uint64_t extra : {uint64_t{1}, uint64_t{BLOCK_SIZE}}) {
    SCOPED_TRACE(extra);
    std::rewind(file.get());
    ByteVec out(32, kFill);
    EXPECT_EQ(CalculateSM3FileHash(file.get(), data_.size() + extra, nullptr, nullptr, out.data(), false),
              QUZO_E_READ_FAULT);
    EXPECT_EQ(Bytes(out), Bytes(kUntouched));
  }
}

// Around one block of BLOCK_SIZE (16,384) bytes, and several blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, Sm3FileHashTest, ::testing::Values(0, 1, 16383, 16384, 16385, 40000));

TEST(Sm3FileHashErrorsTest, AStreamInErrorIsAReadFault) {
  // /dev/null opened only for writing, so every read fails. A count below one block and one of two
  // blocks must both be read faults.
  FILE* write_only = std::fopen("/dev/null", "w");
  ASSERT_NE(write_only, nullptr);
  ByteVec out(32, kFill);
  EXPECT_EQ(CalculateSM3FileHash(write_only, 10, nullptr, nullptr, out.data(), false), QUZO_E_READ_FAULT);
  EXPECT_EQ(CalculateSM3FileHash(write_only, 2 * BLOCK_SIZE, nullptr, nullptr, out.data(), false),
            QUZO_E_READ_FAULT);
  std::fclose(write_only);
  EXPECT_EQ(Bytes(out), Bytes(kUntouched));
}

TEST(Sm3FileHashErrorsTest, AStreamThatCannotSeekCannotBeMeasured) {
  int fds[2];
  // A pipe's read end cannot seek. The whole-file form, which must measure the stream, returns
  // QUZO_E_FAIL there rather than a read fault.
  ASSERT_EQ(pipe(fds), 0);
  FILE* read_end = fdopen(fds[0], "r");
  ASSERT_NE(read_end, nullptr);
  ByteVec out(32, kFill);
  EXPECT_EQ(CalculateSM3FileHashEx(read_end, nullptr, nullptr, out.data(), false), QUZO_E_FAIL);
  std::fclose(read_end);
  close(fds[1]);
  EXPECT_EQ(Bytes(out), Bytes(kUntouched));
}

TEST(Sm3FileHashErrorsTest, RefusesBadArgumentsWithoutWriting) {
  const KeyPair& key = Key();
  TempFile file(BytesOf("abc"));
  ByteVec out(32, kFill);
  // With Z requested, a null stream, output or coordinate is refused by both stream forms, and the
  // sentinel survives.
  EXPECT_EQ(CalculateSM3FileHash(nullptr, 3, key.x.data(), key.y.data(), out.data(), true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3FileHash(file.get(), 3, key.x.data(), key.y.data(), nullptr, true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3FileHash(file.get(), 3, nullptr, key.y.data(), out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3FileHash(file.get(), 3, key.x.data(), nullptr, out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3FileHashEx(nullptr, key.x.data(), key.y.data(), out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3FileHashEx(file.get(), nullptr, key.y.data(), out.data(), true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateSM3FileHashEx(file.get(), key.x.data(), key.y.data(), nullptr, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Bytes(out), Bytes(kUntouched));
}

// The free trace lines carry the counts as given, 64 bits wide.
TEST(Sm3FileHashTraceTest, CountLinesMatchTheirArguments) {
  // One byte over a block, so a full read is one block and then one byte.
  TempFile file(RandomBytes(BLOCK_SIZE + 1, 11));
  std::vector<std::string> lines;
  // Keeps only records whose text does not begin with "[". rfind from position 0 tests just that
  // prefix.
  const auto free_lines = [&] {
    lines.clear();
    for (const auto& record : smkernel::test::TraceRecords()) {
      if (record.text.rfind("[", 0) != 0) lines.push_back(record.text);
    }
  };
  ByteVec out(32);
  smkernel::test::ClearTraceRecords();
  ASSERT_EQ(CalculateSM3FileHash(file.get(), BLOCK_SIZE + 1, nullptr, nullptr, out.data(), false), QUZO_OK);
  free_lines();
  // The count line echoes the request in decimal, then one line per read and a total: 16384 + 1 =
  // 16385.
  EXPECT_EQ(lines, (std::vector<std::string>{"Bytes to read from file: 16385\n", "Once read file size: 16384",
                                             "Once read file size: 1", "Total read file size: 16385"}));

  // 2^32 + 16385 cut to 32 bits would be 16385 and succeed; the whole count
  // asks for more blocks than the file holds.
  std::rewind(file.get());
  smkernel::test::ClearTraceRecords();
  // 2^32 + 16385 = 4294983681 is echoed whole. After the two reads that drain the file the call
  // fails, and no total line follows.
  EXPECT_EQ(CalculateSM3FileHash(file.get(), (uint64_t{1} << 32) + BLOCK_SIZE + 1, nullptr, nullptr,
                                 out.data(), false),
            QUZO_E_READ_FAULT);
  free_lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"Bytes to read from file: 4294983681\n",
                                             "Once read file size: 16384", "Once read file size: 1"}));
}

}  // namespace
}  // namespace smx::test
