// The content of an RSA envelope as the two decrypting forms read it, on
// arbitrary bytes: the in-memory form decrypts the ciphertext the memory
// decoder concatenates (SymDecrypt), the FILE form streams it piece by piece
// from where the FILE decoder's node says it is (DecryptFileEnvelopeContent).
//
// The first input byte picks the content cipher (even: DES-EDE3-CBC, odd:
// RC4) under a fixed key and IV; the rest is the envelope. Whenever the
// decoders accept it, both forms must succeed or fail together and give the
// same plaintext: a constructed encryptedContent (the package's streamed
// BER) decrypts the same in memory and from a file.
//
// Seeds: envelopes of `openssl cms -encrypt -keyid` (DES-EDE3-CBC and RC4,
// definite and -stream) for a throwaway key, and envelopes of ours; public
// bytes only.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/SMKernel.h"
#include "libs/smkernel/SymmetricEncryption.h"

namespace {

constexpr size_t kMaxInput = 1 << 17;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The kernel's providers ("legacy" for RC4) for the whole run.
void StartKernelOnce() {
  static const bool started = SMKernelInitialize() == QUZO_OK;
  Check(started);
}

constexpr uint8_t kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                              0x76, 0x54, 0x32, 0x10, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};
constexpr uint8_t kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput || data == nullptr) return 0;
  StartKernelOnce();
  const int nid = (data[0] & 1) != 0 ? 5 : 44;
  const uint8_t* envelope = data + 1;
  const size_t envelope_len = size - 1;

  u8* content = nullptr;
  int content_len = 0;
  const QUZO_RESULT memory_result =
      Decode_CMSEnvelopeData(envelope, static_cast<int>(envelope_len), nullptr, nullptr, nullptr, nullptr,
                             &content, &content_len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const std::unique_ptr<u8[]> owned_content(content);

  FilePtr file(fmemopen(const_cast<uint8_t*>(envelope), envelope_len, "rb"));
  Check(file != nullptr);
  NodeEx* node = nullptr;
  const QUZO_RESULT file_result =
      Decode_CMSEnvelopeFile(file.get(), nullptr, nullptr, nullptr, nullptr, &node, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
  const std::unique_ptr<NodeEx> owned_node(node);
  Check(memory_result == file_result);
  if (memory_result != QUZO_OK) return 0;

  u8* plain = nullptr;
  int plain_len = 0;
  const QUZO_RESULT data_form =
      SymDecrypt(nid, kIv, kKey, nid == 5 ? 16 : 24, content, content_len, &plain, &plain_len);
  const std::unique_ptr<u8[]> owned_plain(plain);

  FilePtr out(std::tmpfile());
  Check(out != nullptr);
  const QUZO_RESULT file_form = DecryptFileEnvelopeContent(nid, kKey, kIv, file.get(), node, out.get());
  // The FILE form may fail where the memory form can't only by its own
  // refusals; the ciphertext is the same, so decryption succeeds or fails
  // alike (an empty RC4 content decrypts to nothing in both).
  Check((data_form == QUZO_OK) == (file_form == QUZO_OK));
  if (file_form != QUZO_OK) return 0;
  std::vector<uint8_t> streamed;
  Check(std::fseek(out.get(), 0, SEEK_SET) == 0);
  uint8_t block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, out.get())) > 0;)
    streamed.insert(streamed.end(), block, block + n);
  Check(streamed.size() == static_cast<size_t>(plain_len));
  Check(std::equal(streamed.begin(), streamed.end(), plain));
  return 0;
}
