// The secure input handle: its protection recomputed with the OpenSSL
// package's SM3 and SM4, the server random forms, typing, comparisons, and
// a handle whose random generator failed.
#include "ZODKit/Src/ZODHandle.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZODKit/Src/GlobalData.h"
#include "tests/ZODKit/Src/package_protection.h"
#include "tests/ZODKit/Src/random_seam.h"
#include "tests/ZODKit/Src/zod_handle_test_peer.h"
#include "tests/support/vector_file.h"

namespace {

using smx::test::FromHex;
using smx::test::ToHex;
using zodkit::test::Bytes;
using zodkit::test::PackageProtect;
using zodkit::test::PackageUnprotect;

// Both overloads copy into the one Bytes type, so that spans, strings and package results can all
// be compared through ToHex.
Bytes ToBytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The plain value, recomputed from the stored ciphertext with the package.
Bytes PlainValue(const ZODHandle& h) {
  // An empty stored value means nothing has been typed. It is returned as empty bytes without
  // calling the package, which would have no ciphertext to work on.
  if (h.GetProtectedValue().empty()) return {};
  // Decrypts with the handle's own session key, read through the test peer. A failure is only a
  // non-fatal expectation. The empty fallback then makes the caller's hex comparison fail visibly
  // instead of aborting the test.
  const auto plain = PackageUnprotect(ZODHandleTestPeer::SessionKey(h), h.GetProtectedValue());
  EXPECT_TRUE(plain.has_value()) << "the stored value does not decrypt";
  return plain.value_or(Bytes{});
}

// Inserts one byte per call, the way keystrokes arrive. A fatal ASSERT here returns only from this
// helper, so the calling test goes on after a refused byte.
void Type(ZODHandle& h, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<u8>(c);
    ASSERT_EQ(h.InsertCharacter(&byte, 1), QUZO_OK);
  }
}

// ---------------------------------------------------------------------------
// Construction and protection

TEST(ZODHandleTest, ClientRandomMatchesAnIndependentComputation) {
  // A default-built handle must draw its session key and client random during construction, with
  // no further call.
  const ZODHandle h;
  ASSERT_TRUE(h.IsUsable());
  EXPECT_EQ(h.GetConstructionResult(), QUZO_OK);
  const Bytes key = ToBytes(ZODHandleTestPeer::SessionKey(h));
  // The session key is 32 bytes, and the test requires that none of them is zero.
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(std::count(key.begin(), key.end(), 0), 0);

  // The client random is 16 plain bytes. Protected, it is 32 bytes, because a full block of plain
  // gains a whole block of padding, as the size table below also shows for 16 to 32.
  ASSERT_EQ(h.GetProtectedClientRandom().size(), 32u);
  const auto client_random = PackageUnprotect(key, h.GetProtectedClientRandom());
  ASSERT_TRUE(client_random.has_value());
  ASSERT_EQ(client_random->size(), 16u);
  EXPECT_EQ(std::count(client_random->begin(), client_random->end(), 0), 0);
  // Deterministic protection: protecting the plain again gives the stored
  // bytes.
  EXPECT_EQ(ToHex(PackageProtect(key, *client_random).value_or(Bytes{})),
            ToHex(ToBytes(h.GetProtectedClientRandom())));

  // The key material is k XOR m, and the handle's own decryption agrees.
  ZODHandle::KeyMaterial material;
  // GetTempRandomdData hands out the masked key material, never the session key itself. The test
  // compares it against the helper's own masking of the key read through the peer.
  ASSERT_EQ(h.GetTempRandomdData(material), QUZO_OK);
  EXPECT_EQ(ToHex(ToBytes(material.span())), ToHex(zodkit::test::MaskedSessionKey(key)));
  smx::SecretBuffer decrypted;
  // The handle's decryption of the 32-byte protected random must give back the same 16 bytes that
  // the package recovered.
  ASSERT_EQ(h.SymDecryptValue(h.GetProtectedClientRandom().data(), 32, decrypted), QUZO_OK);
  EXPECT_EQ(ToHex(ToBytes(decrypted.span())), ToHex(*client_random));
}

