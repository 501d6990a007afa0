// The SM2 key container's format: EncapsulateSM2PFX checked by the openssl
// command line (asn1parse for the structure, `enc -d -sm4-cbc` under the
// PIN-derived key for the encrypted key), ParseSM2PFX on containers written
// by an independent Python DER writer, and the EC private-key writer against
// hand-made vectors and our d2i_SM2PrivateKey.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/asn1/pfx_sm2.h"
#include "crypto/sm/asn1/sm2_private_key.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/SMFileCertOperations.h"
#include "tests/libs/smkernel/sm2_container_test_util.h"
#include "tests/support/command_output.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::Asn1Elements;
using smkernel::test::Bytes;
using smkernel::test::PythonContainer;
using smkernel::test::Seeded;
using smkernel::test::Take;
using smx::test::CommandOutput;
using smx::test::FromHex;
using smx::test::TempDir;
using smx::test::ToHex;

// Used for every container written in this file.
constexpr char kPin[] = "12345678";

struct Parsed {
  QUZO_RESULT result;
  Bytes encrypted;
  Bytes cert;
};

// Requests both output pairs, with -1 length sentinels. When parsing fails, both pointers must
// still be null.
Parsed Parse(const Bytes& der) {
  u8* encrypted = nullptr;
  int encrypted_len = -1;
  u8* cert = nullptr;
  int cert_len = -1;
  Parsed out;
  out.result =
      ParseSM2PFX(der.data(), static_cast<int>(der.size()), &encrypted, &encrypted_len, &cert, &cert_len);
  out.encrypted = Take(encrypted, encrypted_len);
  out.cert = Take(cert, cert_len);
  if (out.result != QUZO_OK) {
    EXPECT_EQ(encrypted, nullptr);
    EXPECT_EQ(cert, nullptr);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reading containers written independently.

struct ParseCase {
  const char* name;
  const char* args;  // options of make_sm2_container.py beside --cert
};

// Each argument string ends with its --encrypted value. The test reads the expected key field back
// out of that string.
const ParseCase kParseCases[] = {
    {"written_form", "--encrypted 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
    // The version and the identifiers are carried, not examined.
    {"version_2", "--version 2 --encrypted 0011"},
    {"version_0", "--version 0 --encrypted 0011"},
    {"long_version", "--version 1234567890123 --encrypted 0011"},
    {"other_data_id", "--data-oid 1.2.840.113549.1.7.1 --public-oid 1.2.3.4 --encrypted 0011"},
    {"other_algorithm", "--alg-oid 1.2.156.10197.1.104.2 --encrypted 0011"},
    {"empty_key_field", "--encrypted ''"},
};

class ParseIndependentTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIndependentTest, GivesTheStoredBytesAndChecksAloneWithoutOutputs) {
  TempDir dir;
  // Certificate bytes are carried as they are, PEM text included.
  const Bytes cert = Seeded(700, 7);
  // Written to a file because the Python writer reads the certificate from a path.
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("cert"), cert));
  const Bytes der = PythonContainer(dir.File("cert"), GetParam().args);
  ASSERT_FALSE(der.empty());
  // Takes everything after "--encrypted " (12 characters). For example, "--version 2 --encrypted
  // 0011" gives "0011", which is the two octets 00 11. The shell's empty argument '' stands for an
  // empty field. This relies on --encrypted being the last option.
  std::string expected_hex = GetParam().args;
  expected_hex = expected_hex.substr(expected_hex.find("--encrypted ") + 12);
  const Bytes expected_key = expected_hex == "''" ? Bytes() : FromHex(expected_hex);

  const Parsed parsed = Parse(der);
  ASSERT_EQ(parsed.result, QUZO_OK);
  EXPECT_EQ(ToHex(parsed.encrypted), ToHex(expected_key));
  EXPECT_EQ(parsed.cert, cert);

  // With all four outputs null the call only validates, and it must still succeed.
  EXPECT_EQ(ParseSM2PFX(der.data(), static_cast<int>(der.size()), nullptr, nullptr, nullptr, nullptr),
            QUZO_OK);
  // Each output pair alone.
  u8* out = nullptr;
  int out_len = 0;
  ASSERT_EQ(ParseSM2PFX(der.data(), static_cast<int>(der.size()), nullptr, nullptr, &out, &out_len), QUZO_OK);
  EXPECT_EQ(Take(out, out_len), cert);
  // Reset so the second call's output cannot be mistaken for the first's.
  out = nullptr;
  ASSERT_EQ(ParseSM2PFX(der.data(), static_cast<int>(der.size()), &out, &out_len, nullptr, nullptr), QUZO_OK);
  EXPECT_EQ(Take(out, out_len), expected_key);
}

