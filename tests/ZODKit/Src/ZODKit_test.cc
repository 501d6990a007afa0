// The flat interface: the registry, the kernel's lifetime and the handle
// checks every function makes first.
#include "ZODKit/Src/ZODKit.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ZODKit/Src/GlobalData.h"
#include "ZODKit/Src/ZODHandle.h"
#include "ZODKit/Src/ZODHandleRegistry.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/ZODKit/Src/package_protection.h"
#include "tests/ZODKit/Src/random_seam.h"
#include "tests/ZODKit/Src/zod_handle_test_peer.h"

namespace {

class FlatInterfaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (void* handle : handles_) UninitializeZODHadle(handle);
    EXPECT_EQ(GetZODHandleCounter(), 0u);
    EXPECT_EQ(g_InitState, 0u);
  }
  void* NewHandle() {
    void* handle = nullptr;
    EXPECT_EQ(InitializeZODHandle(&handle), QUZO_OK);
    EXPECT_NE(handle, nullptr);
    handles_.push_back(handle);
    return handle;
  }
  void Release(void* handle) {
    EXPECT_EQ(UninitializeZODHadle(handle), QUZO_OK);
    std::erase(handles_, handle);
  }
  std::vector<void*> handles_;
};

// Our provider answers SM3 by name: a sign that the kernel runs.
bool KernelAlgorithmsAvailable() {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  const bool ours =
      md != nullptr && std::strcmp(OSSL_PROVIDER_get0_name(EVP_MD_get0_provider(md)), "smx") == 0;
  EVP_MD_free(md);
  return ours && OSSL_PROVIDER_available(nullptr, "legacy") == 1;
}

TEST_F(FlatInterfaceTest, KernelRunsWhileAHandleLives) {
  ASSERT_EQ(g_InitState, 0u);
  void* first = NewHandle();
  EXPECT_EQ(g_InitState, 2u);
  void* second = NewHandle();
  EXPECT_EQ(GetZODHandleCounter(), 2u);
  Release(first);
  EXPECT_EQ(g_InitState, 2u);  // one handle still lives
  Release(second);
  EXPECT_EQ(g_InitState, 0u);
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);

  // A new handle starts the kernel again, and the core works.
  void* third = NewHandle();
  EXPECT_EQ(g_InitState, 2u);
  EXPECT_TRUE(KernelAlgorithmsAvailable());
  const unsigned char bytes[] = {'p', 'w'};
  EXPECT_EQ(InsertCharacter(third, bytes, 2), QUZO_OK);
  int length = -1;
  EXPECT_EQ(GetInputCharacterLength(third, &length), QUZO_OK);
  EXPECT_EQ(length, 2);
}

