// The core's random source, its PIN-derived SM4 form over PIN bytes, and its
// step lines.
#include "ZODKit/Src/GlobalData.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/ZODHandle.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "tests/ZODKit/Src/package_protection.h"
#include "tests/ZODKit/Src/random_seam.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using smx::test::ToHex;
using zodkit::test::Bytes;

using GeneratorSeam = zodkit::test::ScopedRandomBytesFunction;

// A scripted generator: hands out the bytes of g_script in order, whatever
// the size asked for, and fails once they run out.
std::vector<uint8_t> g_script;
size_t g_script_pos = 0;

int ScriptedGenerator(unsigned char* buf, int num) {
  const auto n = static_cast<size_t>(num);
  if (g_script.size() - g_script_pos < n) return 0;
  std::memcpy(buf, g_script.data() + g_script_pos, n);
  g_script_pos += n;
  return 1;
}

void SetScript(std::vector<uint8_t> script) {
  g_script = std::move(script);
  g_script_pos = 0;
}

// ---------------------------------------------------------------------------
// GenRandomData

TEST(GenRandomDataTest, RefusesBadArguments) {
  u8 buf[4] = {};
  EXPECT_EQ(GenRandomData(nullptr, 4, false), QUZO_E_INVALIDARG);
  EXPECT_EQ(GenRandomData(buf, 0, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(GenRandomData(buf, -4, false), QUZO_E_INVALIDARG);
}

TEST(GenRandomDataTest, NoZeroModeNeverGivesZero) {
  std::vector<u8> buf(1 << 16);
  ASSERT_EQ(GenRandomData(buf.data(), static_cast<int>(buf.size()), true), QUZO_OK);
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 0);
  // Without it, zero bytes turn up at their usual rate (about 256 of 65,536).
  ASSERT_EQ(GenRandomData(buf.data(), static_cast<int>(buf.size()), false), QUZO_OK);
  EXPECT_GT(std::count(buf.begin(), buf.end(), 0), 100);
}

TEST(GenRandomDataTest, ZeroBytesAreReplacedByTheGeneratorsNextNonZeroBytes) {
  // The fill, then what the generator gives next: zeros are skipped.
  SetScript({0x11, 0x00, 0x22, 0x00, /* next */ 0x00, 0x33, 0x00, 0x00, 0x44, 0x55});
  g_script.resize(g_script.size() + 256, 0x66);
  const GeneratorSeam seam(&ScriptedGenerator);
  u8 buf[4];
  ASSERT_EQ(GenRandomData(buf, 4, true), QUZO_OK);
  EXPECT_EQ(ToHex(buf, 4), "11332244");
}

TEST(GenRandomDataTest, FailingGeneratorWipesTheBuffer) {
  SetScript({});
  const GeneratorSeam seam(&ScriptedGenerator);
  u8 buf[8];
  std::memset(buf, 0xaa, sizeof(buf));
  EXPECT_EQ(GenRandomData(buf, 8, false), QUZO_E_INVALIDARG);
  EXPECT_EQ(ToHex(buf, 8), "0000000000000000");
}

TEST(GenRandomDataTest, GeneratorFailingWhileReplacingZerosFails) {
  // The fill has a zero byte; the generator then has nothing more to give.
  SetScript({0x01, 0x00, 0x03, 0x04});
  const GeneratorSeam seam(&ScriptedGenerator);
  u8 buf[4];
  EXPECT_EQ(GenRandomData(buf, 4, true), QUZO_E_FAIL);
  EXPECT_EQ(ToHex(buf, 4), "00000000");
}

TEST(GenRandomDataTest, GeneratorGivingOnlyZerosFails) {
  SetScript(std::vector<uint8_t>(1 << 16, 0));
  const GeneratorSeam seam(&ScriptedGenerator);
  u8 buf[32];
  EXPECT_EQ(GenRandomData(buf, 32, true), QUZO_E_FAIL);
  // Without the no-zero rule zero bytes are fine.
  EXPECT_EQ(GenRandomData(buf, 32, false), QUZO_OK);
}

// ---------------------------------------------------------------------------
// PIN-derived form over bytes

TEST(SM4ByPinBytesTest, EqualsTheKernelsZeroTerminatedFormAndThePackage) {
  for (const std::string pin : {"123456", "", "a longer pass phrase, 36 characters"}) {
    SCOPED_TRACE(pin);
    const Bytes plain = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'};
    u8* kernel = nullptr;
    int kernel_len = 0;
    ASSERT_EQ(
        SM4EncryptByPin(plain.data(), static_cast<int>(plain.size()), pin.c_str(), &kernel, &kernel_len),
        QUZO_OK);
    const std::unique_ptr<u8[]> kernel_owned(kernel);
    u8* core = nullptr;
    int core_len = 0;
    ASSERT_EQ(SM4EncryptByPin_CBC(plain.data(), static_cast<int>(plain.size()),
                                  reinterpret_cast<const u8*>(pin.data()), static_cast<int>(pin.size()),
                                  &core, &core_len),
              QUZO_OK);
    const std::unique_ptr<u8[]> core_owned(core);
    EXPECT_EQ(ToHex(core, static_cast<size_t>(core_len)), ToHex(kernel, static_cast<size_t>(kernel_len)));
    const Bytes pin_bytes(pin.begin(), pin.end());
    EXPECT_EQ(ToHex(core, static_cast<size_t>(core_len)),
              ToHex(zodkit::test::PackageByPin(true, pin_bytes, plain).value_or(Bytes{})));

    u8* back = nullptr;
    int back_len = 0;
    ASSERT_EQ(SM4DecryptByPin_CBC(core, core_len, pin_bytes.data(), static_cast<int>(pin_bytes.size()), &back,
                                  &back_len),
              QUZO_OK);
    EXPECT_EQ(ToHex(back, static_cast<size_t>(back_len)), ToHex(plain));
    OPENSSL_cleanse(back, static_cast<size_t>(back_len));
    delete[] back;
  }
}

TEST(SM4ByPinBytesTest, PinBytesMayHoldZeroAndAreNotCutThere) {
  // The core passes key material, which is not text.
  const u8 pin_a[] = {1, 0, 2};
  const u8 pin_b[] = {1, 0, 3};
  const u8 plain[] = {'x'};
  u8* a = nullptr;
  u8* b = nullptr;
  int a_len = 0, b_len = 0;
  ASSERT_EQ(SM4EncryptByPin_CBC(plain, 1, pin_a, 3, &a, &a_len), QUZO_OK);
  ASSERT_EQ(SM4EncryptByPin_CBC(plain, 1, pin_b, 3, &b, &b_len), QUZO_OK);
  EXPECT_NE(ToHex(a, 16), ToHex(b, 16));
  delete[] a;
  delete[] b;
}

TEST(SM4ByPinBytesTest, RefusesAndPassesCodesUp) {
  const u8 data[16] = {1};
  const u8 pin[4] = {1, 2, 3, 4};
  u8* out = reinterpret_cast<u8*>(1);
  int len = -7;
  EXPECT_EQ(SM4EncryptByPin_CBC(data, 16, nullptr, 4, &out, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM4EncryptByPin_CBC(data, 16, pin, -1, &out, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM4DecryptByPin_CBC(data, 16, nullptr, 1, &out, &len), QUZO_E_INVALIDARG);
  // The kernel's own codes, unchanged.
  EXPECT_EQ(SM4EncryptByPin_CBC(nullptr, 16, pin, 4, &out, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM4DecryptByPin_CBC(data, 15, pin, 4, &out, &len), QUZO_E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<u8*>(1));
  EXPECT_EQ(len, -7);
}

// The C++ forms give exactly the package's ciphertext and the plaintext back,
// at lengths around the block boundary, with no buffer size to guess; a
// failure leaves the output as it was.
TEST(SM4ByPinBytesTest, SpanFormsGiveExactlyThePackagesBytes) {
  const Bytes pin = {1, 0, 2, 3, 4};
  for (const size_t len : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{40}}) {
    SCOPED_TRACE(len);
    const Bytes plain(len, static_cast<uint8_t>('a' + len));
    smx::SecretBuffer cipher;
    ASSERT_EQ(zodkit::Sm4EncryptByPin(plain, pin, &cipher), QUZO_OK);
    EXPECT_EQ(ToHex(cipher.data(), cipher.size()),
              ToHex(zodkit::test::PackageByPin(true, pin, plain).value_or(Bytes{})));
    smx::SecretBuffer back;
    ASSERT_EQ(zodkit::Sm4DecryptByPin(cipher.span(), pin, &back), QUZO_OK);
    EXPECT_TRUE(back.Equals(plain));
  }
  const uint8_t kept[] = {0xAA, 0xBB};
  smx::SecretBuffer out{std::span<const uint8_t>(kept)};
  EXPECT_EQ(zodkit::Sm4EncryptByPin({}, pin, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(zodkit::Sm4DecryptByPin(Bytes(15, 1), pin, &out), QUZO_E_FAIL);
  EXPECT_TRUE(out.Equals(kept));
}

// ---------------------------------------------------------------------------
// Step lines

TEST(CoreTraceTest, LineForms) {
  EXPECT_STREQ(zodkit::ComposeStepOkLine("SetServerRandom", "Check server random size is 16").data(),
               "SetServerRandom - Check server random size is 16 success");
  EXPECT_STREQ(zodkit::ComposeStepFailedLine("SetServerRandom", "Check server random size is 16",
                                             ZOD_E_SERVER_RANDOM_SIZE)
                   .data(),
               "SetServerRandom - Check server random size is 16 failed(0xe0010007)");
  // The rest of the buffer is zero, as if it had been zeroed first.
  const auto short_line = zodkit::ComposeStepOkLine("F", "s");
  for (size_t i = std::strlen(short_line.data()); i < short_line.size(); ++i)
    EXPECT_EQ(short_line[i], 0) << i;
  // A long step is cut to the buffer, in both forms.
  const std::string long_step(1000, 's');
  const auto line = zodkit::ComposeStepOkLine("F", long_step.c_str());
  EXPECT_EQ(std::strlen(line.data()), zodkit::kStepLineSize - 1);
  EXPECT_EQ(std::string(line.data(), 8), "F - ssss");
  const auto failed = zodkit::ComposeStepFailedLine(long_step.c_str(), "s", QUZO_E_FAIL);
  EXPECT_EQ(std::strlen(failed.data()), zodkit::kStepLineSize - 1);
}

// While logging is off no step line of the core or the kernel reaches TRACE,
// which would drop it; the operations work as with logging on.
TEST(CoreTraceTest, WhileLoggingIsOffNoLineReachesTheFacade) {
  ZODHandle h;
  smkernel::test::ClearTraceRecords();
  {
    const smkernel::test::ScopedLoggingOff off;
    EXPECT_EQ(h.InsertCharacter(nullptr, 1), QUZO_E_INVALIDARG);
    const u8 bytes[] = {'a', 'b'};
    EXPECT_EQ(h.InsertCharacter(&bytes[0], 1), QUZO_OK);
    EXPECT_EQ(h.InsertCharacter(&bytes[1], 1), QUZO_OK);
    smx::SecretBuffer value;
    ASSERT_EQ(h.GetSrcValue(value), QUZO_OK);
    EXPECT_TRUE(value.Equals(bytes));
    EXPECT_TRUE(smkernel::test::TraceRecords().empty());
  }
  const u8 byte = 'c';
  EXPECT_EQ(h.InsertCharacter(&byte, 1), QUZO_OK);
  EXPECT_TRUE(smkernel::test::HasTraceLine("InsertCharacter - EncryptSrcValue success"));
  EXPECT_TRUE(smkernel::test::HasStepLine("SM4_Encrypt_CBC", "EVP_EncryptFinal_ex"));
}

TEST(CoreTraceTest, StepsAreTracedAsTextAtTheirLevels) {
  ZODHandle h;
  smkernel::test::ClearTraceRecords();
  EXPECT_EQ(h.InsertCharacter(nullptr, 1), QUZO_E_INVALIDARG);
  const u8 byte = '%';
  EXPECT_EQ(h.InsertCharacter(&byte, 1), QUZO_OK);

  const auto& records = smkernel::test::TraceRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().level, 1);
  EXPECT_EQ(records.front().format, "%s");
  EXPECT_EQ(records.front().text,
            "InsertCharacter - Check pbyInsertedContent and nInsertedContentSize failed(0x80070057)");
  const bool encrypted_ok = std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.level == 3 && r.format == "%s" && r.text == "InsertCharacter - EncryptSrcValue success";
  });
  EXPECT_TRUE(encrypted_ok);
}

}  // namespace