// Each construction draws fresh randomness, so two handles differ in both secrets. The test checks
// this by comparing the hex of the keys and of the decrypted randoms.
TEST(ZODHandleTest, TwoHandlesHaveDifferentSessionKeysAndClientRandoms) {
  const ZODHandle a, b;
  EXPECT_NE(ToHex(ToBytes(ZODHandleTestPeer::SessionKey(a))),
            ToHex(ToBytes(ZODHandleTestPeer::SessionKey(b))));
  EXPECT_NE(
      ToHex(
          PackageUnprotect(ZODHandleTestPeer::SessionKey(a), a.GetProtectedClientRandom()).value_or(Bytes{})),
      ToHex(PackageUnprotect(ZODHandleTestPeer::SessionKey(b), b.GetProtectedClientRandom())
                .value_or(Bytes{})));
}

// Pairs a plain length with its expected ciphertext length. The table shows the ciphertext is the
// next multiple of 16 strictly above the plain: 15 gives 16, 16 gives 32, 32 gives 48.
struct SizeCase {
  int plain_len;
  size_t protected_len;
};

class ProtectedSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ProtectedSizeTest, SymEncryptValueAndTheStoredValue) {
  const auto& c = GetParam();
  ZODHandle h;
  // The plain is filled with 'q' because InsertCharacter refuses any zero byte, and the same
  // buffer is inserted below.
  const Bytes plain(static_cast<size_t>(c.plain_len), 'q');
  u8* cipher = nullptr;
  int cipher_len = 0;
  // SymEncryptValue returns a buffer that the caller must free. The unique_ptr takes it at once
  // and releases it with delete[].
  ASSERT_EQ(h.SymEncryptValue(plain.data(), c.plain_len, &cipher, &cipher_len), QUZO_OK);
  const std::unique_ptr<u8[]> owned(cipher);
  EXPECT_EQ(static_cast<size_t>(cipher_len), c.protected_len);
  // SymEncryptValue uses the session key with the same deterministic protection as the package, so
  // the two byte strings match exactly.
  EXPECT_EQ(ToHex(cipher, static_cast<size_t>(cipher_len)),
            ToHex(PackageProtect(ZODHandleTestPeer::SessionKey(h), plain).value_or(Bytes{})));

  // Inserting the whole plain in one call stores a value of the same protected length as
  // SymEncryptValue produced.
  ASSERT_EQ(h.InsertCharacter(plain.data(), c.plain_len), QUZO_OK);
  EXPECT_EQ(h.GetProtectedValue().size(), c.protected_len);
  EXPECT_EQ(ToHex(PlainValue(h)), ToHex(plain));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProtectedSizeTest,
                         ::testing::Values(SizeCase{1, 16}, SizeCase{15, 16}, SizeCase{16, 32},
                                           SizeCase{17, 32}, SizeCase{32, 48}));

TEST(ZODHandleTest, SymDecryptValueRefusesWhatItCannotDecrypt) {
  ZODHandle h, other;
  Type(other, "secret");
  smx::SecretBuffer out;
  const Bytes junk(16, 0x42);
  // A null pointer and a zero length both give QUZO_E_FAIL, not QUZO_E_INVALIDARG.
  EXPECT_EQ(h.SymDecryptValue(nullptr, 16, out), QUZO_E_FAIL);
  EXPECT_EQ(h.SymDecryptValue(junk.data(), 0, out), QUZO_E_FAIL);
  // Another handle's ciphertext fails the padding check under this key (a
  // fixed outcome for almost every pair of keys; the decryption is what a
  // wrong key gives).
  const auto theirs = other.GetProtectedValue();
  // Either outcome passes, unless a wrong key happened to recover the very bytes "secret".
  const QUZO_RESULT result = h.SymDecryptValue(theirs.data(), static_cast<int>(theirs.size()), out);
  if (result == QUZO_OK) {
    EXPECT_NE(ToHex(ToBytes(out.span())), ToHex(ToBytes(std::string("secret"))));
  } else {
    EXPECT_EQ(result, QUZO_E_DECRYPT_FAILED);
  }
}

