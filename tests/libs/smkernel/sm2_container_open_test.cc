// Opening SM2 key containers: round trips through EncapsulateSM2PFX,
// containers written by an independent Python DER writer with the key
// encrypted by `openssl enc -sm4-cbc`, wrong PINs, and key fields whose
// decryption passes the padding check but holds no key of the certificate.
// Keys and certificates are the shared PKI fixtures, made at test time by
// the openssl command line, which also prints the expected d, X and Y.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "libs/smkernel/SMFileCertOperations.h"
#include "tests/libs/smkernel/sm2_container_test_util.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::Bytes;
using smkernel::test::PythonContainer;
using smkernel::test::Take;
using smx::test::PkiBytes;
using smx::test::PkiPath;
using smx::test::ToHex;

constexpr char kPin[] = "Pin-2468";
constexpr char kSm2CertPem[] = "sm2_ee_sign.pem";
constexpr char kSm2CertDer[] = "sm2_ee_sign.der";
constexpr char kRsaCert[] = "rsa_ee.pem";

// The fixture key's d and its certificate's point, as the fixture script
// had the command line print them (NAME.key.hex, NAME.pub.hex).
struct KeyValues {
  Bytes d, x, y;
};

Bytes HexFile(const char* name) {
  const Bytes text = PkiBytes(name);
  std::string hex;
  for (uint8_t c : text) {
    if (std::isxdigit(c)) hex += static_cast<char>(c);
  }
  return smx::test::FromHex(hex);
}

const KeyValues& FixtureKey() {
  static const KeyValues values = [] {
    KeyValues v;
    v.d = HexFile("sm2_ee_sign.key.hex");
    const Bytes point = HexFile("sm2_ee_sign.pub.hex");
    if (v.d.size() != 32 || point.size() != 65) {
      ADD_FAILURE() << "unexpected fixture key files";
      return v;
    }
    v.x.assign(point.begin() + 1, point.begin() + 33);
    v.y.assign(point.begin() + 33, point.end());
    return v;
  }();
  return values;
}

Bytes Encapsulate(const Bytes& cert, const Bytes& key, const char* pin) {
  u8* out = nullptr;
  int out_len = 0;
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), static_cast<int>(cert.size()), key.data(),
                              static_cast<int>(key.size()), pin, &out, &out_len),
            QUZO_OK);
  return Take(out, out_len);
}

struct Opened {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes d, x, y, cert;
  int32_t d_size = 0, x_size = 0, y_size = 0;
};

// DecryptSM2PFX with every output; on a failure nothing may be handed out.
Opened Open(const Bytes& der, const char* pin) {
  SM2_KEY_PAIR pair = {};
  u8* cert = nullptr;
  int cert_len = -1;
  Opened out;
  out.result = DecryptSM2PFX(der.data(), static_cast<int>(der.size()), pin, &pair, &cert, &cert_len);
  if (out.result != QUZO_OK) {
    EXPECT_EQ(pair.pbyPrivateKey, nullptr);
    EXPECT_EQ(pair.pbyPublicKeyX, nullptr);
    EXPECT_EQ(pair.pbyPublicKeyY, nullptr);
    EXPECT_EQ(pair.nPrivateKeySize, 0);
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(cert_len, -1);
    return out;
  }
  out.d.assign(pair.pbyPrivateKey, pair.pbyPrivateKey + pair.nPrivateKeySize);
  out.x.assign(pair.pbyPublicKeyX, pair.pbyPublicKeyX + pair.nPublicKeyXSize);
  out.y.assign(pair.pbyPublicKeyY, pair.pbyPublicKeyY + pair.nPublicKeyYSize);
  out.d_size = pair.nPrivateKeySize;
  out.x_size = pair.nPublicKeyXSize;
  out.y_size = pair.nPublicKeyYSize;
  CleanupSM2KeyPair(&pair);
  out.cert = Take(cert, cert_len);
  return out;
}

// ---------------------------------------------------------------------------
// Round trips, in both certificate forms.

struct RoundTripCase {
  const char* name;
  const char* cert;
};

