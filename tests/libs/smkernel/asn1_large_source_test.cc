// Sources larger than the largest encoding the writer to memory allocates
// (MAX_ASN1_DATA_MEMORY_SIZE): what the kernel writes to a FILE reads back
// from memory as well as from the FILE.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/pkcs7_signature_test_util.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

// The signer's certificate, signature and identifiers as a reader hands
// them out.
struct SignerPieces {
  // Defaults to failure, so a SignerPieces that was never filled reads as a failed parse.
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes cert, signature;
  std::string digest_oid, encryption_oid;
};

// Takes ownership of the four buffers a reader returns and releases them with delete[] whatever
// the result, so each reader call is followed by exactly one Collect.
SignerPieces Collect(QUZO_RESULT result, u8* cert, int cert_len, u8* signature, int signature_len,
                     char* digest, char* encryption) {
  SignerPieces pieces;
  pieces.result = result;
  // Copies only when the reader succeeded and returned all four pieces; otherwise the pieces stay
  // empty and only the result is kept.
  if (result == QUZO_OK && cert != nullptr && signature != nullptr && digest != nullptr &&
      encryption != nullptr) {
    pieces.cert.assign(cert, cert + cert_len);
    pieces.signature.assign(signature, signature + signature_len);
    pieces.digest_oid.assign(digest);
    pieces.encryption_oid.assign(encryption);
  }
  delete[] cert;
  delete[] signature;
  delete[] digest;
  delete[] encryption;
  return pieces;
}

TEST(LargeSourceTest, SixtyMebibyteSignedDataReadsFromMemoryAndFile) {
  // Attached signed data over 60 MiB of content, written by the kernel to a
  // FILE: the content is streamed, never held in memory.
  const size_t content_len = size_t{60} << 20;
  // One MiB of seeded bytes, written 60 times (60 << 20 divided by 1 << 20), so every MiB of
  // content is identical and can be checked block by block.
  const Bytes block = SeededBytes(1 << 20, 7);
  const FilePtr source(std::tmpfile());
  ASSERT_NE(source, nullptr);
  for (size_t written = 0; written < content_len; written += block.size()) {
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), source.get()), block.size());
  }
  const Bytes cert = smx::test::PkiBytes("sm2_ee_sign.der");
  ASSERT_FALSE(cert.empty());
  const Bytes signature = SeededBytes(64, 3);
  const FilePtr out(std::tmpfile());
  ASSERT_NE(out, nullptr);
  int out_len = 0;
  ASSERT_EQ(Encode_PKCS7Signature(cert.data(), static_cast<int>(cert.size()), nullptr, 0, source.get(), true,
                                  kSmSignedDataOid, kSmDataOid, kSm3Oid, nullptr, kSm2Sm3Oid,
                                  signature.data(), static_cast<int>(signature.size()),
                                  PKCS7_SIGNATURE_SM2_Q1, nullptr, nullptr, nullptr, out.get(), &out_len),
            QUZO_OK);
  const Bytes der = ReadAll(out.get());
  ASSERT_EQ(der.size(), static_cast<size_t>(out_len));
  // The output must exceed the memory writer's limit, otherwise the memory readers below would not
  // be exercised above it.
  ASSERT_GT(der.size(), static_cast<size_t>(MAX_ASN1_DATA_MEMORY_SIZE));

  NodeEx* root = nullptr;
  ASSERT_EQ(DecodeASN1MemoryEx(der.data(), der.size(), &root), QUZO_OK);
  const std::unique_ptr<NodeEx> tree(root);
  // The memory parser accepts the whole encoding, and its root spans every byte.
  EXPECT_EQ(tree->TotalLength, static_cast<int64_t>(der.size()));

  u8 *m_cert = nullptr, *m_signature = nullptr, *m_content = nullptr;
  int m_cert_len = 0, m_signature_len = 0, m_digest_len = 0, m_encryption_len = 0, m_content_len = 0;
  char *m_digest = nullptr, *m_encryption = nullptr;
  const QUZO_RESULT memory_result =
      ParsePKCS7Signature(der.data(), static_cast<int>(der.size()), &m_cert, &m_cert_len, &m_signature,
                          &m_signature_len, &m_content, &m_content_len, &m_digest, &m_digest_len,
                          &m_encryption, &m_encryption_len, nullptr, nullptr, nullptr, nullptr);
  // The content buffer is not passed to Collect; this unique_ptr<u8[]> releases it.
  const std::unique_ptr<u8[]> content_owner(m_content);
  const SignerPieces from_memory =
      Collect(memory_result, m_cert, m_cert_len, m_signature, m_signature_len, m_digest, m_encryption);

  u8 *f_cert = nullptr, *f_signature = nullptr;
  int f_cert_len = 0, f_signature_len = 0, f_digest_len = 0, f_encryption_len = 0, f_content_len = 0;
  char *f_digest = nullptr, *f_encryption = nullptr;
  // Starts at -1, so the ASSERT_GE below shows that the FILE reader actually set an offset.
  long long f_content_offset = -1;
  // The FILE reader starts where the stream is: at the signed data's start.
  std::rewind(out.get());
  const QUZO_RESULT file_result = ParsePKCS7AttachedSignatureFile(
      out.get(), &f_cert, &f_cert_len, &f_signature, &f_signature_len, &f_content_offset, &f_content_len,
      &f_digest, &f_digest_len, &f_encryption, &f_encryption_len, nullptr, nullptr, nullptr, nullptr);
  const SignerPieces from_file =
      Collect(file_result, f_cert, f_cert_len, f_signature, f_signature_len, f_digest, f_encryption);

  // The FILE reader's result is checked first, so its failure is reported even if the memory
  // reader also fails.
  ASSERT_EQ(from_file.result, QUZO_OK);
  EXPECT_EQ(f_content_len, static_cast<int>(content_len));
  ASSERT_EQ(from_memory.result, QUZO_OK);
  // The content as written, 60 times the same MiB, at the place the FILE
  // reader gives.
  ASSERT_EQ(m_content_len, static_cast<int>(content_len));
  ASSERT_NE(m_content, nullptr);
  // Compares all 60 MiB of the memory reader's content, one block at a time; the failing offset is
  // printed.
  for (size_t at = 0; at < content_len; at += block.size()) {
    ASSERT_EQ(std::memcmp(m_content + at, block.data(), block.size()), 0) << at;
  }
  ASSERT_GE(f_content_offset, 0);
  // The FILE reader's offset, applied to the written bytes, must point at the first block of
  // content.
  EXPECT_EQ(std::memcmp(der.data() + f_content_offset, block.data(), block.size()), 0);
  EXPECT_EQ(from_memory.cert, cert);
  // The signature was given as 64 seeded bytes; the certificate must match the fixture exactly.
  EXPECT_EQ(from_memory.signature.size(), 64u);
  EXPECT_EQ(from_memory.cert, from_file.cert);
  EXPECT_EQ(from_memory.signature, from_file.signature);
  EXPECT_EQ(from_memory.digest_oid, kSm3Oid);
  EXPECT_EQ(from_memory.encryption_oid, kSm2Sm3Oid);
}

}  // namespace
}  // namespace smkernel::test
