// Symmetric encryption through the cipher selectors: which operation accepts
// which selector and key length, round trips of data and files checked
// against the package's own ciphers, published known answers, and the
// failures a caller must see (bad padding, empty or short input, full disk).
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "libs/smkernel/DesKey.h"
#include "libs/smkernel/SMKernel.h"
#include "libs/smkernel/SymmetricEncryption.h"
#include "libs/smkernel/SymmetricEncryptionInternal.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::Bytes;
using smkernel::test::FilePtr;
using smkernel::test::PackageCipher;
using smkernel::test::ReadAll;
using smkernel::test::SeededBytes;
using smkernel::test::TempFileWith;
using smx::test::ToHex;

class SymmetricTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

struct Cipher {
  int nid;
  const char* package_name;  // the package's cipher, the independent check
  const char* properties;    // SM4 from the package's own implementation
  int key_len;
  int iv_len;
  bool sym_encrypt;
  bool sym_file_encrypt;
};

constexpr Cipher kCiphers[] = {
    {5, "RC4", "provider=legacy", 16, 0, true, true},
    {33, "DES-EDE3-ECB", "provider=default", 24, 0, true, false},
    {44, "DES-EDE3-CBC", "provider=default", 24, 8, true, true},
    {426, "AES-256-ECB", "provider=default", 32, 0, false, true},
    {923, "SM4-CBC", "provider=default", 16, 16, false, true},
};

const Cipher* FindCipher(int nid) {
  for (const Cipher& c : kCiphers) {
    if (c.nid == nid) return &c;
  }
  return nullptr;
}

// The IV argument for a cipher: NULL when it has none.
const u8* IvArg(const Cipher& c, const Bytes& iv) { return c.iv_len > 0 ? iv.data() : nullptr; }

Bytes PackageEncrypt(const Cipher& c, const Bytes& key, const Bytes& iv, const Bytes& plain) {
  const Bytes cipher_key(key.begin(), key.begin() + c.key_len);
  const Bytes cipher_iv(iv.begin(), iv.begin() + c.iv_len);
  const auto out = PackageCipher(c.package_name, c.properties, true, cipher_key, cipher_iv, plain);
  EXPECT_TRUE(out.has_value()) << c.package_name;
  return out.value_or(Bytes());
}

Bytes PackageDecrypt(const Cipher& c, const Bytes& key, const Bytes& iv, const Bytes& encrypted) {
  const Bytes cipher_key(key.begin(), key.begin() + c.key_len);
  const Bytes cipher_iv(iv.begin(), iv.begin() + c.iv_len);
  const auto out = PackageCipher(c.package_name, c.properties, false, cipher_key, cipher_iv, encrypted);
  EXPECT_TRUE(out.has_value()) << c.package_name;
  return out.value_or(Bytes());
}

// The four operations with byte vectors; `out` is only written on success,
// and a failure must hand nothing out.
QUZO_RESULT Encrypt(int nid, const u8* iv, const Bytes& key, const Bytes& plain, Bytes* out) {
  u8* data = nullptr;
  int len = -7;
  const QUZO_RESULT result = SymEncrypt(nid, iv, key.data(), static_cast<int>(key.size()), plain.data(),
                                        static_cast<int>(plain.size()), &data, &len);
  if (result == QUZO_OK) {
    out->assign(data, data + len);
    delete[] data;
  } else {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, -7);
  }
  return result;
}

QUZO_RESULT Decrypt(int nid, const u8* iv, const Bytes& key, const Bytes& encrypted, Bytes* out) {
  u8* data = nullptr;
  int len = -7;
  const QUZO_RESULT result = SymDecrypt(nid, iv, key.data(), static_cast<int>(key.size()), encrypted.data(),
                                        static_cast<int>(encrypted.size()), &data, &len);
  if (result == QUZO_OK) {
    out->assign(data, data + len);
    EXPECT_EQ(data[len], 0) << "no zero byte after the plaintext";
    delete[] data;
  } else {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, -7);
  }
  return result;
}