const RoundTripCase kRoundTripCases[] = {
    {"der_certificate", kSm2CertDer},
    {"pem_certificate", kSm2CertPem},
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, GivesBackTheKeyThePointAndTheCertificateBytes) {
  const KeyValues& key = FixtureKey();
  ASSERT_EQ(key.d.size(), 32u);
  const Bytes cert = PkiBytes(GetParam().cert);
  const Bytes der = Encapsulate(cert, key.d, kPin);
  ASSERT_FALSE(der.empty());

  const Opened opened = Open(der, kPin);
  ASSERT_EQ(opened.result, QUZO_OK);
  EXPECT_EQ(ToHex(opened.d), ToHex(key.d));
  EXPECT_EQ(ToHex(opened.x), ToHex(key.x));
  EXPECT_EQ(ToHex(opened.y), ToHex(key.y));
  EXPECT_EQ(opened.d_size, 32);
  EXPECT_EQ(opened.x_size, 32);
  EXPECT_EQ(opened.y_size, 32);
  EXPECT_EQ(opened.cert, cert);

  SM2_KEY_PAIR pair = {};
  ASSERT_EQ(DecryptKeyPairFromSM2PFX(der.data(), static_cast<int>(der.size()), kPin, &pair), QUZO_OK);
  EXPECT_EQ(ToHex(Bytes(pair.pbyPrivateKey, pair.pbyPrivateKey + 32)), ToHex(key.d));
  CleanupSM2KeyPair(&pair);
  CleanupSM2KeyPair(&pair);

  // Either output alone.
  EXPECT_EQ(DecryptSM2PFX(der.data(), static_cast<int>(der.size()), kPin, nullptr, nullptr, nullptr),
            QUZO_OK);
  u8* cert_out = nullptr;
  int cert_len = 0;
  ASSERT_EQ(DecryptSM2PFX(der.data(), static_cast<int>(der.size()), kPin, nullptr, &cert_out, &cert_len),
            QUZO_OK);
  EXPECT_EQ(Take(cert_out, cert_len), cert);
}