INSTANTIATE_TEST_SUITE_P(Containers, ParseIndependentTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The certificate is a two-octet empty SEQUENCE. Three extra octets after the outer SEQUENCE must
// be ignored, and the key field still comes back as 01 02.
TEST(ParseSM2PFXTest, BytesAfterTheContainerAreNotRead) {
  TempDir dir;
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("cert"), Bytes{0x30, 0x00}));
  Bytes der = PythonContainer(dir.File("cert"), "--encrypted 0102");
  der.insert(der.end(), {0xFF, 0xFF, 0x00});
  const Parsed parsed = Parse(der);
  ASSERT_EQ(parsed.result, QUZO_OK);
  EXPECT_EQ(parsed.encrypted, (Bytes{1, 2}));
}

// Anything that is not an SM2_PFX, whole or cut short.
TEST(ParseSM2PFXTest, OtherBytesAreNoContainer) {
  TempDir dir;
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("cert"), Bytes{0x30, 0x00}));
  const Bytes good = PythonContainer(dir.File("cert"), "--encrypted 0102030405");
  std::vector<Bytes> bad;
  // 64 seeded buffers, with lengths 8 to 449 (1 + seed × 7).
  for (uint32_t seed = 1; seed <= 64; ++seed) bad.push_back(Seeded(1 + seed * 7, seed));
  // Every proper prefix of a valid container, from 1 octet up to one short of the whole.
  for (size_t cut = 1; cut < good.size(); ++cut) bad.emplace_back(good.begin(), good.begin() + cut);
  // A SEQUENCE of the right shape with the fields' types swapped.
  bad.push_back(FromHex("3015020101300a06022a0306022a03040100300406022a03"));
  bad.push_back(FromHex("300d020101300404020000300204000000"));
  // Each input must be refused both with outputs and with none, so validation is not skipped when
  // nothing is requested.
  for (const Bytes& der : bad) {
    const Parsed parsed = Parse(der);
    EXPECT_EQ(parsed.result, QUZO_E_BAD_SM2PFX) << ToHex(der);
    EXPECT_EQ(ParseSM2PFX(der.data(), static_cast<int>(der.size()), nullptr, nullptr, nullptr, nullptr),
              QUZO_E_BAD_SM2PFX);
  }
}

