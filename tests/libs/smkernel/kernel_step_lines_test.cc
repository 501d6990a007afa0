// The trace lines of the kernel's steps, text for text: for each operation a
// table of calls that reach one step, with the lines the step must write
// (failure lines with their step label, code and reason; success lines;
// free lines at level 3 or 1). The file and line fields of a step line are
// the source's own and are not compared.
#include <gtest/gtest.h>
#include <openssl/opensslv.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/AlgorithmSelectors.h"
#include "libs/smkernel/Hashing.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/SM2DataEncryption.h"
#include "libs/smkernel/SM3ZHashing.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "libs/smkernel/SM4DataEncryptionInternal.h"
#include "libs/smkernel/SMKernel.h"
#include "libs/smkernel/SymmetricEncryption.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/trace_recorder.h"

namespace {

using smkernel::test::Bytes;
using smkernel::test::FilePtr;
using smkernel::test::TempFileWith;
using smkernel::test::TraceRecord;
using smkernel::test::TraceRecords;

// Ok lines are always expected at kInfo and Failed lines at kError; Free lines take kInfo unless a
// row gives another level.
constexpr int kInfo = 3;
constexpr int kError = 1;

// One expected line. kFailed matches both failure forms (with and without
// the library's error text behind the reason).
struct Line {
  // The form decides which of the other fields Matches reads; the fields it doesn't read stay
  // null, zero or empty.
  enum Form { kOk, kFailed, kFree } form;
  const char* function;  // kOk, kFailed
  const char* step;      // kOk, kFailed
  QUZO_RESULT code;      // kFailed
  const char* reason;    // kFailed
  std::string text;      // kFree: the whole line
  int level;             // kFree
};

// Fields are filled in declaration order; code and reason are never read for a success line.
Line Ok(const char* function, const char* step) { return {Line::kOk, function, step, 0, nullptr, {}, kInfo}; }
Line Failed(const char* function, const char* step, QUZO_RESULT code, const char* reason) {
  return {Line::kFailed, function, step, code, reason, {}, kError};
}
// The text is compared whole, so any newline the kernel writes must be part of it, as in "Bytes to
// read from file: 16389\n" below.
Line Free(std::string text, int level = kInfo) {
  return {Line::kFree, nullptr, nullptr, 0, nullptr, std::move(text), level};
}

// The level is checked first, so a right text at the wrong level still misses. Free lines need an
// exact text; step lines are found by their head anywhere in the record, which skips the
// "[file(line)" prefix, and then the rest after the head must match.
bool Matches(const TraceRecord& record, const Line& line) {
  if (record.level != line.level) return false;
  if (line.form == Line::kFree) return record.text == line.text;
  // "[file(line)]:(" opens a success line, "[file(line):](" a failure line.
  const std::string head =
      std::string(line.form == Line::kOk ? ")]:(" : "):](") + line.function + " -- " + line.step + ")\t\t--";
  // For Ok("F", "S") the head is ")]:(F -- S)\t\t--" and the rest must be exactly "OK\n"; the
  // ")]:(" versus "):](" difference keeps a success line from matching a failure row of the same
  // step.
  const size_t at = record.text.find(head);
  if (at == std::string::npos) return false;
  const std::string rest = record.text.substr(at + head.size());
  if (line.form == Line::kOk) return rest == "OK\n";
  char code[16];
  // "0x" plus eight hex digits and the terminator take 11 of the 16 chars.
  std::snprintf(code, sizeof(code), "0x%08x", line.code);
  const std::string failed = std::string("Failed:(") + code + ") [Reason:" + line.reason + "]";
  // rfind(x, 0) == 0 is a prefix test: the plain form must end in a newline right after "]", while
  // the other form may carry any library error text after " Openssl ".
  return rest == failed + "\n" || rest.rfind(failed + " Openssl ", 0) == 0;
}

// Used only in the failure message for a missing line; kFree leaves the switch and is described by
// the final return.
std::string Describe(const Line& line) {
  switch (line.form) {
    case Line::kOk:
      return std::string("(") + line.function + " -- " + line.step + ") --OK";
    case Line::kFailed: {
      char code[16];
      std::snprintf(code, sizeof(code), "0x%08x", line.code);
      return std::string("(") + line.function + " -- " + line.step + ") --Failed:(" + code +
             ") [Reason:" + line.reason + "]";
    }
    case Line::kFree:
      break;
  }
  return "free line \"" + line.text + "\" at level " + std::to_string(line.level);
}

// call does any setup plus the operation under test; expected is its return code; each of lines
// must turn up somewhere in the records, in any order, and records not listed are allowed.
struct StepRow {
  const char* name;
  std::function<QUZO_RESULT()> call;
  QUZO_RESULT expected;
  std::vector<Line> lines;
};

// Lets gtest print a row by its name, since the std::function and the lines can't be printed.
void PrintTo(const StepRow& row, std::ostream* os) { *os << row.name; }

// The row name becomes the test's name suffix, so the names in one table must be unique and use
// only letters, digits and underscores.
std::string RowName(const testing::TestParamInfo<StepRow>& info) { return info.param.name; }

class StepLinesTest : public testing::TestWithParam<StepRow> {
 protected:
  // Records are cleared before the row runs; rows whose setup itself writes lines clear them again
  // just before the call under test.
  void SetUp() override { smkernel::test::ClearTraceRecords(); }
  // The call runs once, before any line is looked for, so every record it wrote is there for the
  // search.
  void Check() {
    const StepRow& row = GetParam();
    EXPECT_EQ(row.call(), row.expected);
    for (const Line& line : row.lines) {
      bool found = false;
      // found only ever goes from false to true, so one matching record is enough, and a record
      // may satisfy more than one expected line.
      for (const TraceRecord& record : TraceRecords()) found = found || Matches(record, line);
      EXPECT_TRUE(found) << "missing " << Describe(line);
    }
    // HasFailure also counts a wrong return code, so every record is dumped in that case too,
    // which shows what the step did write.
    if (HasFailure()) {
      for (const TraceRecord& record : TraceRecords()) ADD_FAILURE() << record.level << ": " << record.text;
    }
  }
};

// Receives any output buffer and releases it.
struct Out {
  u8* data = nullptr;
  int len = 0;
  ~Out() { delete[] data; }
};

// A stream that seeks to its end and tells its position but can't go back
// to its start.
FilePtr NoRewindStream() {
  struct State {
    off64_t pos = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void*, char*, size_t) -> ssize_t { return 0; };
  // SEEK_END sets pos to 100 + offset and SEEK_CUR adds offset to pos, so fseek(SEEK_END, 0) and a
  // following ftell both give 100; any SEEK_SET fails, which is the rewind that GetFileSize_Ex
  // does after measuring.
  io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
    auto* state = static_cast<State*>(cookie);
    if (whence == SEEK_SET) return -1;
    state->pos = (whence == SEEK_END ? 100 : state->pos) + *offset;
    *offset = state->pos;
    return 0;
  };
  // The State made with new below belongs to the stream and is freed here when the FilePtr closes
  // it.
  io.close = [](void* cookie) -> int {
    delete static_cast<State*>(cookie);
    return 0;
  };
  return FilePtr(fopencookie(new State, "rb", io));
}

