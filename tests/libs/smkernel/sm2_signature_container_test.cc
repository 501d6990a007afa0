// Raw SM2 signatures with the key of a container file opened by PIN: the
// package's SM2 (default provider, identity set explicitly) verifies them;
// the certificate's key usage is checked before the PIN; the container file
// is read whole from its start, and every fault of it has its own code.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/SM2Signature.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/sm2_signature_test_util.h"

namespace smkernel::test {
namespace {

constexpr char kPin[] = "pin-1234";
constexpr char kWrongPin[] = "pin-1235";

// Either container signer on `msg`; the signature, if any, as bytes.
QUZO_RESULT SignByContainer(bool file, const Bytes& msg, FILE* container, const char* pin, bool with_z,
                            Bytes* rs) {
  u8* out = nullptr;
  int out_len = 0;
  QUZO_RESULT result;
  if (file) {
    const FilePtr source = TempFileWith(msg, static_cast<long>(msg.size()));
    result = SignFile_Raw_BySM2PFX(source.get(), container, pin, &out, &out_len, with_z);
  } else {
    result = SignData_Raw_BySM2PFX(msg.data(), static_cast<int>(msg.size()), container, pin, &out, &out_len,
                                   with_z);
  }
  const std::unique_ptr<u8[]> owner(out);
  *rs = out == nullptr ? Bytes() : Bytes(out, out + out_len);
  return result;
}

struct ContainerCase {
  const char* name;
  bool file;
  bool with_z;
  size_t msg_len;
  bool pem_cert;  // the container holds the certificate as PEM text
};

const ContainerCase kContainerCases[] = {
    {"DataZ", false, true, 1000, false},     {"DataNoZ", false, false, 1000, false},
    {"DataEmptyZ", false, true, 0, false},   {"FileZ", true, true, 20000, false},
    {"FileNoZ", true, false, 5, false},      {"FileEmptyNoZ", true, false, 0, false},
    {"DataPemCertZ", false, true, 33, true}, {"FilePemCertNoZ", true, false, 33, true},
};

class ContainerSignatureTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerSignatureTest, ThePackageVerifies) {
  const ContainerCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(c.msg_len, 61);
  // The container stream is read from its start wherever it stands.
  const FilePtr container = ContainerFile(c.pem_cert ? key.cert_pem : key.cert_der, key.d, kPin, 7);
  Bytes rs;
  ASSERT_EQ(SignByContainer(c.file, msg, container.get(), kPin, c.with_z, &rs), QUZO_OK);
  ASSERT_EQ(rs.size(), 64u);
  EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, rs, c.with_z));
  EXPECT_FALSE(PackageVerifyRs(key.pkey.get(), msg, rs, !c.with_z));
}

TEST_P(ContainerSignatureTest, AWrongPinIsRefused) {
  const ContainerCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const FilePtr container = ContainerFile(c.pem_cert ? key.cert_pem : key.cert_der, key.d, kPin);
  Bytes rs;
  EXPECT_EQ(SignByContainer(c.file, SeededBytes(c.msg_len, 1), container.get(), kWrongPin, c.with_z, &rs),
            QUZO_E_PIN_DECRYPT_FAILED);
  EXPECT_TRUE(rs.empty());
}

// An encryption-only certificate is refused whatever the PIN: the key usage
// is checked before the PIN is tried.
TEST_P(ContainerSignatureTest, AnEncryptionCertificateIsRefusedWhateverThePin) {
  const ContainerCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_enc");
  for (const char* pin : {kPin, kWrongPin}) {
    const FilePtr container = ContainerFile(c.pem_cert ? key.cert_pem : key.cert_der, key.d, kPin);
    Bytes rs;
    EXPECT_EQ(SignByContainer(c.file, SeededBytes(c.msg_len, 2), container.get(), pin, c.with_z, &rs),
              QUZO_E_KEY_USAGE)
        << pin;
    EXPECT_TRUE(rs.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ContainerSignatureTest, ::testing::ValuesIn(kContainerCases),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) { return info.param.name; });

// What the container file holds, and the code each signer gives for it.
struct BadFileCase {
  const char* name;
  std::string text;
  QUZO_RESULT expected;
};

TEST(ContainerSignature, AFileThatIsNoContainerIsRefused) {
  const BadFileCase cases[] = {
      {"Empty", "", QUZO_E_BASE64_DECODE_FAILED},
      {"NotBase64OfAContainer", PackageBase64(SeededBytes(300, 3)), QUZO_E_BAD_SM2PFX},
      {"ACertificateAlone", PackageBase64(SharedPkiSm2Key("sm2_ee_sign").cert_der), QUZO_E_BAD_SM2PFX},
  };
  for (const BadFileCase& c : cases) {
    for (const bool file : {false, true}) {
      const FilePtr container = TempFileWith(Bytes(c.text.begin(), c.text.end()));
      Bytes rs;
      EXPECT_EQ(SignByContainer(file, SeededBytes(10, 4), container.get(), kPin, true, &rs), c.expected)
          << c.name << ", file " << file;
      EXPECT_TRUE(rs.empty());
    }
  }
}

// A container file that delivers fewer bytes than it measured: the file
// signer refuses the short read, the data signer goes on with the cut text,
// which no longer decodes as a container.
TEST(ContainerSignature, AShortReadIsARefusal) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const FilePtr whole = ContainerFile(key.cert_der, key.d, kPin);
  const Bytes text = ReadAll(whole.get());
  Bytes rs;
  const FilePtr for_file = MeasuredStream(Bytes(text.begin(), text.end() - 40), text.size());
  EXPECT_EQ(SignByContainer(true, SeededBytes(10, 5), for_file.get(), kPin, true, &rs), QUZO_E_READ_FAULT);
  const FilePtr for_data = MeasuredStream(Bytes(text.begin(), text.end() - 40), text.size());
  EXPECT_EQ(SignByContainer(false, SeededBytes(10, 5), for_data.get(), kPin, true, &rs), QUZO_E_BAD_SM2PFX);
  EXPECT_TRUE(rs.empty());
}

// No container comes near 16 MiB: a larger file is refused unread.
TEST(ContainerSignature, AnOversizedFileIsRefusedUnread) {
  Bytes rs;
  for (const bool file : {false, true}) {
    const FilePtr huge = MeasuredStream(Bytes(10, 'A'), (16u << 20) + 1);
    EXPECT_EQ(SignByContainer(file, SeededBytes(10, 8), huge.get(), kPin, true, &rs), QUZO_E_BAD_SM2PFX);
    EXPECT_TRUE(rs.empty());
  }
}

TEST(ContainerSignature, NullArgumentsAreRefused) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const FilePtr container = ContainerFile(key.cert_der, key.d, kPin);
  const FilePtr source = TempFileWith(SeededBytes(4, 7));
  const u8 byte = 0;
  u8* out = nullptr;
  int len = 0;
  EXPECT_EQ(SignData_Raw_BySM2PFX(&byte, 1, nullptr, kPin, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignData_Raw_BySM2PFX(&byte, 1, container.get(), nullptr, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignData_Raw_BySM2PFX(nullptr, 1, container.get(), kPin, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignFile_Raw_BySM2PFX(nullptr, container.get(), kPin, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignFile_Raw_BySM2PFX(source.get(), nullptr, kPin, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignFile_Raw_BySM2PFX(source.get(), container.get(), kPin, nullptr, &len, true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace smkernel::test