TEST_F(FlatInterfaceTest, ReleasingTwiceAndNullOut) {
  void* handle = nullptr;
  ASSERT_EQ(InitializeZODHandle(&handle), QUZO_OK);
  EXPECT_EQ(UninitializeZODHadle(handle), QUZO_OK);
  EXPECT_EQ(UninitializeZODHadle(handle), ZOD_E_INVALID_HANDLE);
  EXPECT_EQ(UninitializeZODHadle(nullptr), ZOD_E_INVALID_HANDLE);
  EXPECT_EQ(InitializeZODHandle(nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetZODHandleCounter(), 0u);
}

int FailingRandom(unsigned char*, int) { return 0; }

TEST_F(FlatInterfaceTest, FailedRandomSourceRegistersNothing) {
  const zodkit::test::RandomBytesFunction previous = zodkit::test::SetRandomBytesFunction(FailingRandom);
  void* handle = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(InitializeZODHandle(&handle), QUZO_E_FAIL);
  zodkit::test::SetRandomBytesFunction(previous);
  EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(GetZODHandleCounter(), 0u);
  EXPECT_EQ(g_InitState, 0u);
}

// Every handle function refuses a NULL, a released and a made-up handle
// before it looks at anything else.
TEST_F(FlatInterfaceTest, EveryFunctionChecksTheHandleFirst) {
  void* live = NewHandle();
  void* released = nullptr;
  ASSERT_EQ(InitializeZODHandle(&released), QUZO_OK);
  ASSERT_EQ(UninitializeZODHadle(released), QUZO_OK);
  int stack_object = 0;
  const unsigned char byte = 'a';
  const std::vector<std::pair<const char*, std::function<QUZO_RESULT(void*)>>> calls = {
      {"SetServerRandom", [](void* h) { return SetServerRandom(h, "AAAAAAAAAAAAAAAAAAAAAA=="); }},
      {"SetHexServerRandom",
       [](void* h) { return SetHexServerRandom(h, "00112233445566778899aabbccddeeff"); }},
      {"SetMatchReg", [](void* h) { return SetMatchReg(h, "[a-z]*"); }},
      {"InsertCharacter", [&](void* h) { return InsertCharacter(h, &byte, 1); }},
      {"DeleteCharacter", [](void* h) { return DeleteCharacter(h); }},
      {"ClearAllCharacters", [](void* h) { return ClearAllCharacters(h); }},
      {"GetInputCharacterLength",
       [](void* h) {
         int n = 0;
         return GetInputCharacterLength(h, &n);
       }},
      {"CheckInputValueMatch(src)",
       [&](void* h) {
         unsigned char flag = 7;
         const QUZO_RESULT r = CheckInputValueMatch(h, live, &flag);
         EXPECT_EQ(flag, 7);
         return r;
       }},
      {"CheckInputValueMatch(dst)",
       [&](void* h) {
         unsigned char flag = 7;
         const QUZO_RESULT r = CheckInputValueMatch(live, h, &flag);
         EXPECT_EQ(flag, 7);
         return r;
       }},
      {"TMP_CheckInputValueMatch",
       [&](void* h) {
         unsigned char flag = 7;
         return TMP_CheckInputValueMatch(live, h, &flag);
       }},
      {"CheckCharactersMatchReg",
       [](void* h) {
         bool match = false;
         return CheckCharactersMatchReg(h, "[a-z]*", &match);
       }},
      {"CheckCharactersMatchSelfReg",
       [](void* h) {
         bool match = false;
         return CheckCharactersMatchSelfReg(h, &match);
       }},
      {"GetCipherAttributes",
       [](void* h) {
         int attributes[8] = {};
         return GetCipherAttributes(h, attributes, 8);
       }},
      {"GetEncryptedValue",
       [](void* h) {
         char* out = nullptr;
         return GetEncryptedValue(h, 1, 1, &out);
       }},
      {"GetEncryptedValueWithPinPublicKey",
       [](void* h) {
         char* out = nullptr;
         return GetEncryptedValueWithPinPublicKey(h, 1, "00", &out);
       }},
      {"GetEncryptedClientRandom",
       [](void* h) {
         char* out = nullptr;
         return GetEncryptedClientRandom(h, 1, "AA==", 0, &out);
       }},
      {"GetEncryptedClientRandomC1C2C3",
       [](void* h) {
         char* out = nullptr;
         return GetEncryptedClientRandomC1C2C3(h, 1, "AA==", 0, &out);
       }},
      {"GetBase64InputHashValue",
       [](void* h) {
         char* out = nullptr;
         const unsigned char data[] = {1};
         return GetBase64InputHashValue(h, data, 1, &out);
       }},
  };
  for (const auto& [name, call] : calls) {
    for (void* bad : {static_cast<void*>(nullptr), released, static_cast<void*>(&stack_object)}) {
      EXPECT_EQ(call(bad), ZOD_E_INVALID_HANDLE) << name << " " << bad;
    }
  }
  // The verdict function answers the same code as a signed 64-bit number.
  for (void* bad : {static_cast<void*>(nullptr), released}) {
    int64_t r[3] = {9, 9, 9};
    EXPECT_EQ(getPasswordVerifyResult(bad, "[a-z]+", r, 3), -536805375);
    EXPECT_EQ(r[0], 9);
  }
  // The live handle is untouched by all of that.
  int length = -1;
  EXPECT_EQ(GetInputCharacterLength(live, &length), QUZO_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(GetInputCharacterLength(live, nullptr), QUZO_E_INVALIDARG);
}

// A released handle stays dead even when a new handle is made in its place,
// and values near a live handle are no handles: the registry hands out
// values that are never reused in the process.
TEST_F(FlatInterfaceTest, ReleasedAndForgedHandlesStayInvalid) {
  void* keeper = NewHandle();  // keeps the kernel running through the loop
  const unsigned char byte = 'x';
  std::set<void*> released;
  for (int round = 0; round < 200; ++round) {
    void* stale = nullptr;
    ASSERT_EQ(InitializeZODHandle(&stale), QUZO_OK);
    ASSERT_EQ(UninitializeZODHadle(stale), QUZO_OK);
    ASSERT_TRUE(released.insert(stale).second) << "value handed out twice: " << stale;
    void* fresh = NewHandle();
    EXPECT_EQ(released.count(fresh), 0u) << "a released value came back: " << fresh;
    EXPECT_EQ(InsertCharacter(stale, &byte, 1), ZOD_E_INVALID_HANDLE) << round;
    EXPECT_EQ(UninitializeZODHadle(stale), ZOD_E_INVALID_HANDLE) << round;
    int length = -1;
    ASSERT_EQ(GetInputCharacterLength(fresh, &length), QUZO_OK);
    EXPECT_EQ(length, 0) << "the stale handle typed into the new field";
    const auto value = reinterpret_cast<uintptr_t>(fresh);
    for (uintptr_t forged : {value + 1, value - 1, value ^ 0x10, value ^ (uintptr_t{1} << 40), ~value}) {
      EXPECT_EQ(InsertCharacter(reinterpret_cast<void*>(forged), &byte, 1), ZOD_E_INVALID_HANDLE) << forged;
    }
    Release(fresh);
  }
  EXPECT_EQ(GetZODHandleCounter(), 1u);
  Release(keeper);
}

// Typing through the flat interface: the stored ciphertext decrypts, with
// the package's own SM3 and SM4, to exactly the bytes typed.
TEST_F(FlatInterfaceTest, TypingScenarioKeepsTheValueProtected) {
  void* field = NewHandle();
  void* other = NewHandle();
  const std::string typed = "Pa55w\xc3\xb6rd";  // the o-umlaut is two bytes
  for (char c : std::string("Pa55w")) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_EQ(InsertCharacter(field, &byte, 1), QUZO_OK);
  }
  const unsigned char umlaut[] = {0xc3, 0xb6};
  ASSERT_EQ(InsertCharacter(field, umlaut, 2), QUZO_OK);
  for (char c : std::string("rdX")) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_EQ(InsertCharacter(field, &byte, 1), QUZO_OK);
  }
  ASSERT_EQ(DeleteCharacter(field), QUZO_OK);
  int length = 0;
  ASSERT_EQ(GetInputCharacterLength(field, &length), QUZO_OK);
  EXPECT_EQ(length, static_cast<int>(typed.size()));

  const auto plain = [&] {
    const zodkit::ZODHandleLease handle = zodkit::FindZODHandle(field);  // held only in here
    return zodkit::test::PackageUnprotect(ZODHandleTestPeer::SessionKey(*handle),
                                          handle->GetProtectedValue());
  }();
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), typed);

  // The same bytes typed into another field match; one byte less does not.
  ASSERT_EQ(InsertCharacter(other, reinterpret_cast<const unsigned char*>(typed.data()),
                            static_cast<int>(typed.size())),
            QUZO_OK);
  unsigned char match = 0;
  ASSERT_EQ(CheckInputValueMatch(field, other, &match), QUZO_OK);
  EXPECT_EQ(match, 1);
  ASSERT_EQ(DeleteCharacter(other), QUZO_OK);
  ASSERT_EQ(CheckInputValueMatch(field, other, &match), QUZO_OK);
  EXPECT_EQ(match, 0);
  ASSERT_EQ(ClearAllCharacters(other), QUZO_OK);
  EXPECT_EQ(CheckInputValueMatch(field, other, &match), ZOD_E_NO_VALUE);

  // The checks see the value without handing it out.
  int64_t verdict[3] = {};
  EXPECT_EQ(getPasswordVerifyResult(field, "[A-Za-z0-9\\xc3\\xb6]+", verdict, 3), 0);
  EXPECT_EQ(verdict[0], static_cast<int64_t>(typed.size()));
  EXPECT_EQ(getPasswordVerifyResult(field, "(", verdict, 3), static_cast<int32_t>(ZOD_E_REGEX_FAILED));
  int attributes[8] = {};
  ASSERT_EQ(GetCipherAttributes(field, attributes, 8), QUZO_OK);
  EXPECT_EQ(attributes[0], 1);  // an upper-case letter
  EXPECT_EQ(attributes[2], 1);  // a digit
  bool matches = false;
  ASSERT_EQ(SetMatchReg(field, "P.*"), QUZO_OK);
  ASSERT_EQ(CheckCharactersMatchSelfReg(field, &matches), QUZO_OK);
  EXPECT_TRUE(matches);
  ASSERT_EQ(CheckCharactersMatchReg(field, "[0-9]+", &matches), QUZO_OK);
  EXPECT_FALSE(matches);
}