// The read end of a pipe holding "abc": no stream position at all.
FilePtr PipeStream() {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  if (write(fds[1], "abc", 3) != 3) return nullptr;
  // The write end is closed, so a reader sees "abc" and then end of file, while any fseek on the
  // read end fails because a pipe has no position.
  close(fds[1]);
  return FilePtr(fdopen(fds[0], "rb"));
}

// Rebuilds the version line the kernel writes on each start; the prefix is 24 chars, so 64 leaves
// room for the ten hex chars.
std::string VersionLine() {
  char line[64];
  std::snprintf(line, sizeof(line), "OPENSSL_VERSION_NUMBER: 0x%08x",
                static_cast<unsigned int>(OPENSSL_VERSION_NUMBER));
  return line;
}

// Zero-filled inputs whose sizes, 16, 16 and 32, decide which length check a row passes or fails;
// kData16 is 16 bytes of 'a', one 16-byte block.
const std::array<u8, 16> kKey16{};
const std::array<u8, 16> kIv16{};
const std::array<u8, 32> kKey32{};
const Bytes kData16(16, 0x61);

// ---------------------------------------------------------------------------
// Start and stop, FILE measurement, string splitting.

class KernelFrameStepTest : public StepLinesTest {};
TEST_P(KernelFrameStepTest, WritesTheLinesOfItsSteps) { Check(); }

