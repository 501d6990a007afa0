// The kernel's SM2 envelope decryptions on arbitrary envelopes, with a fixed
// valid key container (sm2_envelope_recipient.h). The first input byte picks
// the stored key form (bit 0: raw or SM2Cipher); the rest is the envelope,
// given to the data form from memory and to the FILE form as a stream.
//
// - A refusal of the data form hands nothing out.
// - The FILE form is the stricter one (whole recipient identifier, both
//   algorithm identifiers): whatever it opens, the data form opens to the
//   same plaintext.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/kernel_outputs.h"
#include "fuzz/sm2_envelope_recipient.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"

namespace {

using smx::fuzz::Bytes;
using smx::fuzz::Check;
using smx::fuzz::FilePtr;
using smx::fuzz::Take;

constexpr size_t kMaxInput = 1 << 16;

FilePtr ContainerFile() {
  const std::string& text = smx::fuzz::GetEnvelopeRecipient().container_text;
  return FilePtr(fmemopen(const_cast<char*>(text.data()), text.size(), "rb"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput || data == nullptr) return 0;
  const unsigned long form = (data[0] & 1) == 0 ? SM2_ENVELOPE_KEY_RAW : SM2_ENVELOPE_KEY_SM2CIPHER;
  const uint8_t* envelope = data + 1;
  const size_t envelope_len = size - 1;

  FilePtr container = ContainerFile();
  Check(container != nullptr);
  u8* plain = nullptr;
  int plain_len = -1;
  const QUZO_RESULT data_result =
      DecryptDerCMSEnvelopeData(envelope, static_cast<int>(envelope_len), container.get(),
                                smx::fuzz::kEnvelopeRecipientPin, form, &plain, &plain_len);
  Bytes opened;
  if (data_result != QUZO_OK) {
    Check(plain == nullptr && plain_len == -1);
  } else {
    Check(plain != nullptr && plain_len >= 0 && plain[plain_len] == 0);
    opened = Take(plain, plain_len);
  }

  container = ContainerFile();
  Check(container != nullptr);
  const FilePtr envelope_file(fmemopen(const_cast<uint8_t*>(envelope), envelope_len, "rb"));
  Check(envelope_file != nullptr);
  char* written = nullptr;
  size_t written_len = 0;
  FilePtr out(open_memstream(&written, &written_len));
  Check(out != nullptr);
  const QUZO_RESULT file_result = DecryptDerCMSEnvelopeFile(
      envelope_file.get(), container.get(), smx::fuzz::kEnvelopeRecipientPin, form, out.get());
  out.reset();  // fclose makes `written` final
  const std::unique_ptr<char, decltype(&std::free)> written_owner(written, &std::free);
  if (file_result == QUZO_OK) {
    Check(data_result == QUZO_OK);
    Check(written_len == opened.size() &&
          (written_len == 0 || std::memcmp(written, opened.data(), written_len) == 0));
  }
  return 0;
}