// ---------------------------------------------------------------------------
// Server random

enum class Form { kBase64, kHex };

// plain_hex is lowercase hex of the 16 stored bytes. It is empty for failing cases and is not read
// for them.
struct ServerRandomCase {
  const char* name;
  Form form;
  const char* text;  // nullptr: a NULL pointer
  QUZO_RESULT expected;
  const char* plain_hex;  // the stored random on success
};

class ServerRandomTest : public ::testing::TestWithParam<ServerRandomCase> {};

TEST_P(ServerRandomTest, StoresSixteenBytesOrNothing) {
  const auto& c = GetParam();
  ZODHandle h;
  // A server random stored before: every failure must remove it.
  ASSERT_EQ(h.SetHexServerRandom("ffeeddccbbaa99887766554433221100"), QUZO_OK);
  // Sixteen stored bytes protect to 32, the same as the client random.
  ASSERT_EQ(h.GetProtectedServerRandom().size(), 32u);

  // Picks the Base64 setter or the hex setter, both on the same handle that already holds a
  // random.
  const QUZO_RESULT result =
      c.form == Form::kBase64 ? h.SetServerRandom(c.text) : h.SetHexServerRandom(c.text);
  EXPECT_EQ(result, c.expected);
  // On failure the stored random must be gone, down to a null data pointer, and not left as the
  // earlier value.
  if (c.expected != QUZO_OK) {
    EXPECT_TRUE(h.GetProtectedServerRandom().empty());
    EXPECT_EQ(h.GetProtectedServerRandom().data(), nullptr);
    return;
  }
  ASSERT_EQ(h.GetProtectedServerRandom().size(), 32u);
  // Decrypting the stored random with the session key gives the expected 16 bytes.
  EXPECT_EQ(
      ToHex(
          PackageUnprotect(ZODHandleTestPeer::SessionKey(h), h.GetProtectedServerRandom()).value_or(Bytes{})),
      c.plain_hex);
}

