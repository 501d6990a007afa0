// Raw SM2 signatures r || s by key pair and their verification by X, Y, for
// buffers and whole streams, checked both ways against the package's SM2
// (default provider, identity "1234567812345678" set explicitly): with Z,
// e = SM3(Z || M); without, e = SM3(M) signed as a digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/SM2Signature.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/sm2_signature_test_util.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// A signature handed out by the kernel, taken into a vector.
Bytes Take(u8* signature, int len) {
  // The unique_ptr takes the kernel's buffer whatever the result, so it is freed on every path. A
  // null pointer yields an empty vector, which is what the refusal tests check with rs.empty().
  const std::unique_ptr<u8[]> owner(signature);
  return signature == nullptr ? Bytes() : Bytes(signature, signature + len);
}

// Our raw signer and verifier of either message kind. The file form gets the
// message in a stream positioned in its middle: it must hash the whole.
QUZO_RESULT OurSign(bool file, const Bytes& msg, const SM2_KEY_PAIR* key_pair, bool with_z, Bytes* rs) {
  // out starts null so that Take yields an empty vector when the signer hands out nothing.
  u8* out = nullptr;
  int out_len = 0;
  QUZO_RESULT result;
  if (file) {
    // The stream sits at half the message (1 of 3 bytes, 8192 of 16,385), so the signer has to
    // rewind. Hashing from the current position would cover only the message's second half.
    const FilePtr stream = TempFileWith(msg, static_cast<long>(msg.size() / 2));
    result = SignFile_Raw_ByKeyPair(stream.get(), key_pair, &out, &out_len, with_z);
  } else {
    result =
        SignData_Raw_ByKeyPair(msg.data(), static_cast<int>(msg.size()), key_pair, &out, &out_len, with_z);
  }
  *rs = Take(out, out_len);
  // out_len is checked only on success; after a failure only the pointer matters to the tests.
  if (result == QUZO_OK) {
    EXPECT_EQ(out_len, 64);
  }
  return result;
}

QUZO_RESULT OurVerify(bool file, const Bytes& msg, const Bytes& x, const Bytes& y, const Bytes& rs,
                      bool with_z) {
  if (file) {
    // Here the stream is left at its end, unlike OurSign's middle, so a verifier reading from the
    // current position would hash no bytes at all.
    const FilePtr stream = TempFileWith(msg, static_cast<long>(msg.size()));
    return VerifyFileSignature_Raw(stream.get(), x.data(), y.data(), rs.data(), static_cast<int>(rs.size()),
                                   with_z);
  }
  return VerifySignature_Raw(msg.data(), static_cast<int>(msg.size()), x.data(), y.data(), rs.data(),
                             static_cast<int>(rs.size()), with_z);
}

// name becomes the gtest parameter suffix, file picks the stream functions over the buffer ones,
// and with_z picks e = SM3(Z || M) over e = SM3(M).
struct RawCase {
  const char* name;
  size_t msg_len;
  bool file;
  bool with_z;
};

// Empty, short, and around the stream's 16,384-byte read block.
const RawCase kRawCases[] = {
    {"DataEmptyZ", 0, false, true},
    {"DataEmptyNoZ", 0, false, false},
    {"DataAbcZ", 3, false, true},
    {"DataAbcNoZ", 3, false, false},
    {"Data1KiBZ", 1024, false, true},
    {"Data1KiBNoZ", 1024, false, false},
    {"FileEmptyZ", 0, true, true},
    {"FileEmptyNoZ", 0, true, false},
    {"FileAbcZ", 3, true, true},
    {"FileAbcNoZ", 3, true, false},
    {"FileBlockPlusOneZ", 16385, true, true},
    {"FileBlockPlusOneNoZ", 16385, true, false},
};

class RawSignatureTest : public ::testing::TestWithParam<RawCase> {};

// Both directions are checked. Our signature must pass the package and our verifier, and a fresh
// package signature must pass our verifier, so an error shared by our signer and our verifier
// still shows.
TEST_P(RawSignatureTest, OursVerifiesWithThePackageAndTheReverse) {
  const RawCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  // The seed follows the length (1024 gives 1031), so cases of one length share their message
  // whether or not Z is used.
  const Bytes msg = SeededBytes(c.msg_len, static_cast<uint32_t>(c.msg_len) + 7);

  Bytes ours;
  ASSERT_EQ(OurSign(c.file, msg, &key_pair, c.with_z, &ours), QUZO_OK);
  EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, ours, c.with_z));
  EXPECT_EQ(OurVerify(c.file, msg, key.x, key.y, ours, c.with_z), QUZO_OK);

  // PackageSignRs returns an empty vector when the package fails, so the size check stops the test
  // before verifying nothing.
  const Bytes theirs = PackageSignRs(key.pkey.get(), msg, c.with_z);
  ASSERT_EQ(theirs.size(), 64u);
  EXPECT_EQ(OurVerify(c.file, msg, key.x, key.y, theirs, c.with_z), QUZO_OK);
}