// "3000" would itself be refused as no container, so getting INVALIDARG shows that argument checks
// come before parsing. A pointer without its length output, or a length without its pointer, is
// refused.
TEST(ParseSM2PFXTest, RefusesMissingInputAndHalfOutputPairs) {
  const Bytes der = FromHex("3000");
  u8* out = nullptr;
  int out_len = 0;
  EXPECT_EQ(ParseSM2PFX(nullptr, 2, &out, &out_len, nullptr, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(ParseSM2PFX(der.data(), 0, &out, &out_len, nullptr, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(ParseSM2PFX(der.data(), -1, &out, &out_len, nullptr, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(ParseSM2PFX(der.data(), 2, &out, nullptr, nullptr, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(ParseSM2PFX(der.data(), 2, nullptr, nullptr, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// Writing containers.

// D = SM3(PIN || 00000001) by Python's hashlib: IV = D[0..15], key = D[16..31].
std::string PinDerivedOptions(const std::string& pin) {
  // Hashes the PIN's bytes followed by the four octets 00 00 00 01. The result is printed as
  // openssl options: the first 32 hex characters (16 octets) as the IV, the last 32 as the key.
  // The sm3 name must be available to Python's hashlib.
  const std::optional<std::string> hex = CommandOutput(
      "python3 -c \"import hashlib,sys; d=hashlib.new('sm3', sys.argv[1].encode() + "
      "bytes([0,0,0,1])).hexdigest(); print('-iv', d[:32], '-K', d[32:])\" '" +
      pin + "'");
  // Empty on any failure. The test asserts it is non-empty.
  if (!hex) return std::string();
  // Keeps only the first line, dropping print's newline.
  return hex->substr(0, hex->find('\n'));
}

struct EncapsulateCase {
  const char* name;
  size_t key_len;
  const char* pin;
};

// Key lengths 1, 16, 32 and 33 give one, two, three and three padded blocks. The PINs include
// spaces, a single character and the empty string.
const EncapsulateCase kEncapsulateCases[] = {
    {"key_32", 32, kPin}, {"key_1", 1, kPin},    {"key_16", 16, "pin with spaces"},
    {"key_33", 33, "x"},  {"empty_pin", 32, ""},
};

class EncapsulateTest : public ::testing::TestWithParam<EncapsulateCase> {};

// The container's layout as openssl asn1parse reads it, and its key field
// opened by `openssl enc -d -sm4-cbc` under the PIN-derived key and IV.
TEST_P(EncapsulateTest, WritesTheLayoutAndTheKeyOpensWithTheCommandLine) {
  const EncapsulateCase& c = GetParam();
  TempDir dir;
  const Bytes key = Seeded(c.key_len, static_cast<uint32_t>(c.key_len));
  // 300 seeded bytes rather than a real certificate: the writer carries the certificate bytes
  // without reading them.
  const Bytes cert = Seeded(300, 99);
  u8* out = nullptr;
  int out_len = 0;
  ASSERT_EQ(EncapsulateSM2PFX(cert.data(), static_cast<int>(cert.size()), key.data(),
                              static_cast<int>(key.size()), c.pin, &out, &out_len),
            QUZO_OK);
  const Bytes der = Take(out, out_len);

  const auto elements = Asn1Elements(dir, der);
  ASSERT_TRUE(elements);
  std::vector<std::string> lines;
  for (const auto& element : *elements) lines.push_back(element.line);
  // Padding always adds 1 to 16 octets. For example, 1 gives 16, 16 gives 32, 32 gives 48 and 33
  // gives 48.
  const size_t encrypted_len = key.size() / 16 * 16 + 16;
  // The outer header is 4 octets because the content exceeds 255. The first inner SEQUENCE holds
  // two OIDs with 2-octet headers (12 and 9 octets) and a 2-octet OCTET STRING header. The second
  // holds a 12-octet OID and a 4-octet header for the 300 certificate octets. For key_32 that
  // gives 12 + 9 + 2 + 48 = 71.
  const std::vector<std::string> expected = {
      "0 SEQUENCE " + std::to_string(der.size() - 4),
      "1 INTEGER 1 :01",
      "1 SEQUENCE " + std::to_string(12 + 9 + 2 + encrypted_len),
      "2 OBJECT 10 :1.2.156.10197.6.1.4.2.1",
      "2 OBJECT 7 :1.2.156.10197.1.104",
      "2 OCTET STRING " + std::to_string(encrypted_len),
      "1 SEQUENCE " + std::to_string(12 + 4 + cert.size()),
      "2 OBJECT 10 :1.2.156.10197.6.1.4.2.1",
      "2 OCTET STRING " + std::to_string(cert.size()),
  };
  EXPECT_EQ(lines, expected);

  const Parsed fields = Parse(der);
  ASSERT_EQ(fields.result, QUZO_OK);
  EXPECT_EQ(fields.cert, cert);
  ASSERT_EQ(fields.encrypted.size(), encrypted_len);
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("key.enc"), fields.encrypted));
  const std::string options = PinDerivedOptions(c.pin);
  ASSERT_FALSE(options.empty());
  // openssl enc -d removes the padding by default. In od, -An drops addresses, -tx1 prints one hex
  // pair per octet, and -v stops repeated lines from collapsing into "*".
  const std::optional<std::string> plain_hex = CommandOutput("openssl enc -d -sm4-cbc " + options + " -in '" +
                                                             dir.File("key.enc") + "' | od -An -tx1 -v");
  ASSERT_TRUE(plain_hex);
  // Strips od's spaces and newlines so the text compares with ToHex.
  std::string compact;
  for (char ch : *plain_hex) {
    if (ch != ' ' && ch != '\n') compact += ch;
  }
  EXPECT_EQ(compact, ToHex(key));
}

INSTANTIATE_TEST_SUITE_P(Keys, EncapsulateTest, ::testing::ValuesIn(kEncapsulateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty PIN is accepted above, but a null one is refused here. out stays null throughout.
TEST(EncapsulateSM2PFXTest, RefusesMissingOrEmptyArguments) {
  const Bytes cert(10, 0x30);
  const Bytes key(32, 0x11);
  u8* out = nullptr;
  int out_len = 0;
  const int cert_len = static_cast<int>(cert.size());
  EXPECT_EQ(EncapsulateSM2PFX(nullptr, cert_len, key.data(), 32, kPin, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), 0, key.data(), 32, kPin, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), cert_len, nullptr, 32, kPin, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), cert_len, key.data(), 0, kPin, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), cert_len, key.data(), -32, kPin, &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), cert_len, key.data(), 32, nullptr, &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), cert_len, key.data(), 32, kPin, nullptr, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), cert_len, key.data(), 32, kPin, &out, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// The types and their builders.

// SM2_PFX and the library's PFX_SM2 are one template set: each name reads
// what the other writes, byte for byte.
TEST(SM2PFXTypesTest, ShareTheLibraryTemplates) {
  TempDir dir;
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("cert"), Bytes{0x30, 0x03, 0x02, 0x01, 0x05}));
  const Bytes der = PythonContainer(dir.File("cert"), "--version 2 --encrypted aabbcc");
  const unsigned char* p = der.data();
  // The whole input must be consumed, leaving p at the end.
  SM2_PFX* ours = d2i_SM2_PFX(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(p, der.data() + der.size());
  unsigned char* out = nullptr;
  // Re-encoding under the other name must give the same length and the same octets.
  const int len = i2d_PFX_SM2(ours, &out);
  ASSERT_EQ(len, static_cast<int>(der.size()));
  EXPECT_EQ(Bytes(out, out + len), der);
  OPENSSL_free(out);
  EXPECT_EQ(ASN1_INTEGER_get(ours->version), 2);
  SM2_PFX_free(ours);
}

TEST(SM2PFXTypesTest, BuildersTakeNumericIdentifiersOnly) {
  const Bytes bytes = {1, 2, 3};
  SM2_PRIVATE_DATA* private_data = nullptr;
  // A name instead of a dotted identifier fails as a parse failure (E_FAIL). A zero length or null
  // identifier is refused as an argument error (E_INVALIDARG). Either way nothing is handed out.
  EXPECT_EQ(CreateSM2PrivateData("SM4-CBC", "1.2.156.10197.1.104", bytes.data(), 3, &private_data),
            QUZO_E_FAIL);
  EXPECT_EQ(CreateSM2PrivateData("1.2.3", "sm4", bytes.data(), 3, &private_data), QUZO_E_FAIL);
  EXPECT_EQ(CreateSM2PrivateData("1.2.3", "1.2.4", bytes.data(), 0, &private_data), QUZO_E_INVALIDARG);
  EXPECT_EQ(CreateSM2PrivateData(nullptr, "1.2.4", bytes.data(), 3, &private_data), QUZO_E_INVALIDARG);
  EXPECT_EQ(private_data, nullptr);
  SM2_PUBLIC_DATA* public_data = nullptr;
  EXPECT_EQ(CreateSM2PublicData("pkcs7-data", bytes.data(), 3, &public_data), QUZO_E_FAIL);
  EXPECT_EQ(CreateSM2PublicData("1.2.3", nullptr, 3, &public_data), QUZO_E_INVALIDARG);
  EXPECT_EQ(public_data, nullptr);

  // The three builders make what the Python writer writes.
  ASSERT_EQ(CreateSM2PrivateData("1.2.3", "1.2.156.10197.1.104", bytes.data(), 3, &private_data), QUZO_OK);
  ASSERT_EQ(CreateSM2PublicData("1.2.840.113549.1.7.1", bytes.data(), 3, &public_data), QUZO_OK);
  SM2_PFX* pfx = nullptr;
  SM2_PRIVATE_DATA* null_private = nullptr;
  // On refusal the caller keeps ownership: public_data is still set.
  EXPECT_EQ(CreateSM2PFX(7, null_private, public_data, &pfx), QUZO_E_INVALIDARG);
  EXPECT_NE(public_data, nullptr);
  // On success the container takes both parts and nulls the caller's pointers, so freeing pfx
  // frees them.
  ASSERT_EQ(CreateSM2PFX(300, private_data, public_data, &pfx), QUZO_OK);
  EXPECT_EQ(private_data, nullptr);
  EXPECT_EQ(public_data, nullptr);
  unsigned char* out = nullptr;
  const int len = i2d_SM2_PFX(pfx, &out);
  ASSERT_GT(len, 0);
  const Bytes der(out, out + len);
  OPENSSL_free(out);
  SM2_PFX_free(pfx);
  TempDir dir;
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("cert"), bytes));
  EXPECT_EQ(ToHex(der), ToHex(PythonContainer(dir.File("cert"),
                                              "--version 300 --data-oid 1.2.3 --public-oid "
                                              "1.2.840.113549.1.7.1 --encrypted 010203")));
}

// ---------------------------------------------------------------------------
// Releasing a key pair.

TEST(CleanupSM2KeyPairTest, ReleasesEachBufferOnceAndKeepsTheSizes) {
  // The buffers come from new[], as the buffers of a key pair handed out by the kernel.
  SM2_KEY_PAIR pair = {};
  pair.pbyPrivateKey = new u8[32]();
  pair.nPrivateKeySize = 32;
  pair.pbyPublicKeyX = new u8[32]();
  pair.nPublicKeyXSize = 32;
  pair.nPublicKeyYSize = 32;  // no Y buffer: skipped
  CleanupSM2KeyPair(&pair);
  EXPECT_EQ(pair.pbyPrivateKey, nullptr);
  EXPECT_EQ(pair.pbyPublicKeyX, nullptr);
  EXPECT_EQ(pair.pbyPublicKeyY, nullptr);
  // The sizes stay as they were; only the pointers are cleared.
  EXPECT_EQ(pair.nPrivateKeySize, 32);
  // A second call, and NULL, do nothing (AddressSanitizer sees any second
  // release).
  CleanupSM2KeyPair(&pair);
  CleanupSM2KeyPair(nullptr);
}

// ---------------------------------------------------------------------------
// The EC private key.

struct EcKeyFree {
  // Lets unique_ptr release the decoded key with EC_KEY_free on every exit, including a failed
  // ASSERT.
  void operator()(EC_KEY* key) const { EC_KEY_free(key); }
};

TEST(EncodeECPrivateKeyTest, WritesMinimalIntegersAndReadsBack) {
  smx::test::VectorFile file("libs/smkernel/vectors/sm2_ec_private_key.txt");
  // Each vector needs all seven fields. Encoding must match the vector's DER, and decoding must
  // give back d.
  file.ForEach(
      {"Name", "Version", "Curve", "PrivateKey", "X", "Y", "DER"}, {}, [](const smx::test::Vector& v) {
        SCOPED_TRACE(v.where() + " " + v.Text("Name"));
        const Bytes d = v.Bytes("PrivateKey");
        const Bytes x = v.Bytes("X");
        const Bytes y = v.Bytes("Y");
        const std::string curve = v.Text("Curve");
        const int version = static_cast<int>(v.Number("Version"));
        u8* out = nullptr;
        int out_len = 0;
        ASSERT_EQ(EncodeECPrivateKey(version, curve.c_str(), d.data(), static_cast<int>(d.size()), x.data(),
                                     static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), &out,
                                     &out_len),
                  QUZO_OK);
        const Bytes der = Take(out, out_len);
        EXPECT_EQ(ToHex(der), ToHex(v.Bytes("DER")));

        // The tree gives the same bytes through the engine's writer.
        NodeEx* tree = nullptr;
        ASSERT_EQ(ConstructNode_ECPrivateKey(version, curve.c_str(), d.data(), static_cast<int>(d.size()),
                                             x.data(), static_cast<int>(x.size()), y.data(),
                                             static_cast<int>(y.size()), &tree),
                  QUZO_OK);
        // Owns the tree so it is deleted on every exit from the lambda, including ASSERT returns.
        std::unique_ptr<NodeEx> owner(tree);
        // Four child nodes. Index 1 holds d, which is why it is cleansed below.
        ASSERT_EQ(tree->vetNodes.size(), 4u);
        u8* written = nullptr;
        int written_len = 0;
        ASSERT_EQ(EncodeASN1ToMemory(tree, &written, &written_len, nullptr), QUZO_OK);
        EXPECT_EQ(Take(written, written_len), der);
        // Wipes the copy of d held in the tree before the tree is deleted.
        OPENSSL_cleanse(tree->vetNodes[1]->Value, static_cast<size_t>(tree->vetNodes[1]->HeldLength));

        // Our SM2_PRIVATEKEY decoder (which refuses non-minimal INTEGERs) reads
        // the key back, with the point it checks against d*G.
        const unsigned char* p = der.data();
        std::unique_ptr<EC_KEY, EcKeyFree> key(d2i_SM2PrivateKey(nullptr, &p, static_cast<long>(der.size())));
        ASSERT_NE(key, nullptr);
        Bytes read_d(32);
        // Pads to 32 octets, so a d whose leading octets are zero compares equal to the vector's
        // 32 bytes.
        ASSERT_EQ(BN_bn2binpad(EC_KEY_get0_private_key(key.get()), read_d.data(), 32), 32);
        EXPECT_EQ(read_d, d);
      });
}

TEST(EncodeECPrivateKeyTest, AWrittenAsItIsKeyWithALeadingZeroIsRefusedByStrictDecoders) {
  // The point of writing minimal INTEGERs: the 32 octets of a key starting
  // 00 7F, written as they are, are refused by the library's INTEGER decoder.
  const Bytes padded = FromHex("0220007fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
  const unsigned char* p = padded.data();
  // Returns null because the library refuses the non-minimal INTEGER.
  ASN1_INTEGER* number = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(padded.size()));
  EXPECT_EQ(number, nullptr);
  ASN1_INTEGER_free(number);
}

struct EcArgumentCase {
  const char* name;
  int version;
  const char* curve;
  int key_len, x_len, y_len;
  // Passes a null key pointer while key_len still says 32, so the pointer check is tested on its
  // own.
  bool null_key;
  QUZO_RESULT expected;
};

// A curve name instead of a dotted identifier fails with E_FAIL, not E_INVALIDARG. X and Y of
// unequal length are refused, as are versions 128 and -1.
const EcArgumentCase kEcArgumentCases[] = {
    {"null_curve", 1, nullptr, 32, 32, 32, false, QUZO_E_INVALIDARG},
    {"curve_name", 1, "SM2", 32, 32, 32, false, QUZO_E_FAIL},
    {"null_key", 1, "1.2.156.10197.1.301", 32, 32, 32, true, QUZO_E_INVALIDARG},
    {"empty_key", 1, "1.2.156.10197.1.301", 0, 32, 32, false, QUZO_E_INVALIDARG},
    {"negative_key", 1, "1.2.156.10197.1.301", -1, 32, 32, false, QUZO_E_INVALIDARG},
    {"empty_x", 1, "1.2.156.10197.1.301", 32, 0, 32, false, QUZO_E_INVALIDARG},
    {"uneven_point", 1, "1.2.156.10197.1.301", 32, 32, 31, false, QUZO_E_INVALIDARG},
    {"version_128", 128, "1.2.156.10197.1.301", 32, 32, 32, false, QUZO_E_INVALIDARG},
    {"version_negative", -1, "1.2.156.10197.1.301", 32, 32, 32, false, QUZO_E_INVALIDARG},
};

class EcArgumentTest : public ::testing::TestWithParam<EcArgumentCase> {};

// Both entry points must return the same code and leave out, out_len (sentinel -5) and node
// untouched.
TEST_P(EcArgumentTest, RefusedWithNothingHandedOut) {
  const EcArgumentCase& c = GetParam();
  const Bytes bytes(32, 0x42);
  u8* out = nullptr;
  int out_len = -5;
  EXPECT_EQ(EncodeECPrivateKey(c.version, c.curve, c.null_key ? nullptr : bytes.data(), c.key_len,
                               bytes.data(), c.x_len, bytes.data(), c.y_len, &out, &out_len),
            c.expected);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -5);
  NodeEx* node = nullptr;
  EXPECT_EQ(ConstructNode_ECPrivateKey(c.version, c.curve, c.null_key ? nullptr : bytes.data(), c.key_len,
                                       bytes.data(), c.x_len, bytes.data(), c.y_len, &node),
            c.expected);
  EXPECT_EQ(node, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Arguments, EcArgumentTest, ::testing::ValuesIn(kEcArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
