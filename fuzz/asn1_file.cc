// The kernel's ASN.1 tree engine parsing arbitrary bytes from a FILE
// (fmemopen), against the same bytes parsed from memory.
//
// - Both parses agree on the outcome and give the same tree, partial trees
//   included, whatever the stream's position before the parse.
// - The FILE tree satisfies the same shape checks as the memory tree.
// - A tree that parses is written to a FILE (open_memstream) with its values
//   copied from the source stream, and to memory: both give the root
//   element's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/asn1_tree_check.h"
#include "libs/smkernel/ASN1EngineEx.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || size == 0) {
    return 0;
  }
  std::unique_ptr<FILE, FileCloser> file(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
  asn1_fuzz::Check(file != nullptr, "fmemopen failed");
  // Parsing starts at offset 0 wherever the stream stands.
  std::fseek(file.get(), static_cast<long>(size / 2), SEEK_SET);

  NodeEx* raw = nullptr;
  const QUZO_RESULT file_result = DecodeASN1FileEx(file.get(), &raw);
  std::unique_ptr<NodeEx> file_root(raw);
  raw = nullptr;
  const QUZO_RESULT mem_result = DecodeASN1MemoryEx(data, size, &raw);
  std::unique_ptr<NodeEx> mem_root(raw);

  asn1_fuzz::Check(file_result == mem_result, "memory and FILE parses disagree on the outcome");
  asn1_fuzz::Check((file_root == nullptr) == (mem_root == nullptr), "only one parse left a tree");
  if (file_root == nullptr) {
    return 0;
  }
  asn1_fuzz::Check(file_root->File == file.get(), "root does not refer to its stream");
  asn1_fuzz::CheckTree(*file_root, size, file_result == QUZO_OK);
  asn1_fuzz::Check(asn1_fuzz::SameTree(*file_root, *mem_root), "memory and FILE trees differ");
  if (file_result != QUZO_OK) {
    return 0;
  }

  char* written = nullptr;
  size_t written_len = 0;
  std::unique_ptr<FILE, FileCloser> out(open_memstream(&written, &written_len));
  asn1_fuzz::Check(out != nullptr, "open_memstream failed");
  int count = 0;
  asn1_fuzz::Check(EncodeASN1ToFile(file_root.get(), out.get(), &count, nullptr) == QUZO_OK,
                   "a parsed tree does not write to a FILE");
  out.reset();
  std::unique_ptr<char, decltype(&std::free)> owned(written, &std::free);
  const size_t root_len = static_cast<size_t>(file_root->TotalLength);
  asn1_fuzz::Check(static_cast<size_t>(count) == written_len && written_len == root_len &&
                       std::memcmp(written, data, root_len) == 0,
                   "FILE writer does not reproduce the root element");

  u8* mem_out = nullptr;
  int mem_len = 0;
  asn1_fuzz::Check(EncodeASN1ToMemory(file_root.get(), &mem_out, &mem_len, nullptr) == QUZO_OK,
                   "a FILE-held tree does not write to memory");
  std::unique_ptr<u8[]> owned_mem(mem_out);
  asn1_fuzz::Check(static_cast<size_t>(mem_len) == root_len && std::memcmp(mem_out, data, root_len) == 0,
                   "memory writer does not reproduce the root element from the FILE");
  return 0;
}