TEST_P(RawSignatureTest, FailsUnderTheOtherDigest) {
  const RawCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  const Bytes msg = SeededBytes(c.msg_len, 11);
  Bytes rs;
  ASSERT_EQ(OurSign(c.file, msg, &key_pair, c.with_z, &rs), QUZO_OK);
  // A well-formed 64-byte signature that does not match gives QUZO_E_FAIL.
  // VerifiersTakeOnly64Bytes shows that a wrong length gives QUZO_E_INVALIDARG instead.
  EXPECT_EQ(OurVerify(c.file, msg, key.x, key.y, rs, !c.with_z), QUZO_E_FAIL);
  EXPECT_FALSE(PackageVerifyRs(key.pkey.get(), msg, rs, !c.with_z));
}

TEST_P(RawSignatureTest, AFlippedByteFails) {
  const RawCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  Bytes msg = SeededBytes(c.msg_len, 13);
  Bytes rs;
  ASSERT_EQ(OurSign(c.file, msg, &key_pair, c.with_z, &rs), QUZO_OK);
  // Offsets 0 and 31 are the first and last bytes of r, and 32 and 63 those of s.
  for (const size_t at : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
    Bytes bad = rs;
    bad[at] ^= 0x01;
    EXPECT_EQ(OurVerify(c.file, msg, key.x, key.y, bad, c.with_z), QUZO_E_FAIL) << "signature byte " << at;
  }
  // An empty message has no byte to change, so those cases check only the flipped signature bytes.
  if (!msg.empty()) {
    msg[msg.size() - 1] ^= 0x80;
    EXPECT_EQ(OurVerify(c.file, msg, key.x, key.y, rs, c.with_z), QUZO_E_FAIL) << "message changed";
  }
}

// SM2 signing takes a fresh random k each time, so two signatures of one message are expected to
// differ, and each must still verify.
TEST_P(RawSignatureTest, TwoSignaturesDifferAndBothVerify) {
  const RawCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  const Bytes msg = SeededBytes(c.msg_len, 17);
  Bytes first;
  Bytes second;
  ASSERT_EQ(OurSign(c.file, msg, &key_pair, c.with_z, &first), QUZO_OK);
  ASSERT_EQ(OurSign(c.file, msg, &key_pair, c.with_z, &second), QUZO_OK);
  EXPECT_NE(smx::test::ToHex(first), smx::test::ToHex(second));
  EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, first, c.with_z));
  EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, second, c.with_z));
}

// The lambda names each instance by its case, for example
// Forms/RawSignatureTest.AFlippedByteFails/FileBlockPlusOneZ.
INSTANTIATE_TEST_SUITE_P(Forms, RawSignatureTest, ::testing::ValuesIn(kRawCases),
                         [](const ::testing::TestParamInfo<RawCase>& info) { return info.param.name; });

// The key pair's sizes are checked before any of its bytes is read: each
// buffer below is exactly as long as its size says, so reading 32 bytes of a
// shorter one would show under AddressSanitizer.
struct KeyPairCase {
  const char* name;
  // The lengths are stored in the key pair as given, whatever the buffers hold.
  int d_len, x_len, y_len;
  // Only the private-key pointer becomes null; d_len stays 32, so the size check alone cannot
  // catch it.
  bool null_d;
};

// Each case puts exactly one field wrong: d at 31 or 33 bytes, X at 31, Y at 0 or 48.
const KeyPairCase kBadKeyPairs[] = {
    {"ShortPrivateKey", 31, 32, 32, false}, {"LongPrivateKey", 33, 32, 32, false},
    {"ShortX", 32, 31, 32, false},          {"EmptyY", 32, 32, 0, false},
    {"LongY", 32, 32, 48, false},           {"NullPrivateKey", 32, 32, 32, true},
};

class KeyPairSizeTest : public ::testing::TestWithParam<KeyPairCase> {};