// Runs a FILE operation from a file holding `in` (positioned in its middle)
// into a fresh output file; `out` gets the output file's content.
template <typename FileOp>
QUZO_RESULT RunFileOp(FileOp op, int nid, const u8* iv, const Bytes& key, const Bytes& in, Bytes* out) {
  FilePtr in_file = TempFileWith(in, static_cast<long>(in.size() / 2));
  FilePtr out_file = TempFileWith({});
  const QUZO_RESULT result =
      op(nid, iv, key.data(), static_cast<int>(key.size()), in_file.get(), out_file.get());
  *out = ReadAll(out_file.get());
  return result;
}

enum class Op { kEncrypt, kDecrypt, kFileEncrypt, kFileDecrypt, kGenerateKey };

const char* OpName(Op op) {
  switch (op) {
    case Op::kEncrypt:
      return "SymEncrypt";
    case Op::kDecrypt:
      return "SymDecrypt";
    case Op::kFileEncrypt:
      return "SymFileEncrypt";
    case Op::kFileDecrypt:
      return "SymFileDecrypt";
    case Op::kGenerateKey:
      return "GenerateSymKey";
  }
  return "";
}

struct MatrixRow {
  int nid;
  Op op;
  int key_len;  // the stated key length, also the key buffer's size
  QUZO_RESULT expected;
};

constexpr QUZO_RESULT OK = QUZO_OK;
constexpr QUZO_RESULT INVAL = QUZO_E_INVALIDARG;

// Which operation accepts which selector. The encrypting operations need the
// cipher's exact key length; the decrypting ones a key buffer at least that
// long (a longer one is read from its start). Each key lies in a heap buffer
// of exactly the stated length, so AddressSanitizer sees any read beyond it.
constexpr MatrixRow kMatrix[] = {
    // RC4
    {5, Op::kEncrypt, 16, OK},
    {5, Op::kEncrypt, 15, INVAL},
    {5, Op::kEncrypt, 17, INVAL},
    {5, Op::kDecrypt, 16, OK},
    {5, Op::kDecrypt, 15, INVAL},
    {5, Op::kDecrypt, 17, OK},
    {5, Op::kFileEncrypt, 16, OK},
    {5, Op::kFileEncrypt, 15, INVAL},
    {5, Op::kFileEncrypt, 24, INVAL},
    {5, Op::kFileDecrypt, 16, OK},
    {5, Op::kFileDecrypt, 8, INVAL},
    {5, Op::kGenerateKey, 0, OK},
    // 3DES-ECB: encrypts buffers only.
    {33, Op::kEncrypt, 24, OK},
    {33, Op::kEncrypt, 16, INVAL},
    {33, Op::kEncrypt, 25, INVAL},
    {33, Op::kDecrypt, 24, OK},
    {33, Op::kDecrypt, 16, INVAL},
    {33, Op::kFileEncrypt, 24, INVAL},
    {33, Op::kFileDecrypt, 24, OK},
    {33, Op::kFileDecrypt, 23, INVAL},
    {33, Op::kGenerateKey, 0, INVAL},
    // 3DES-CBC
    {44, Op::kEncrypt, 24, OK},
    {44, Op::kEncrypt, 16, INVAL},
    {44, Op::kEncrypt, 8, INVAL},
    {44, Op::kDecrypt, 24, OK},
    {44, Op::kDecrypt, 16, INVAL},
    {44, Op::kDecrypt, 32, OK},
    {44, Op::kFileEncrypt, 24, OK},
    {44, Op::kFileEncrypt, 23, INVAL},
    {44, Op::kFileDecrypt, 24, OK},
    {44, Op::kFileDecrypt, 16, INVAL},
    {44, Op::kGenerateKey, 0, OK},
    // AES-256-ECB: no buffer encryption.
    {426, Op::kEncrypt, 32, INVAL},
    {426, Op::kDecrypt, 32, OK},
    {426, Op::kDecrypt, 16, INVAL},
    {426, Op::kFileEncrypt, 32, OK},
    {426, Op::kFileEncrypt, 16, INVAL},
    {426, Op::kFileEncrypt, 24, INVAL},
    {426, Op::kFileDecrypt, 32, OK},
    {426, Op::kFileDecrypt, 31, INVAL},
    {426, Op::kGenerateKey, 0, INVAL},
    // SM4-CBC: no buffer encryption.
    {923, Op::kEncrypt, 16, INVAL},
    {923, Op::kDecrypt, 16, OK},
    {923, Op::kDecrypt, 15, INVAL},
    {923, Op::kFileEncrypt, 16, OK},
    {923, Op::kFileEncrypt, 32, INVAL},
    {923, Op::kFileEncrypt, 15, INVAL},
    {923, Op::kFileDecrypt, 16, OK},
    {923, Op::kFileDecrypt, 8, INVAL},
    {923, Op::kGenerateKey, 0, INVAL},
    // Numbers outside the table: 1134 is the package's SM4-CBC, 922 SM3,
    // 921 an SM curve, 4 a hash.
    {0, Op::kEncrypt, 16, INVAL},
    {1134, Op::kEncrypt, 16, INVAL},
    {922, Op::kDecrypt, 16, INVAL},
    {921, Op::kDecrypt, 24, INVAL},
    {1134, Op::kFileEncrypt, 16, INVAL},
    {4, Op::kFileDecrypt, 16, INVAL},
    {1134, Op::kGenerateKey, 0, INVAL},
    {922, Op::kGenerateKey, 0, INVAL},
};