// Worked cases: 32 hex digits give 16 bytes. 31 digits give 15 pairs plus a lone "f" read as 0f,
// which is 16 bytes. 30 and 33 digits give 15 and 17 bytes and are refused. " 1" reads as 01, "zz"
// as 00, "-1" as ff and "3g" as 03. An empty Base64 text is an invalid argument, while an empty
// hex text fails on size.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerRandomTest,
    ::testing::Values(
        ServerRandomCase{"Base64Of16", Form::kBase64, "AAECAwQFBgcICQoLDA0ODw==", QUZO_OK,
                         "000102030405060708090a0b0c0d0e0f"},
        // The decoder skips characters outside the alphabet, line breaks too.
        ServerRandomCase{"Base64Of16WithLineBreak", Form::kBase64, "AAECAwQFBgcI\r\nCQoLDA0ODw==", QUZO_OK,
                         "000102030405060708090a0b0c0d0e0f"},
        ServerRandomCase{"Base64Of15", Form::kBase64, "AAECAwQFBgcICQoLDA0O", ZOD_E_SERVER_RANDOM_SIZE, ""},
        ServerRandomCase{"Base64Of17", Form::kBase64, "AAECAwQFBgcICQoLDA0ODxA=", ZOD_E_SERVER_RANDOM_SIZE,
                         ""},
        ServerRandomCase{"Base64Empty", Form::kBase64, "", QUZO_E_INVALIDARG, ""},
        ServerRandomCase{"Base64Null", Form::kBase64, nullptr, QUZO_E_INVALIDARG, ""},
        ServerRandomCase{"Base64OnlyPadding", Form::kBase64, "====", ZOD_E_SERVER_RANDOM_SIZE, ""},
        ServerRandomCase{"Hex32Digits", Form::kHex, "00112233445566778899AaBbCcDdEeFf", QUZO_OK,
                         "00112233445566778899aabbccddeeff"},
        // 31 digits: the last one is a piece, and a byte, of its own.
        ServerRandomCase{"Hex31Digits", Form::kHex, "0011223344556677889900aabbccddf", QUZO_OK,
                         "0011223344556677889900aabbccdd0f"},
        ServerRandomCase{"Hex30Digits", Form::kHex, "0011223344556677889900aabbccdd",
                         ZOD_E_SERVER_RANDOM_SIZE, ""},
        ServerRandomCase{"Hex33Digits", Form::kHex, "0011223344556677889900aabbccddeef",
                         ZOD_E_SERVER_RANDOM_SIZE, ""},
        ServerRandomCase{"HexEmpty", Form::kHex, "", ZOD_E_SERVER_RANDOM_SIZE, ""},
        ServerRandomCase{"HexNull", Form::kHex, nullptr, QUZO_E_INVALIDARG, ""},
        // Pieces read as strtol reads them: leading space and sign, digits up
        // to the first non-digit, 0 without any, the low eight bits kept.
        ServerRandomCase{"HexPieceSpaceOne", Form::kHex, " 1112233445566778899aabbccddeeff", QUZO_OK,
                         "01112233445566778899aabbccddeeff"},
        ServerRandomCase{"HexPieceZz", Form::kHex, "zz112233445566778899aabbccddeeff", QUZO_OK,
                         "00112233445566778899aabbccddeeff"},
        ServerRandomCase{"HexPieceMinusOne", Form::kHex, "-1112233445566778899aabbccddeeff", QUZO_OK,
                         "ff112233445566778899aabbccddeeff"},
        ServerRandomCase{"HexPieceDigitThenLetter", Form::kHex, "3g112233445566778899aabbccddeeff", QUZO_OK,
                         "03112233445566778899aabbccddeeff"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Typing

TEST(ZODHandleTest, TypingScenario) {
  // A fresh handle has a zero count and no stored ciphertext.
  ZODHandle h;
  EXPECT_EQ(h.GetInputCharactersLength(), 0);
  EXPECT_TRUE(h.GetProtectedValue().empty());

  Type(h, "abc");
  EXPECT_EQ(h.GetInputCharactersLength(), 3);
  // Three plain bytes protect to one 16-byte block.
  EXPECT_EQ(h.GetProtectedValue().size(), 16u);
  EXPECT_EQ(ToHex(PlainValue(h)), ToHex(ToBytes(std::string("abc"))));

  ASSERT_EQ(h.DeleteLastCharacter(), QUZO_OK);
  EXPECT_EQ(h.GetInputCharactersLength(), 2);
  EXPECT_EQ(ToHex(PlainValue(h)), ToHex(ToBytes(std::string("ab"))));
  ASSERT_EQ(h.DeleteLastCharacter(), QUZO_OK);
  ASSERT_EQ(h.DeleteLastCharacter(), QUZO_OK);
  // Deleting the last byte releases the storage, so the data pointer is null, not merely a
  // zero-length buffer.
  EXPECT_EQ(h.GetProtectedValue().data(), nullptr);
  EXPECT_EQ(h.GetProtectedValue().size(), 0u);
  EXPECT_EQ(h.GetInputCharactersLength(), 0);
  // Delete on an empty value: nothing happens.
  ASSERT_EQ(h.DeleteLastCharacter(), QUZO_OK);
  EXPECT_EQ(h.GetInputCharactersLength(), 0);

  // A two-byte UTF-8 character counts 2, and takes two deletes.
  const u8 e_acute[] = {0xC3, 0xA9};
  ASSERT_EQ(h.InsertCharacter(e_acute, 2), QUZO_OK);
  // The counter counts bytes, not characters.
  EXPECT_EQ(h.GetInputCharactersLength(), 2);
  ASSERT_EQ(h.DeleteLastCharacter(), QUZO_OK);
  // One delete removes one byte, which leaves the lead byte c3 of the two-byte character on its
  // own.
  EXPECT_EQ(ToHex(PlainValue(h)), "c3");
  // ClearAllCharacter empties the value in one call and releases its storage, like deleting every
  // byte.
  ASSERT_EQ(h.ClearAllCharacter(), QUZO_OK);
  EXPECT_EQ(h.GetInputCharactersLength(), 0);
  EXPECT_EQ(h.GetProtectedValue().data(), nullptr);

  // Refusals leave value and counter as they were.
  Type(h, "xy");
  // The ciphertext and count are taken before the refused calls, so the lambda can check that
  // nothing changed.
  const Bytes stored = ToBytes(h.GetProtectedValue());
  const auto expect_unchanged = [&] {
    EXPECT_EQ(ToHex(ToBytes(h.GetProtectedValue())), ToHex(stored));
    EXPECT_EQ(h.GetInputCharactersLength(), 2);
  };
  const u8 with_zero[] = {'z', 0x00, 'z'};
  // One zero byte anywhere refuses the whole insert, including the 'z' bytes before it.
  EXPECT_EQ(h.InsertCharacter(with_zero, 3), QUZO_E_INVALIDARG);
  expect_unchanged();
  // A zero length, a negative length and a null pointer are all invalid arguments.
  EXPECT_EQ(h.InsertCharacter(with_zero, 0), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.InsertCharacter(with_zero, -1), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.InsertCharacter(nullptr, 1), QUZO_E_INVALIDARG);
  expect_unchanged();

  // The 1,024-byte cap: 1,022 more bytes fit exactly, one more does not.
  const Bytes fill(ZODHandle::kMaxValueSize - 2, 'f');
  // 2 bytes already typed plus 1,022 give exactly kMaxValueSize, 1,024 bytes.
  ASSERT_EQ(h.InsertCharacter(fill.data(), static_cast<int>(fill.size())), QUZO_OK);
  EXPECT_EQ(h.GetInputCharactersLength(), ZODHandle::kMaxValueSize);
  const Bytes full = ToBytes(h.GetProtectedValue());
  const u8 one = 'o';
  // A 1,025th byte is refused, and the ciphertext and counter both stay as they were.
  EXPECT_EQ(h.InsertCharacter(&one, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(ToHex(ToBytes(h.GetProtectedValue())), ToHex(full));
  EXPECT_EQ(h.GetInputCharactersLength(), ZODHandle::kMaxValueSize);
  // The full value still decrypts, to all 1,024 plain bytes.
  EXPECT_EQ(PlainValue(h).size(), static_cast<size_t>(ZODHandle::kMaxValueSize));
  // Too much at once on an empty value.
  ZODHandle fresh;
  const Bytes too_long(ZODHandle::kMaxValueSize + 1, 'l');
  // The cap is checked on the incoming length too, so 1,025 bytes at once on an empty value is
  // refused.
  EXPECT_EQ(fresh.InsertCharacter(too_long.data(), static_cast<int>(too_long.size())), QUZO_E_INVALIDARG);
  EXPECT_EQ(fresh.GetInputCharactersLength(), 0);
}

TEST(ZODHandleTest, PlainCopiesInEveryForm) {
  ZODHandle h;
  // Starts the outputs at 1 and -1, so the checks below prove the empty case actually writes null
  // and 0.
  char* text = reinterpret_cast<char*>(1);
  // With no value typed, both forms succeed and return no buffer.
  ASSERT_EQ(h.GetSrcValue(&text), QUZO_OK);
  EXPECT_EQ(text, nullptr);
  u8* bytes = reinterpret_cast<u8*>(1);
  int len = -1;
  ASSERT_EQ(h.GetSrcValue(&bytes, &len), QUZO_OK);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(len, 0);

  Type(h, "pass word");
  // The char form returns a NUL-terminated copy that the caller owns. It is wiped with
  // OPENSSL_cleanse before delete[], since it holds the plain secret.
  ASSERT_EQ(h.GetSrcValue(&text), QUZO_OK);
  EXPECT_STREQ(text, "pass word");
  OPENSSL_cleanse(text, std::strlen(text));
  delete[] text;
  // The byte form gives the copy and its length with no terminator, and the caller wipes and frees
  // it the same way.
  ASSERT_EQ(h.GetSrcValue(&bytes, &len), QUZO_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(len)), "pass word");
  OPENSSL_cleanse(bytes, static_cast<size_t>(len));
  delete[] bytes;
}

TEST(ZODHandleTest, NullOutputPointersAreRefused) {
  ZODHandle h;
  Type(h, "abc");
  int len = 0;
  u8* bytes = nullptr;
  u8 flag = 7;
  // A 32-byte key whose first byte is 1 and whose other bytes are zero. It only serves as a
  // non-null input with a length.
  const u8 key[32] = {1};
  EXPECT_EQ(h.SetHexServerRandom(nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.SetServerRandom(nullptr), QUZO_E_INVALIDARG);
  // The two GetSrcValue overloads differ: a null char** gives QUZO_E_INVALIDARG, while null
  // pointers in the byte form give QUZO_E_FAIL.
  EXPECT_EQ(h.GetSrcValue(static_cast<char**>(nullptr)), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.GetSrcValue(nullptr, &len), QUZO_E_FAIL);
  EXPECT_EQ(h.GetSrcValue(&bytes, nullptr), QUZO_E_FAIL);
  EXPECT_EQ(h.GetTempRandomdData(nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.GetTempRandomdData(&bytes, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.SymEncryptValue(key, 32, nullptr, &len), QUZO_E_INVALIDARG);
  // This is the pointer-and-length form of SymDecryptValue. It gives QUZO_E_FAIL on a null output,
  // as the SecretBuffer form does on null input.
  EXPECT_EQ(h.SymDecryptValue(key, 32, nullptr, &len), QUZO_E_FAIL);
  EXPECT_EQ(h.GetTempEncryptValueWithRandomKey(nullptr, 32, &bytes, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.GetTempEncryptValueWithRandomKey(key, 0, &bytes, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.GetTempEncryptValueWithRandomKey(key, 32, nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.CheckInputValueMatch(nullptr, &flag), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.CheckInputValueMatch(&h, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.TMP_CheckInputValueMatch(nullptr, &flag), QUZO_E_INVALIDARG);
  EXPECT_EQ(h.TMP_CheckInputValueMatch(&h, nullptr), QUZO_E_INVALIDARG);
  // No refused call wrote through bytes or flag.
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(flag, 7);
}

TEST(ZODHandleTest, MatchRegIsCopiedReplacedAndRemoved) {
  ZODHandle h;
  EXPECT_EQ(h.GetMatchReg(), nullptr);
  std::string pattern = "[0-9]+";
  // SetMatchReg copies the pattern text, so later changes to the caller's string do not reach the
  // handle.
  ASSERT_EQ(h.SetMatchReg(pattern.c_str()), QUZO_OK);
  pattern[0] = 'X';  // the handle keeps its own copy
  EXPECT_STREQ(h.GetMatchReg(), "[0-9]+");
  ASSERT_EQ(h.SetMatchReg("[a-z]"), QUZO_OK);
  EXPECT_STREQ(h.GetMatchReg(), "[a-z]");
  // An empty pattern clears the stored one rather than storing an empty string.
  ASSERT_EQ(h.SetMatchReg(""), QUZO_OK);
  EXPECT_EQ(h.GetMatchReg(), nullptr);
  ASSERT_EQ(h.SetMatchReg("x"), QUZO_OK);
  // A null pattern also clears, and it still returns QUZO_OK.
  ASSERT_EQ(h.SetMatchReg(nullptr), QUZO_OK);
  EXPECT_EQ(h.GetMatchReg(), nullptr);
}

// ---------------------------------------------------------------------------
// Comparison of two handles

enum class Compare { kProtected, kPlain };

// match is the expected flag, read only when expected is QUZO_OK. Otherwise the flag must keep its
// sentinel.
struct MatchCase {
  const char* name;
  Compare how;
  const char* destination;
  const char* source;
  QUZO_RESULT expected;
  u8 match;  // when QUZO_OK
};

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, Matrix) {
  const auto& c = GetParam();
  ZODHandle destination, source;
  Type(destination, c.destination);
  Type(source, c.source);
  // The sentinel 7 shows whether a failing comparison wrote the flag. It must not.
  u8 match = 7;
  // The protected comparison refuses an empty side with ZOD_E_NO_VALUE. The plain comparison
  // treats empty as a value, so two empties match.
  const QUZO_RESULT result = c.how == Compare::kProtected
                                 ? destination.CheckInputValueMatch(&source, &match)
                                 : destination.TMP_CheckInputValueMatch(&source, &match);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(match, c.expected == QUZO_OK ? c.match : 7);
  // Equal values are stored as different ciphertexts: each handle has its own
  // key.
  if (c.match == 1 && *c.destination != '\0') {
    EXPECT_NE(ToHex(ToBytes(destination.GetProtectedValue())), ToHex(ToBytes(source.GetProtectedValue())));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTest,
    ::testing::Values(MatchCase{"SameBytes", Compare::kProtected, "abc", "abc", QUZO_OK, 1},
                      MatchCase{"SameBytesUtf8", Compare::kProtected, "p\xC3\xA9", "p\xC3\xA9", QUZO_OK, 1},
                      MatchCase{"SourceOneByteLonger", Compare::kProtected, "abc", "abcd", QUZO_OK, 0},
                      MatchCase{"DestinationOneByteLonger", Compare::kProtected, "abcd", "abc", QUZO_OK, 0},
                      MatchCase{"SameLengthOtherByte", Compare::kProtected, "abc", "abd", QUZO_OK, 0},
                      // 16 bytes against 17: same first block, longer ciphertext.
                      MatchCase{"BlockBoundary", Compare::kProtected, "0123456789abcdef", "0123456789abcdefg",
                                QUZO_OK, 0},
                      MatchCase{"EmptyDestination", Compare::kProtected, "", "abc", ZOD_E_NO_VALUE, 0},
                      MatchCase{"EmptySource", Compare::kProtected, "abc", "", ZOD_E_NO_VALUE, 0},
                      MatchCase{"PlainSameBytes", Compare::kPlain, "abc", "abc", QUZO_OK, 1},
                      MatchCase{"PlainOneByteLonger", Compare::kPlain, "abc", "abcd", QUZO_OK, 0},
                      MatchCase{"PlainSameLengthOtherByte", Compare::kPlain, "abc", "abd", QUZO_OK, 0},
                      MatchCase{"PlainEmptySource", Compare::kPlain, "abc", "", QUZO_OK, 0},
                      MatchCase{"PlainBothEmpty", Compare::kPlain, "", "", QUZO_OK, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The source protects its plain under the destination's key. The result equals the destination's
// stored ciphertext byte for byte, so a match can be decided by comparing ciphertexts under one
// key.
TEST(ZODHandleMatchTest, SourceProtectsUnderTheDestinationsKey) {
  ZODHandle destination, source;
  Type(destination, "same");
  Type(source, "same");
  u8* cipher = nullptr;
  int cipher_len = 0;
  const auto key = ZODHandleTestPeer::SessionKey(destination);
  ASSERT_EQ(
      source.GetTempEncryptValueWithRandomKey(key.data(), static_cast<int>(key.size()), &cipher, &cipher_len),
      QUZO_OK);
  const std::unique_ptr<u8[]> owned(cipher);
  EXPECT_EQ(ToHex(cipher, static_cast<size_t>(cipher_len)), ToHex(ToBytes(destination.GetProtectedValue())));
  EXPECT_EQ(ToHex(cipher, static_cast<size_t>(cipher_len)),
            ToHex(PackageProtect(key, ToBytes(std::string("same"))).value_or(Bytes{})));
  // Both directions match.
  u8 match = 0;
  // The comparison gives the same answer whichever handle is the destination.
  ASSERT_EQ(destination.CheckInputValueMatch(&source, &match), QUZO_OK);
  EXPECT_EQ(match, 1);
  match = 0;
  ASSERT_EQ(source.CheckInputValueMatch(&destination, &match), QUZO_OK);
  EXPECT_EQ(match, 1);
}

// ---------------------------------------------------------------------------
// A failing random generator

int FailingGenerator(unsigned char*, int) { return 0; }

// Reports success but fills only zero bytes. The OnlyZeroBytes case shows the handle refuses this
// output as it refuses a failure.
int ZeroGenerator(unsigned char* buf, int num) {
  std::memset(buf, 0, static_cast<size_t>(num));
  return 1;
}

// Works once (the session key), then fails (the client random).
int g_calls_left = 0;
// Post-decrement: starting at 1, the first call sees 1, fills 0x5a and succeeds. The second call
// sees 0 and fails, so the first secret is made and the second is not.
int FailsAfterOneCall(unsigned char* buf, int num) {
  if (g_calls_left-- <= 0) return 0;
  std::memset(buf, 0x5a, static_cast<size_t>(num));
  return 1;
}

using GeneratorSeam = zodkit::test::ScopedRandomBytesFunction;

struct FailingGeneratorCase {
  const char* name;
  zodkit::test::RandomBytesFunction generator;
  int calls_before_failure;
};

class FailingGeneratorTest : public ::testing::TestWithParam<FailingGeneratorCase> {};

TEST_P(FailingGeneratorTest, HandleIsNotUsable) {
  // The counter is global and shared by all cases, so each case resets it before constructing.
  g_calls_left = GetParam().calls_before_failure;
  std::unique_ptr<ZODHandle> h;
  {
    // The seam covers only the construction. Once the block ends the real generator is back, so
    // the usable handle below gets working randomness.
    const GeneratorSeam seam(GetParam().generator);
    h = std::make_unique<ZODHandle>();
  }
  EXPECT_FALSE(h->IsUsable());
  EXPECT_NE(h->GetConstructionResult(), QUZO_OK);
  // Neither secret is kept: no all-zero or half-made key to work on.
  EXPECT_TRUE(ZODHandleTestPeer::SessionKey(*h).empty());
  EXPECT_TRUE(h->GetProtectedClientRandom().empty());
  // Operations that need the protection fail.
  const u8 byte = 'a';
  // Typing into the unusable handle fails on encryption and leaves the count at zero.
  EXPECT_EQ(h->InsertCharacter(&byte, 1), QUZO_E_ENCRYPT_FAILED);
  EXPECT_EQ(h->GetInputCharactersLength(), 0);
  EXPECT_EQ(h->SetHexServerRandom("00112233445566778899aabbccddeeff"), QUZO_E_FAIL);
  ZODHandle::KeyMaterial material;
  EXPECT_EQ(h->GetTempRandomdData(material), QUZO_E_FAIL);
  // A usable handle with a value cannot be matched against it.
  ZODHandle usable;
  Type(usable, "abc");
  u8 match = 7;
  // The unusable handle holds no value, so the comparison stops with ZOD_E_NO_VALUE before writing
  // the flag.
  EXPECT_EQ(usable.CheckInputValueMatch(h.get(), &match), ZOD_E_NO_VALUE);
  EXPECT_EQ(match, 7);
}

// Three ways to break construction: an outright failure, success with only zero bytes, and failure
// on the second call after one success.
INSTANTIATE_TEST_SUITE_P(Generators, FailingGeneratorTest,
                         ::testing::Values(FailingGeneratorCase{"Fails", &FailingGenerator, 0},
                                           FailingGeneratorCase{"OnlyZeroBytes", &ZeroGenerator, 0},
                                           FailingGeneratorCase{"FailsForTheClientRandom", &FailsAfterOneCall,
                                                                1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