TEST_P(KeyPairSizeTest, IsRefusedByEveryKeyPairSigner) {
  const KeyPairCase& c = GetParam();
  const PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  // Each buffer holds exactly len bytes, repeating src when longer: a 48-byte Y is the 32 bytes of
  // y followed by its first 16. Length 0 still allocates one byte, so EmptyY tests the size and
  // not a null pointer.
  auto sized = [](const Bytes& src, int len) {
    auto buf = std::make_unique<u8[]>(static_cast<size_t>(len > 0 ? len : 1));
    for (int i = 0; i < len; ++i) buf[static_cast<size_t>(i)] = src[static_cast<size_t>(i) % src.size()];
    return buf;
  };
  const auto d = sized(key.d, c.d_len);
  const auto x = sized(key.x, c.x_len);
  const auto y = sized(key.y, c.y_len);
  SM2_KEY_PAIR key_pair{c.null_d ? nullptr : d.get(), c.d_len, x.get(), c.x_len, y.get(), c.y_len};

  const Bytes msg = SeededBytes(100, 19);
  Bytes rs;
  // Both the buffer and the stream signer are tried, one with Z and one without. Each must refuse
  // and hand out no signature.
  EXPECT_EQ(OurSign(false, msg, &key_pair, true, &rs), QUZO_E_INVALIDARG);
  EXPECT_TRUE(rs.empty());
  EXPECT_EQ(OurSign(true, msg, &key_pair, false, &rs), QUZO_E_INVALIDARG);
  EXPECT_TRUE(rs.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeyPairSizeTest, ::testing::ValuesIn(kBadKeyPairs),
                         [](const ::testing::TestParamInfo<KeyPairCase>& info) { return info.param.name; });

// The zero key has the right 32-byte length, so it gets past the size checks, and the test expects
// QUZO_E_FAIL rather than an argument error.
TEST(RawSignature, AZeroPrivateKeyFailsToSign) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  Bytes zero(32, 0);
  SM2_KEY_PAIR key_pair = key.KeyPair();
  key_pair.pbyPrivateKey = zero.data();
  Bytes rs;
  EXPECT_EQ(OurSign(false, SeededBytes(10, 1), &key_pair, true, &rs), QUZO_E_FAIL);
  EXPECT_TRUE(rs.empty());
}

TEST(RawSignature, VerifiersTakeOnly64Bytes) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  const Bytes msg = SeededBytes(50, 23);
  Bytes rs;
  ASSERT_EQ(OurSign(false, msg, &key_pair, true, &rs), QUZO_OK);
  for (const size_t len : {size_t{0}, size_t{63}, size_t{65}}) {
    Bytes sized = rs;
    // resize cuts the signature to 0 or 63 bytes, or pads it to 65 with a zero byte.
    sized.resize(len, 0);
    for (const bool file : {false, true}) {
      EXPECT_EQ(OurVerify(file, msg, key.x, key.y, sized, true), QUZO_E_INVALIDARG)
          << len << " bytes, file " << file;
    }
  }
}

TEST(RawSignature, NullArgumentsAreRefused) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  const Bytes rs(64, 1);
  u8* out = nullptr;
  int out_len = 0;
  const u8 byte = 0;
  // Each call breaks one argument and leaves the rest valid.
  EXPECT_EQ(SignFile_Raw_ByKeyPair(nullptr, &key_pair, &out, &out_len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignData_Raw_ByKeyPair(&byte, 1, nullptr, &out, &out_len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignData_Raw_ByKeyPair(nullptr, 1, &key_pair, &out, &out_len, true), QUZO_E_INVALIDARG);
  // A negative message length is refused as well as a null message.
  EXPECT_EQ(SignData_Raw_ByKeyPair(&byte, -1, &key_pair, &out, &out_len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignData_Raw_ByKeyPair(&byte, 1, &key_pair, nullptr, &out_len, true), QUZO_E_INVALIDARG);
  // None of the refused signing calls may hand out a buffer.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(VerifyFileSignature_Raw(nullptr, key.x.data(), key.y.data(), rs.data(), 64, true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifySignature_Raw(&byte, 1, nullptr, key.y.data(), rs.data(), 64, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifySignature_Raw(&byte, 1, key.x.data(), key.y.data(), nullptr, 64, true), QUZO_E_INVALIDARG);
}

// A public key that is no point of the curve verifies nothing.
TEST(RawSignature, APointOffTheCurveFails) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  const Bytes msg = SeededBytes(40, 29);
  Bytes rs;
  ASSERT_EQ(OurSign(false, msg, &key_pair, false, &rs), QUZO_OK);
  Bytes y = key.y;
  // The low bit of Y is flipped while X stays, so the key no longer matches the one that signed.
  y[31] ^= 0x01;
  EXPECT_EQ(OurVerify(false, msg, key.x, y, rs, false), QUZO_E_FAIL);
}

}  // namespace
}  // namespace smkernel::test