class MatrixTest : public SymmetricTest, public ::testing::WithParamInterface<MatrixRow> {};

TEST_P(MatrixTest, AcceptsOrRefuses) {
  const MatrixRow& row = GetParam();
  const Cipher* cipher = FindCipher(row.nid);
  const Bytes key = SeededBytes(static_cast<size_t>(row.key_len), 1);
  // An IV of the cipher's length (some length for numbers outside the table).
  const Bytes iv = SeededBytes(cipher != nullptr ? static_cast<size_t>(cipher->iv_len) : 16, 2);
  const u8* iv_arg = cipher != nullptr ? IvArg(*cipher, iv) : iv.data();
  const Bytes plain = SeededBytes(100, 3);
  // Input for the decrypting operations: made by the package with the key.
  const bool make_ciphertext = cipher != nullptr && row.key_len >= cipher->key_len;
  const Bytes encrypted = make_ciphertext ? PackageEncrypt(*cipher, key, iv, plain) : SeededBytes(104, 4);

  Bytes out;
  switch (row.op) {
    case Op::kEncrypt:
      ASSERT_EQ(Encrypt(row.nid, iv_arg, key, plain, &out), row.expected);
      if (row.expected == QUZO_OK) {
        EXPECT_EQ(ToHex(PackageDecrypt(*cipher, key, iv, out)), ToHex(plain));
      }
      break;
    case Op::kDecrypt:
      ASSERT_EQ(Decrypt(row.nid, iv_arg, key, encrypted, &out), row.expected);
      if (row.expected == QUZO_OK) {
        EXPECT_EQ(ToHex(out), ToHex(plain));
      }
      break;
    case Op::kFileEncrypt:
      ASSERT_EQ(RunFileOp(SymFileEncrypt, row.nid, iv_arg, key, plain, &out), row.expected);
      if (row.expected == QUZO_OK) {
        EXPECT_EQ(ToHex(PackageDecrypt(*cipher, key, iv, out)), ToHex(plain));
      } else {
        EXPECT_TRUE(out.empty()) << "a refused operation wrote output";
      }
      break;
    case Op::kFileDecrypt:
      ASSERT_EQ(RunFileOp(SymFileDecrypt, row.nid, iv_arg, key, encrypted, &out), row.expected);
      if (row.expected == QUZO_OK) {
        EXPECT_EQ(ToHex(out), ToHex(plain));
      } else {
        EXPECT_TRUE(out.empty()) << "a refused operation wrote output";
      }
      break;
    case Op::kGenerateKey: {
      u8* generated = nullptr;
      int len = -7;
      ASSERT_EQ(GenerateSymKey(row.nid, &generated, &len), row.expected);
      if (row.expected == QUZO_OK) {
        EXPECT_EQ(len, cipher->key_len);
        delete[] generated;
      } else {
        EXPECT_EQ(generated, nullptr);
        EXPECT_EQ(len, -7);
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Selectors, MatrixTest, ::testing::ValuesIn(kMatrix), [](const auto& info) {
  return std::string(OpName(info.param.op)) + "_" + std::to_string(info.param.nid) + "_key" +
         std::to_string(info.param.key_len);
});

struct RoundTripCase {
  Cipher cipher;
  size_t size;
};

class RoundTripTest : public SymmetricTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Each form the selector accepts equals the package's cipher: the buffer and
// file encryptions give the package's ciphertext (the file form appended at
// the output's position), the decryptions give the plaintext back.
TEST_P(RoundTripTest, MatchesThePackage) {
  const auto& [c, size] = GetParam();
  const Bytes key = SeededBytes(static_cast<size_t>(c.key_len), static_cast<uint32_t>(size) * 3 + 1);
  const Bytes iv = SeededBytes(static_cast<size_t>(c.iv_len), static_cast<uint32_t>(size) * 3 + 2);
  const Bytes plain = SeededBytes(size, static_cast<uint32_t>(size) * 3 + 3);
  const Bytes expected = PackageEncrypt(c, key, iv, plain);
  ASSERT_FALSE(expected.empty());

  Bytes out;
  if (c.sym_encrypt) {
    ASSERT_EQ(Encrypt(c.nid, IvArg(c, iv), key, plain, &out), QUZO_OK);
    EXPECT_EQ(ToHex(out), ToHex(expected));
    // RC4 keeps the length; 3DES pads to the next multiple of 8.
    EXPECT_EQ(out.size(), c.nid == 5 ? size : size / 8 * 8 + 8);
  }
  ASSERT_EQ(Decrypt(c.nid, IvArg(c, iv), key, expected, &out), QUZO_OK);
  EXPECT_EQ(ToHex(out), ToHex(plain));

  if (c.sym_file_encrypt) {
    // The output stream already holds a header; the ciphertext follows it.
    const Bytes header = {'H', 'E', 'A', 'D'};
    FilePtr in_file = TempFileWith(plain, static_cast<long>(size / 3));
    FilePtr out_file = TempFileWith(header, static_cast<long>(header.size()));
    ASSERT_EQ(SymFileEncrypt(c.nid, IvArg(c, iv), key.data(), c.key_len, in_file.get(), out_file.get()),
              QUZO_OK);
    Bytes header_and_expected = header;
    header_and_expected.insert(header_and_expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(ToHex(ReadAll(out_file.get())), ToHex(header_and_expected));
  }
  ASSERT_EQ(RunFileOp(SymFileDecrypt, c.nid, IvArg(c, iv), key, expected, &out), QUZO_OK);
  EXPECT_EQ(ToHex(out), ToHex(plain));
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (const Cipher& c : kCiphers) {
    for (const size_t size : {1, 7, 8, 15, 16, 17, 1000, 16383, 16384, 16385, 2 * 16384 + 1, 100000}) {
      cases.push_back({c, size});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(CiphersAndSizes, RoundTripTest, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) {
                           return std::to_string(info.param.cipher.nid) + "_" +
                                  std::to_string(info.param.size);
                         });

// Published known answers through every encrypting form the selector has.
TEST_F(SymmetricTest, KnownAnswers) {
  const smx::test::VectorFile file("libs/smkernel/vectors/symmetric_ciphers.txt");
  file.ForEach({"NID", "Key", "Plaintext", "Ciphertext"}, {"IV"}, [](const smx::test::Vector& v) {
    const Cipher* c = FindCipher(static_cast<int>(v.Number("NID")));
    ASSERT_NE(c, nullptr) << v.where();
    const Bytes key = v.Bytes("Key");
    const Bytes iv = v.Has("IV") ? v.Bytes("IV") : Bytes();
    const Bytes plain = v.Bytes("Plaintext");
    const std::string known = ToHex(v.Bytes("Ciphertext"));
    ASSERT_EQ(iv.size(), static_cast<size_t>(c->iv_len)) << v.where();
    // The package agrees with the transcription.
    EXPECT_EQ(ToHex(PackageEncrypt(*c, key, iv, plain)).substr(0, known.size()), known) << v.where();

    Bytes out;
    if (c->sym_encrypt) {
      ASSERT_EQ(Encrypt(c->nid, IvArg(*c, iv), key, plain, &out), QUZO_OK) << v.where();
      EXPECT_EQ(ToHex(out).substr(0, known.size()), known) << v.where();
    }
    if (c->sym_file_encrypt) {
      ASSERT_EQ(RunFileOp(SymFileEncrypt, c->nid, IvArg(*c, iv), key, plain, &out), QUZO_OK) << v.where();
      EXPECT_EQ(ToHex(out).substr(0, known.size()), known) << v.where();
    }
  });
}

// A CBC cipher without an IV is refused by every operation: the library would
// quietly use a zero IV.
TEST_F(SymmetricTest, CbcWithoutIvIsRefused) {
  for (const int nid : {44, 923}) {
    SCOPED_TRACE(nid);
    const Cipher& c = *FindCipher(nid);
    const Bytes key = SeededBytes(static_cast<size_t>(c.key_len), 5);
    const Bytes data = SeededBytes(32, 6);
    Bytes out;
    if (c.sym_encrypt) {
      EXPECT_EQ(Encrypt(nid, nullptr, key, data, &out), QUZO_E_INVALIDARG);
    }
    EXPECT_EQ(Decrypt(nid, nullptr, key, data, &out), QUZO_E_INVALIDARG);
    EXPECT_EQ(RunFileOp(SymFileEncrypt, nid, nullptr, key, data, &out), QUZO_E_INVALIDARG);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(RunFileOp(SymFileDecrypt, nid, nullptr, key, data, &out), QUZO_E_INVALIDARG);
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(SymmetricTest, BadBufferArgumentsAreRefused) {
  const Bytes key = SeededBytes(24, 7);
  const Bytes iv = SeededBytes(8, 8);
  const Bytes data = SeededBytes(16, 9);
  u8* out = nullptr;
  int out_len = -7;
  // Encryption needs at least one byte.
  EXPECT_EQ(SymEncrypt(44, iv.data(), key.data(), 24, data.data(), 0, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymEncrypt(44, iv.data(), key.data(), 24, data.data(), -1, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymEncrypt(44, iv.data(), key.data(), 24, nullptr, 16, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymEncrypt(44, iv.data(), nullptr, 24, data.data(), 16, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymEncrypt(44, iv.data(), key.data(), 24, data.data(), 16, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymEncrypt(44, iv.data(), key.data(), 24, data.data(), 16, &out, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymDecrypt(44, iv.data(), key.data(), 24, data.data(), -16, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymDecrypt(44, iv.data(), key.data(), 24, nullptr, 16, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymDecrypt(44, iv.data(), nullptr, 24, data.data(), 16, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymDecrypt(44, iv.data(), key.data(), 24, data.data(), 16, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymDecrypt(44, iv.data(), key.data(), 24, data.data(), 16, &out, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);

  FilePtr file = TempFileWith(data);
  EXPECT_EQ(SymFileEncrypt(44, iv.data(), key.data(), 24, nullptr, file.get()), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymFileEncrypt(44, iv.data(), key.data(), 24, file.get(), nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymFileEncrypt(44, iv.data(), nullptr, 24, file.get(), file.get()), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymFileDecrypt(44, iv.data(), key.data(), 24, nullptr, file.get()), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymFileDecrypt(44, iv.data(), key.data(), 24, file.get(), nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(SymFileDecrypt(44, iv.data(), nullptr, 24, file.get(), file.get()), QUZO_E_INVALIDARG);
}

// An empty ciphertext is RC4's empty plaintext, and no block cipher's.
TEST_F(SymmetricTest, EmptyCiphertext) {
  const Bytes key = SeededBytes(24, 10);
  const Bytes iv = SeededBytes(8, 11);
  u8* out = nullptr;
  int out_len = -7;
  ASSERT_EQ(SymDecrypt(5, nullptr, key.data(), 16, nullptr, 0, &out, &out_len), QUZO_OK);
  EXPECT_EQ(out_len, 0);
  EXPECT_EQ(out[0], 0);
  delete[] out;
  out = nullptr;
  out_len = -7;
  EXPECT_EQ(SymDecrypt(44, iv.data(), key.data(), 24, nullptr, 0, &out, &out_len), QUZO_E_DECRYPT_FAILED);
  EXPECT_EQ(out, nullptr);
}

// Ciphertexts that do not decrypt: cut by one byte (no whole block), or
// decrypted under another key (bad padding).
TEST_F(SymmetricTest, UndecryptableInputIsDecryptFailed) {
  for (const int nid : {33, 44, 426, 923}) {
    SCOPED_TRACE(nid);
    const Cipher& c = *FindCipher(nid);
    const Bytes key = SeededBytes(static_cast<size_t>(c.key_len), 12);
    const Bytes other_key = SeededBytes(static_cast<size_t>(c.key_len), 13);
    const Bytes iv = SeededBytes(static_cast<size_t>(c.iv_len), 14);
    const Bytes encrypted = PackageEncrypt(c, key, iv, SeededBytes(40000, 15));
    const Bytes cut(encrypted.begin(), encrypted.end() - 1);
    Bytes out;
    EXPECT_EQ(Decrypt(nid, IvArg(c, iv), key, cut, &out), QUZO_E_DECRYPT_FAILED);
    EXPECT_EQ(Decrypt(nid, IvArg(c, iv), other_key, encrypted, &out), QUZO_E_DECRYPT_FAILED);
    EXPECT_EQ(RunFileOp(SymFileDecrypt, nid, IvArg(c, iv), key, cut, &out), QUZO_E_DECRYPT_FAILED);
    EXPECT_EQ(RunFileOp(SymFileDecrypt, nid, IvArg(c, iv), other_key, encrypted, &out),
              QUZO_E_DECRYPT_FAILED);
  }
}

TEST_F(SymmetricTest, EmptyInputFileIsReadFault) {
  const Bytes key = SeededBytes(24, 16);
  const Bytes iv = SeededBytes(8, 17);
  Bytes out;
  EXPECT_EQ(RunFileOp(SymFileEncrypt, 44, iv.data(), key, {}, &out), QUZO_E_READ_FAULT);
  EXPECT_EQ(RunFileOp(SymFileDecrypt, 44, iv.data(), key, {}, &out), QUZO_E_READ_FAULT);
  EXPECT_TRUE(out.empty());
}

// Input that ends before its measured size is a read fault; input that grows
// after it was measured is encrypted as measured.
TEST_F(SymmetricTest, InputThatChangesSizeWhileRead) {
  const Cipher& c = *FindCipher(44);
  const Bytes key = SeededBytes(24, 18);
  const Bytes iv = SeededBytes(8, 19);
  const Bytes plain = SeededBytes(20000, 20);
  FilePtr out_file = TempFileWith({});

  FilePtr shrunk = smkernel::test::MeasuredStream(Bytes(plain.begin(), plain.begin() + 19999), plain.size());
  EXPECT_EQ(SymFileEncrypt(44, iv.data(), key.data(), 24, shrunk.get(), out_file.get()), QUZO_E_READ_FAULT);

  out_file = TempFileWith({});
  FilePtr grown = smkernel::test::MeasuredStream(SeededBytes(30000, 20), plain.size());
  ASSERT_EQ(SymFileEncrypt(44, iv.data(), key.data(), 24, grown.get(), out_file.get()), QUZO_OK);
  EXPECT_EQ(ToHex(ReadAll(out_file.get())), ToHex(PackageEncrypt(c, key, iv, plain)));
}

struct FullDiskCase {
  bool decrypt;
  size_t size;
  bool unbuffered;
};

class FullDiskTest : public SymmetricTest, public ::testing::WithParamInterface<FullDiskCase> {};

// Output to a full device is a write fault, whether a write fails at once
// (unbuffered, or a block larger than the stream's buffer) or only the
// final flush does (a small output held in the buffer).
TEST_P(FullDiskTest, IsWriteFault) {
  const FullDiskCase& f = GetParam();
  const Cipher& c = *FindCipher(923);
  const Bytes key = SeededBytes(16, 21);
  const Bytes iv = SeededBytes(16, 22);
  const Bytes plain = SeededBytes(f.size, 23);
  const Bytes in = f.decrypt ? PackageEncrypt(c, key, iv, plain) : plain;
  FilePtr in_file = TempFileWith(in);
  FilePtr full = smkernel::test::DevFull(f.unbuffered);
  ASSERT_NE(full, nullptr);
  const auto op = f.decrypt ? SymFileDecrypt : SymFileEncrypt;
  EXPECT_EQ(op(923, iv.data(), key.data(), 16, in_file.get(), full.get()), QUZO_E_WRITE_FAULT);
}

constexpr FullDiskCase kFullDiskCases[] = {
    {false, 10, false}, {false, 10, true}, {false, 100000, false}, {false, 100000, true},
    {true, 10, false},  {true, 10, true},  {true, 100000, false},  {true, 100000, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FullDiskTest, ::testing::ValuesIn(kFullDiskCases), [](const auto& info) {
  return std::string(info.param.decrypt ? "Decrypt" : "Encrypt") + "_" + std::to_string(info.param.size) +
         (info.param.unbuffered ? "_unbuffered" : "_buffered");
});

bool OddParity(uint8_t byte) { return __builtin_popcount(byte) % 2 == 1; }

// A 3DES key: three DES keys with odd parity, none weak or semi-weak, no two
// neighbours equal, fresh on every call; and it encrypts.
TEST_F(SymmetricTest, GeneratedDes3KeyIsSound) {
  u8* first = nullptr;
  int first_len = 0;
  ASSERT_EQ(GenerateSymKey(44, &first, &first_len), QUZO_OK);
  ASSERT_EQ(first_len, 24);
  for (int i = 0; i < 24; ++i) {
    EXPECT_TRUE(OddParity(first[i])) << "byte " << i;
  }
  for (int part = 0; part < 3; ++part) {
    EXPECT_FALSE(smkernel::IsDesWeakKey(std::span<const uint8_t, 8>(first + 8 * part, 8))) << part;
  }
  EXPECT_NE(std::memcmp(first, first + 8, 8), 0);
  EXPECT_NE(std::memcmp(first + 8, first + 16, 8), 0);

  u8* second = nullptr;
  int second_len = 0;
  ASSERT_EQ(GenerateSymKey(44, &second, &second_len), QUZO_OK);
  ASSERT_EQ(second_len, 24);
  EXPECT_NE(std::memcmp(first, second, 24), 0);

  const Bytes key(first, first + 24);
  const Bytes iv = SeededBytes(8, 24);
  const Bytes plain = SeededBytes(33, 25);
  Bytes out;
  ASSERT_EQ(Encrypt(44, iv.data(), key, plain, &out), QUZO_OK);
  EXPECT_EQ(ToHex(out), ToHex(PackageEncrypt(*FindCipher(44), key, iv, plain)));
  delete[] first;
  delete[] second;
}

TEST_F(SymmetricTest, GeneratedRc4KeyIsFresh) {
  u8* first = nullptr;
  u8* second = nullptr;
  int len = 0;
  ASSERT_EQ(GenerateSymKey(5, &first, &len), QUZO_OK);
  ASSERT_EQ(len, 16);
  ASSERT_EQ(GenerateSymKey(5, &second, &len), QUZO_OK);
  ASSERT_EQ(len, 16);
  EXPECT_NE(std::memcmp(first, second, 16), 0);
  delete[] first;
  delete[] second;

  EXPECT_EQ(GenerateSymKey(5, nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(GenerateSymKey(5, &first, nullptr), QUZO_E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// The C++ layer: spans in, a SecretBuffer of exactly the result out.

Bytes Contents(const smx::SecretBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

// Every selector each direction accepts, against the package, at sizes around
// the block boundaries: the result has exactly the package's length, so no
// caller needs to know how much the kernel allocated.
TEST_F(SymmetricTest, LayerMatchesThePackageWithExactSizes) {
  for (const Cipher& c : kCiphers) {
    for (const size_t size : {size_t{1}, size_t{8}, size_t{23}, size_t{64}}) {
      SCOPED_TRACE(std::to_string(c.nid) + " " + std::to_string(size));
      const Bytes key = SeededBytes(static_cast<size_t>(c.key_len), 21);
      const Bytes iv = SeededBytes(static_cast<size_t>(c.iv_len), 22);
      const Bytes plain = SeededBytes(size, 23);
      const Bytes expected = PackageEncrypt(c, key, iv, plain);
      if (c.sym_encrypt) {
        smx::SecretBuffer cipher;
        ASSERT_EQ(smkernel::EncryptBySelector(c.nid, iv, key, plain, &cipher), QUZO_OK);
        EXPECT_EQ(ToHex(Contents(cipher)), ToHex(expected));
      }
      smx::SecretBuffer back;
      ASSERT_EQ(smkernel::DecryptBySelector(c.nid, iv, key, expected, &back), QUZO_OK);
      EXPECT_EQ(ToHex(Contents(back)), ToHex(plain));
    }
  }
}

// Refusals of the layer, each leaving the output as it was: an IV shorter
// than the cipher's (the flat functions cannot see one), a key of the wrong
// length, empty input to encrypt, bad padding.
TEST_F(SymmetricTest, LayerRefusalsLeaveTheOutputAlone) {
  const Bytes key = SeededBytes(24, 31);
  const Bytes iv = SeededBytes(8, 32);
  const Bytes data = SeededBytes(16, 33);
  const uint8_t kept[] = {0xAA, 0xBB};
  smx::SecretBuffer out{std::span<const uint8_t>(kept)};
  const std::span<const uint8_t> short_iv = std::span<const uint8_t>(iv).first(7);
  EXPECT_EQ(smkernel::EncryptBySelector(44, short_iv, key, data, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(smkernel::DecryptBySelector(44, short_iv, key, data, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(smkernel::EncryptBySelector(44, {}, key, data, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(smkernel::EncryptBySelector(44, iv, std::span<const uint8_t>(key).first(16), data, &out),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(smkernel::EncryptBySelector(44, iv, key, {}, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(smkernel::EncryptBySelector(44, iv, key, data, nullptr), QUZO_E_INVALIDARG);
  // Random bytes almost never end in valid PKCS#7 padding under this key.
  EXPECT_EQ(smkernel::DecryptBySelector(44, iv, key, data, &out), QUZO_E_DECRYPT_FAILED);
  EXPECT_TRUE(out.Equals(kept));
}

}  // namespace