const StepRow kKernelFrameRows[] = {
    {"start_after_stop",
     [] {
       // Stopping first makes the start do its full work; clearing after the stop leaves only the
       // start's own two lines.
       EXPECT_EQ(SMKernelUninitialize(), QUZO_OK);
       smkernel::test::ClearTraceRecords();
       return SMKernelInitialize();
     },
     QUZO_OK,
     {Free(VersionLine()), Free("SMKernelInitialize success!")}},
    {"second_start_writes_the_version_line",
     [] {
       // The first start leaves the kernel ready, so the second start under test writes only the
       // version line.
       EXPECT_EQ(SMKernelInitialize(), QUZO_OK);
       smkernel::test::ClearTraceRecords();
       return SMKernelInitialize();
     },
     QUZO_OK,
     {Free(VersionLine())}},
    {"file_size_of_null",
     [] {
       unsigned int size = 0;
       return GetFileSize_Ex(nullptr, &size);
     },
     QUZO_E_INVALIDARG,
     {Failed("GetFileSize_Ex", "Check parameter", QUZO_E_INVALIDARG,
             "NULL == fpFile || NULL == pnFileSize")}},
    {"file_size_of_a_pipe",
     [] {
       // fseek(SEEK_END) is the first step to fail on a pipe, so the row expects that step's
       // label.
       const FilePtr pipe_stream = PipeStream();
       unsigned int size = 0;
       return GetFileSize_Ex(pipe_stream.get(), &size);
     },
     QUZO_E_FAIL,
     {Failed("GetFileSize_Ex", "fseek(SEEK_END)", QUZO_E_FAIL, "0 != nRet")}},
    {"file_size_without_rewind",
     [] {
       // Measuring succeeds here, at 100, and only going back to the start fails, which reaches
       // the second fseek label.
       const FilePtr stream = NoRewindStream();
       unsigned int size = 0;
       return GetFileSize_Ex(stream.get(), &size);
     },
     QUZO_E_FAIL,
     {Failed("GetFileSize_Ex", "fseek(SEEK_SET)", QUZO_E_FAIL, "0 != nRet")}},
    {"split_without_separator",
     [] {
       // The separator is checked on its own, with its own step label "Check parameter(split)".
       std::vector<char*> pieces;
       return SplitString("a,b", nullptr, pieces);
     },
     QUZO_E_FAIL,
     {Failed("SplitString", "Check parameter(split)", QUZO_E_FAIL, "NULL == pszSplit")}},
};

INSTANTIATE_TEST_SUITE_P(Rows, KernelFrameStepTest, testing::ValuesIn(kKernelFrameRows), RowName);

// ---------------------------------------------------------------------------
// SM4 data encryption and the PIN-derived form.

class Sm4DataStepTest : public StepLinesTest {};
TEST_P(Sm4DataStepTest, WritesTheLinesOfItsSteps) { Check(); }