INSTANTIATE_TEST_SUITE_P(Forms, RoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A container written without the kernel: the Python DER writer, the key
// encrypted by `openssl enc -sm4-cbc` under SM3(PIN || 00000001).
TEST(IndependentContainerTest, OpensWithThePin) {
  const KeyValues& key = FixtureKey();
  for (const char* args :
       {"", "--version 2", "--data-oid 1.2.840.113549.1.7.1 --alg-oid 1.2.156.10197.1.104.2"}) {
    SCOPED_TRACE(args);
    const Bytes der = PythonContainer(PkiPath(kSm2CertDer),
                                      std::string(args) + " --key " + ToHex(key.d) + " --pin '" + kPin + "'");
    ASSERT_FALSE(der.empty());
    const Opened opened = Open(der, kPin);
    ASSERT_EQ(opened.result, QUZO_OK);
    EXPECT_EQ(ToHex(opened.d), ToHex(key.d));
    EXPECT_EQ(ToHex(opened.x), ToHex(key.x));
    EXPECT_EQ(opened.cert, PkiBytes(kSm2CertDer));
    EXPECT_EQ(Open(der, "Pin-2469").result, QUZO_E_PIN_DECRYPT_FAILED);
  }
}

// ---------------------------------------------------------------------------
// Wrong PINs and key fields that hold no key of the certificate.

TEST(WrongPinTest, AThousandWrongPinsAllFail) {
  const KeyValues& key = FixtureKey();
  const Bytes der = Encapsulate(PkiBytes(kSm2CertDer), key.d, kPin);
  ASSERT_FALSE(der.empty());
  for (int i = 0; i < 1000; ++i) {
    const std::string pin = "wrong-" + std::to_string(i);
    SM2_KEY_PAIR pair = {};
    u8* cert = nullptr;
    int cert_len = 0;
    ASSERT_EQ(DecryptSM2PFX(der.data(), static_cast<int>(der.size()), pin.c_str(), &pair, &cert, &cert_len),
              QUZO_E_PIN_DECRYPT_FAILED)
        << pin;
    ASSERT_EQ(pair.pbyPrivateKey, nullptr);
    ASSERT_EQ(cert, nullptr);
    ASSERT_EQ(DecryptKeyPairFromSM2PFX(der.data(), static_cast<int>(der.size()), pin.c_str(), &pair),
              QUZO_E_PIN_DECRYPT_FAILED);
  }
}

// The key field's plaintext is chosen and encrypted under the PIN by the
// command line, so its padding is valid: what a wrong PIN yields about once
// in 256 tries. Only the right key opens.
struct KeyFieldCase {
  const char* name;
  const char* plain;  // hex; "d" stands for the certificate's key
  QUZO_RESULT expected;
};

const KeyFieldCase kKeyFieldCases[] = {
    {"the_key", "d", QUZO_OK},
    {"other_32_bytes", "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
     QUZO_E_PIN_DECRYPT_FAILED},
    {"zero", "0000000000000000000000000000000000000000000000000000000000000000", QUZO_E_PIN_DECRYPT_FAILED},
    // n - 1 and n: outside 1..n-2.
    {"n_minus_1", "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122",
     QUZO_E_PIN_DECRYPT_FAILED},
    {"n", "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123", QUZO_E_PIN_DECRYPT_FAILED},
    {"all_ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     QUZO_E_PIN_DECRYPT_FAILED},
    {"short", "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", QUZO_E_PIN_DECRYPT_FAILED},
    {"one_byte", "01", QUZO_E_PIN_DECRYPT_FAILED},
    {"the_key_with_a_zero_before", "00d", QUZO_E_PIN_DECRYPT_FAILED},
    {"the_key_with_a_byte_after", "d00", QUZO_E_PIN_DECRYPT_FAILED},
};

class KeyFieldTest : public ::testing::TestWithParam<KeyFieldCase> {};

TEST_P(KeyFieldTest, OnlyTheCertificatesKeyOpens) {
  const KeyValues& key = FixtureKey();
  std::string plain = GetParam().plain;
  const size_t at = plain.find('d');
  if (at != std::string::npos && plain.size() <= 3) plain.replace(at, 1, ToHex(key.d));
  const Bytes der = PythonContainer(PkiPath(kSm2CertPem), "--key " + plain + " --pin '" + kPin + "'");
  ASSERT_FALSE(der.empty());
  const Opened opened = Open(der, kPin);
  EXPECT_EQ(opened.result, GetParam().expected);
  if (opened.result == QUZO_OK) {
    EXPECT_EQ(ToHex(opened.d), ToHex(key.d));
  }
}

INSTANTIATE_TEST_SUITE_P(Plaintexts, KeyFieldTest, ::testing::ValuesIn(kKeyFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Containers whose parts cannot be used.

TEST(OpenFailureTest, NoSm2CertificateOrNoContainer) {
  const KeyValues& key = FixtureKey();
  // The right PIN, but the stored certificate holds an RSA key or no
  // certificate at all.
  EXPECT_EQ(Open(Encapsulate(PkiBytes(kRsaCert), key.d, kPin), kPin).result, QUZO_E_FAIL);
  EXPECT_EQ(Open(Encapsulate(Bytes(40, 0x30), key.d, kPin), kPin).result, QUZO_E_FAIL);
  // Bytes that are no container.
  for (uint32_t seed = 1; seed <= 32; ++seed) {
    EXPECT_EQ(Open(smkernel::test::Seeded(seed * 13, seed), kPin).result, QUZO_E_BAD_SM2PFX);
  }
  // A damaged key field (the last block changed) fails as a wrong PIN does,
  // or, when the padding survives, by the key check.
  Bytes der = Encapsulate(PkiBytes(kSm2CertDer), key.d, kPin);
  const Bytes cert = PkiBytes(kSm2CertDer);
  // The key field's 48 bytes end where the public part begins: before the
  // public SEQUENCE header (30 82 xx xx), its OID (12) and OCTET STRING
  // header (04 82 xx xx).
  const size_t key_end = der.size() - cert.size() - 4 - 12 - 4;
  for (int bit = 0; bit < 8; ++bit) {
    Bytes damaged = der;
    damaged[key_end - 1] ^= static_cast<uint8_t>(1 << bit);
    EXPECT_EQ(Open(damaged, kPin).result, QUZO_E_PIN_DECRYPT_FAILED) << bit;
  }
}

TEST(OpenArgumentsTest, RefusedWithNothingHandedOut) {
  const KeyValues& key = FixtureKey();
  const Bytes der = Encapsulate(PkiBytes(kSm2CertDer), key.d, kPin);
  const int len = static_cast<int>(der.size());
  u8* cert = nullptr;
  int cert_len = 0;
  SM2_KEY_PAIR pair = {};
  EXPECT_EQ(DecryptSM2PFX(nullptr, len, kPin, &pair, &cert, &cert_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptSM2PFX(der.data(), 0, kPin, &pair, &cert, &cert_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptSM2PFX(der.data(), -len, kPin, &pair, &cert, &cert_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptSM2PFX(der.data(), len, nullptr, &pair, &cert, &cert_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptSM2PFX(der.data(), len, kPin, &pair, &cert, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptSM2PFX(der.data(), len, kPin, &pair, nullptr, &cert_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptKeyPairFromSM2PFX(der.data(), len, kPin, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptKeyPairFromSM2PFX(nullptr, len, kPin, &pair), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptKeyPairFromSM2PFX(der.data(), len, nullptr, &pair), QUZO_E_INVALIDARG);
  EXPECT_EQ(pair.pbyPrivateKey, nullptr);
  EXPECT_EQ(cert, nullptr);

  // A record that still holds buffers is not overwritten (they would be
  // lost).
  u8 held[32] = {0};
  pair.pbyPublicKeyX = held;
  EXPECT_EQ(DecryptSM2PFX(der.data(), len, kPin, &pair, nullptr, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptKeyPairFromSM2PFX(der.data(), len, kPin, &pair), QUZO_E_INVALIDARG);
  EXPECT_EQ(pair.pbyPublicKeyX, held);
  EXPECT_EQ(pair.pbyPrivateKey, nullptr);
}

}  // namespace