// The page's road: type into a field, seed it with a server random, ask for
// the encrypted value. The bank's side, played here by the package's own SM4,
// gets the typed text back with the key and IV cut from the two randoms.
TEST_F(FlatInterfaceTest, TypedValueReachesTheServerEncrypted) {
  void* field = NewHandle();
  const std::string typed = "s3cret!";
  ASSERT_EQ(InsertCharacter(field, reinterpret_cast<const unsigned char*>(typed.data()),
                            static_cast<int>(typed.size())),
            QUZO_OK);
  const zodkit::test::Bytes server_random = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  ASSERT_EQ(SetHexServerRandom(field, "00112233445566778899aabbccddeeff"), QUZO_OK);
  char* encrypted = nullptr;
  ASSERT_EQ(GetEncryptedValue(field, 1, 1, &encrypted), QUZO_OK);
  const std::string text(encrypted);
  delete[] encrypted;

  const auto client_random = [&] {
    const zodkit::ZODHandleLease handle = zodkit::FindZODHandle(field);  // held only in here
    return zodkit::test::PackageUnprotect(ZODHandleTestPeer::SessionKey(*handle),
                                          handle->GetProtectedClientRandom());
  }();
  ASSERT_TRUE(client_random.has_value());
  ASSERT_EQ(client_random->size(), 16u);
  zodkit::test::Bytes key(server_random.begin(), server_random.begin() + 8);
  key.insert(key.end(), client_random->begin(), client_random->begin() + 8);
  zodkit::test::Bytes iv(server_random.begin() + 8, server_random.end());
  iv.insert(iv.end(), client_random->begin() + 8, client_random->end());

  zodkit::test::Bytes cipher(text.size());
  const int decoded = EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  ASSERT_EQ(decoded, 18);  // 16 bytes of ciphertext; EVP_DecodeBlock counts the two padding bytes
  cipher.resize(16);
  const auto plain = zodkit::test::PackageSm4Cbc(false, key, iv, cipher);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), typed);
}

}  // namespace