const StepRow kSm4DataRows[] = {
    {"cbc_encrypt_null_data",
     [] {
       // A null buffer and, in the next row, a zero size give the same step label and the same
       // combined reason text.
       Out out;
       return SM4_Encrypt_CBC(nullptr, 16, kIv16.data(), 16, kKey16.data(), 16, &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Encrypt_CBC", "Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
             "NULL == pbyPlainData || 0 == nPlainDataSize")}},
    {"cbc_encrypt_empty_data",
     [] {
       Out out;
       return SM4_Encrypt_CBC(kData16.data(), 0, kIv16.data(), 16, kKey16.data(), 16, &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Encrypt_CBC", "Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
             "NULL == pbyPlainData || 0 == nPlainDataSize")}},
    {"cbc_encrypt_of_an_empty_span",
     [] {
       // The row requires the C++ layer's empty span to be refused by SM4_Encrypt_CBC's own check,
       // with that function's line.
       smx::SecretBuffer out;
       return smkernel::Sm4CbcEncrypt({}, smkernel::Sm4Block(kIv16), smkernel::Sm4Block(kKey16), &out);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Encrypt_CBC", "Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
             "NULL == pbyPlainData || 0 == nPlainDataSize")}},
    {"cbc_decrypt_iv_of_15",
     [] {
       // IV and key sizes are checked separately, each with its own label; here only the IV is
       // wrong, and in the next row only the key.
       Out out;
       return SM4_Decrypt_CBC(kData16.data(), 16, kIv16.data(), 15, kKey16.data(), 16, &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Decrypt_CBC", "Check Parameters(IVSize)", QUZO_E_INVALIDARG, "16 != nIVSize")}},
    {"cbc_decrypt_key_of_32",
     [] {
       Out out;
       return SM4_Decrypt_CBC(kData16.data(), 16, kIv16.data(), 16, kKey32.data(), 32, &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Decrypt_CBC", "Check Parameters(nSymKeySize)", QUZO_E_INVALIDARG, "16 != nSymKeySize")}},
    {"nopadding_encrypt_15_bytes",
     [] {
       // The reasons of the two directions differ in spacing ("% 16" and "%16"), and Matches
       // compares the reason text exactly.
       Out out;
       return SM4_Encrypt_Nopadding(kData16.data(), 15, kIv16.data(), 16, kKey16.data(), 16, SM4_ECB,
                                    &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Encrypt_Nopadding", "Check Parameters(nPlainDataSize)", QUZO_E_INVALIDARG,
             "0 != nPlainDataSize % 16")}},
    {"nopadding_decrypt_15_bytes",
     [] {
       Out out;
       return SM4_Decrypt_Nopadding(kData16.data(), 15, kIv16.data(), 16, kKey16.data(), 16, SM4_ECB,
                                    &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Decrypt_Nopadding", "Check Parameters(nEncryptedDataSize)", QUZO_E_INVALIDARG,
             "0 != nEncryptedDataSize %16")}},
    {"nopadding_cbc_iv_of_8",
     [] {
       // The IV size counts only in CBC mode, as the reason text shows; the block_lines row below
       // passes a null IV of size 0 in ECB and succeeds.
       Out out;
       return SM4_Encrypt_Nopadding(kData16.data(), 16, kIv16.data(), 8, kKey16.data(), 16, SM4_CBC,
                                    &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Encrypt_Nopadding", "Check Parameters(IVSize)", QUZO_E_INVALIDARG,
             "(16 != nIVSize && SM4_CBC == nSymType)")}},
    {"nopadding_key_of_8",
     [] {
       Out out;
       return SM4_Decrypt_Nopadding(kData16.data(), 16, kIv16.data(), 16, kKey16.data(), 8, SM4_CBC,
                                    &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SM4_Decrypt_Nopadding", "Check Parameters(nSymKeySize)", QUZO_E_INVALIDARG,
             "16 != nSymKeySize")}},
    {"nopadding_block_lines",
     [] {
       // An ECB encryption followed by a CBC decryption yields the success lines of both key
       // setups and both block steps; an early failure is returned at once, so the row fails on
       // the code rather than on missing lines.
       Out ecb;
       Out cbc;
       const QUZO_RESULT first = SM4_Encrypt_Nopadding(kData16.data(), 16, nullptr, 0, kKey16.data(), 16,
                                                       SM4_ECB, &ecb.data, &ecb.len);
       if (first != QUZO_OK) return first;
       return SM4_Decrypt_Nopadding(kData16.data(), 16, kIv16.data(), 16, kKey16.data(), 16, SM4_CBC,
                                    &cbc.data, &cbc.len);
     },
     QUZO_OK,
     {Ok("SM4_Encrypt_Nopadding", "SM4_Init_Key(Encrypt)"), Ok("SM4_Encrypt_Nopadding", "SM4_ecb_encrypt"),
      Ok("SM4_Decrypt_Nopadding", "SM4_Init_Key(Decrypt)"), Ok("SM4_Decrypt_Nopadding", "SM4_cbc_encrypt")}},
    {"decrypt_by_another_pin",
     [] {
       // Records are cleared after sealing so that only the decryption's lines are searched.
       Out sealed;
       const QUZO_RESULT sealed_code = SM4EncryptByPin(kData16.data(), static_cast<int>(kData16.size()),
                                                       "right", &sealed.data, &sealed.len);
       if (sealed_code != QUZO_OK) return sealed_code;
       smkernel::test::ClearTraceRecords();
       // Two passwords whose derived keys leave valid padding are rare
       // (about 1 in 256); these two are checked not to.
       Out opened;
       return SM4DecryptByPin(sealed.data, sealed.len, "wrong", &opened.data, &opened.len);
     },
     QUZO_E_FAIL,
     {Failed("SM4DecryptByPin", "SM4_Decrypt_CBC", QUZO_E_FAIL, "QUZO_OK != nResult")}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Sm4DataStepTest, testing::ValuesIn(kSm4DataRows), RowName);

// ---------------------------------------------------------------------------
// Algorithm selectors, hashing and symmetric encryption.

class SelectorStepTest : public StepLinesTest {};
TEST_P(SelectorStepTest, WritesTheLinesOfItsSteps) { Check(); }

// Only the selector and key vary; the IV and the 16-byte data stay fixed, so each row reaches one
// key-length or algorithm check.
QUZO_RESULT EncryptWith(int nid, const u8* key, int key_len) {
  Out out;
  return SymEncrypt(nid, kIv16.data(), key, key_len, kData16.data(), static_cast<int>(kData16.size()),
                    &out.data, &out.len);
}

// Plain content goes into one temp file and the output into an empty one; FilePtr closes both when
// the function returns.
QUZO_RESULT FileEncryptWith(int nid, const u8* key, int key_len, const Bytes& content) {
  const FilePtr in = TempFileWith(content);
  const FilePtr out = TempFileWith({});
  return SymFileEncrypt(nid, kIv16.data(), key, key_len, in.get(), out.get());
}

const std::array<u8, 24> kKey24{};

// The rows named for SM4 show that SymEncrypt refuses that selector while SymFileEncrypt accepts
// it: file_encrypt_five_bytes succeeds and writes the line "nEncrytpedFileSize: 16" for 5 plain
// bytes.
const StepRow kSelectorRows[] = {
    {"sym_encrypt_null_data",
     [] {
       Out out;
       return SymEncrypt(923, kIv16.data(), kKey16.data(), 16, nullptr, 16, &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Failed("SymEncrypt", "Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
             "NULL == pbyPlainData || 0 == nPlainDataSize")}},
    {"sym_encrypt_3des_ecb_key_of_16",
     [] { return EncryptWith(33, kKey16.data(), 16); },
     QUZO_E_INVALIDARG,
     {Free("nSymAlgNID: 33"),
      Failed("SymEncrypt", "Check 3DES_ECB key length.", QUZO_E_INVALIDARG, "DES3_KEY_LEN != nKeyDataSize")}},
    {"sym_encrypt_3des_cbc_key_of_16",
     [] { return EncryptWith(44, kKey16.data(), 16); },
     QUZO_E_INVALIDARG,
     {Failed("SymEncrypt", "Check 3DES key length.", QUZO_E_INVALIDARG, "DES3_KEY_LEN != nKeyDataSize")}},
    {"sym_encrypt_sm4_refused",
     [] { return EncryptWith(923, kKey16.data(), 16); },
     QUZO_E_INVALIDARG,
     {Failed("SymEncrypt", "Unsupported Algorithm.", QUZO_E_INVALIDARG, "true")}},
    {"file_encrypt_aes_key_of_16",
     [] { return FileEncryptWith(426, kKey16.data(), 16, kData16); },
     QUZO_E_INVALIDARG,
     {Free("nSymAlgNID: 426"),
      Failed("SymFileEncrypt", "Check AES key length.", QUZO_E_INVALIDARG, "32 != nbySymKeyDataSize")}},
    {"file_encrypt_sm4_key_of_24",
     [] { return FileEncryptWith(923, kKey24.data(), 24, kData16); },
     QUZO_E_INVALIDARG,
     {Failed("SymFileEncrypt", "Check SM4 key length.", QUZO_E_INVALIDARG,
             "SM4_KEY_LEN != nbySymKeyDataSize")}},
    {"file_encrypt_3des_ecb_refused",
     [] { return FileEncryptWith(33, kKey24.data(), 24, kData16); },
     QUZO_E_INVALIDARG,
     {Failed("SymFileEncrypt", "Unsupported Algorithm.", QUZO_E_INVALIDARG, "true")}},
    {"file_encrypt_empty_file",
     [] { return FileEncryptWith(923, kKey16.data(), 16, {}); },
     QUZO_E_READ_FAULT,
     {Free("nPlainFileSize: 0"),
      Failed("SymFileEncrypt", "Check plaint file size", QUZO_E_READ_FAULT, "0 == nPlainFileSize")}},
    {"file_encrypt_five_bytes",
     [] { return FileEncryptWith(923, kKey16.data(), 16, Bytes(5, 0x61)); },
     QUZO_OK,
     {Free("nPlainFileSize: 5"), Free("nEncrytpedFileSize: 16")}},
    {"file_decrypt_empty_file",
     [] {
       const FilePtr in = TempFileWith({});
       const FilePtr out = TempFileWith({});
       return SymFileDecrypt(923, kIv16.data(), kKey16.data(), 16, in.get(), out.get());
     },
     QUZO_E_READ_FAULT,
     {Free("nEncryptedFileSize: 0"),
      Failed("SymFileDecrypt", "Check encrypted file size", QUZO_E_READ_FAULT, "0 == nEncryptedFileSize")}},
    {"digest_selector_unknown",
     [] {
       // An unknown digest selector gives QUZO_E_BAD_ALGID plus a free line naming the selector,
       // while an unknown cipher selector in the next row gives QUZO_E_INVALIDARG.
       const EVP_MD* md = nullptr;
       return GetEVPMDbyNID(1, &md);
     },
     QUZO_E_BAD_ALGID,
     {Free("Unsupported hash algorithm NID:1"),
      Failed("GetEVPMDbyNID", "Invalid hash NID", QUZO_E_BAD_ALGID, "true")}},
    {"cipher_selector_unknown",
     [] {
       const EVP_CIPHER* cipher = nullptr;
       return GetEVPCipherbyNID(1, &cipher);
     },
     QUZO_E_INVALIDARG,
     {Failed("GetEVPCipherbyNID", "Unsupported Algorithm.", QUZO_E_INVALIDARG, "true")}},
    {"generate_sm4_key_refused",
     [] {
       Out out;
       return GenerateSymKey(923, &out.data, &out.len);
     },
     QUZO_E_INVALIDARG,
     {Free("nSymAlgNID: 923"),
      Failed("GenerateSymKey", "Unsupported Algorithm.", QUZO_E_INVALIDARG, "true")}},
    {"data_hash_sizes",
     [] {
       // Only the first 5 of the 16 bytes are hashed, and the free lines must report 5 as the
       // source size and 20 as the hash size.
       Out out;
       return CalculateDataHash(kData16.data(), 5, 64, &out.data, &out.len);
     },
     QUZO_OK,
     {Free("Hash algorithm:SHA1"), Free("Source data size : 5"), Free("Hash value size : 20")}},
    {"file_hash_size",
     [] {
       // CalculateFileHash writes the measured size of its stream as a free line.
       const FilePtr in = TempFileWith(Bytes(5, 0x61));
       Out out;
       return CalculateFileHash(in.get(), 672, &out.data, &out.len);
     },
     QUZO_OK,
     {Free("SourceFile size: 5")}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SelectorStepTest, testing::ValuesIn(kSelectorRows), RowName);

// ---------------------------------------------------------------------------
// SM2 data encryption.

class Sm2DataStepTest : public StepLinesTest {};
TEST_P(Sm2DataStepTest, WritesTheLinesOfItsSteps) { Check(); }

// (1, 1) is no point of the SM2 curve.
const std::array<u8, 32> kOne = [] {
  // 31 zero bytes and then 1: the number 1 in 32 big-endian bytes, used below as both coordinates,
  // as a private key and as the Z inputs.
  std::array<u8, 32> one{};
  one[31] = 1;
  return one;
}();

const StepRow kSm2DataRows[] = {
    {"point_off_the_curve",
     [] {
       // The success lines of both coordinate conversions must appear, so the row shows that the
       // failure comes from the curve check and not from parsing.
       Out out;
       return SM2_Encrypt(kData16.data(), 16, kOne.data(), 32, kOne.data(), 32, &out.data, &out.len);
     },
     QUZO_E_FAIL,
     {Ok("SM2_Encrypt", "BN_new(PubKeyX)"), Ok("SM2_Encrypt", "_SM2_Bytes2BN(PubKeyX)"),
      Ok("SM2_Encrypt", "BN_new(PubKeyY)"), Ok("SM2_Encrypt", "_SM2_Bytes2BN(PubKeyY)"),
      Failed("SM2_Encrypt", "_SM2_point_is_on_curve", QUZO_E_FAIL, "1 != nResult")}},
    {"check_value_that_does_not_match",
     [] {
       // A zero-filled ciphertext under private key 1: the key converts, and the row expects the
       // failure from _SM2_decrypt itself.
       Bytes cipher(96 + 16, 0x00);
       Out out;
       return SM2_Decrypt(cipher.data(), static_cast<int>(cipher.size()), kOne.data(), 32, &out.data,
                          &out.len);
     },
     QUZO_E_FAIL,
     {Ok("SM2_Decrypt", "BN_new(PrivateKey)"), Ok("SM2_Decrypt", "_SM2_Bytes2BN(PrivateKey)"),
      Failed("SM2_Decrypt", "_SM2_decrypt", QUZO_E_FAIL, "1 != nResult")}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Sm2DataStepTest, testing::ValuesIn(kSm2DataRows), RowName);

// ---------------------------------------------------------------------------
// SM3 with the Z value.

class Sm3ZStepTest : public StepLinesTest {};
TEST_P(Sm3ZStepTest, WritesTheLinesOfItsSteps) { Check(); }

const StepRow kSm3ZRows[] = {
    {"data_with_z",
     [] {
       // With the last argument true, Z is computed from the key coordinates, and both the Z
       // update and the source update must report success.
       std::array<u8, 32> hash{};
       return CalculateSM3Hash(kData16.data(), 16, kOne.data(), kOne.data(), hash.data(), true);
     },
     QUZO_OK,
     {Ok("CalculateSM3Hash", "SM3_Init"), Ok("CalculateSM3Hash", "_SM2_CalculateDefaultZValue"),
      Ok("CalculateSM3Hash", "SM3_Update(Z)"), Ok("CalculateSM3Hash", "SM3_Update(Source)"),
      Ok("CalculateSM3Hash", "SM3_Final")}},
    {"file_of_a_block_and_five_bytes",
     [] {
       // 16389 bytes are read as one full 16384-byte block and then a remainder of 5, each with
       // its own "Once read" line and SM3_Update step, followed by the total.
       const FilePtr in = TempFileWith(Bytes(16384 + 5, 0x61));
       std::array<u8, 32> hash{};
       return CalculateSM3FileHash(in.get(), 16384 + 5, nullptr, nullptr, hash.data(), false);
     },
     QUZO_OK,
     {Free("Bytes to read from file: 16389\n"), Free("Once read file size: 16384"),
      Free("Once read file size: 5"), Ok("CalculateSM3FileHash", "SM3_Update(file block)"),
      Ok("CalculateSM3FileHash", "SM3_Update(final block)"), Free("Total read file size: 16389")}},
    {"file_shorter_than_a_block",
     [] {
       // The stated size of 16384 asks for a full block, but the file gives only 100 bytes, so the
       // read fails on the full-block check.
       const FilePtr in = TempFileWith(Bytes(100, 0x61));
       std::array<u8, 32> hash{};
       return CalculateSM3FileHash(in.get(), 16384, nullptr, nullptr, hash.data(), false);
     },
     QUZO_E_READ_FAULT,
     {Free("Once read file size: 100"),
      Failed("CalculateSM3FileHash", "fread(fpSourceFile)", QUZO_E_READ_FAULT,
             "ulOnceReadSize != BLOCK_SIZE || ferror(fpSourceFile) != 0")}},
    {"file_shorter_than_its_remainder",
     [] {
       // A stated size of 5 is smaller than a block, so the single read asks for the remainder,
       // gets 3, and fails on the reason that names ulBytesToRead.
       const FilePtr in = TempFileWith(Bytes(3, 0x61));
       std::array<u8, 32> hash{};
       return CalculateSM3FileHash(in.get(), 5, nullptr, nullptr, hash.data(), false);
     },
     QUZO_E_READ_FAULT,
     {Failed("CalculateSM3FileHash", "fread(fpSourceFile)", QUZO_E_READ_FAULT,
             "ulOnceReadSize != ulBytesToRead || ferror(fpSourceFile) != 0")}},
    {"whole_file_of_a_pipe",
     [] {
       // The Ex form measures the stream itself and, on a pipe, fails at the measurement, under
       // its own "GetFileSize" label and reason.
       const FilePtr pipe_stream = PipeStream();
       std::array<u8, 32> hash{};
       return CalculateSM3FileHashEx(pipe_stream.get(), nullptr, nullptr, hash.data(), false);
     },
     QUZO_E_FAIL,
     {Failed("CalculateSM3FileHashEx", "GetFileSize", QUZO_E_FAIL, "0 != fseek(SEEK_END)")}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Sm3ZStepTest, testing::ValuesIn(kSm3ZRows), RowName);

}  // namespace
