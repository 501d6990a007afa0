// What the largest hostile inputs cost the kernel's ASN.1 tree engine, in
// time and heap, at its node budget (MAX_ASN1_PARSED_NODES):
//
// - budget/nulls-999999: a SEQUENCE of 999,999 NULLs, the most nodes one
//   parse makes, from memory; yardstick: the package's d2i_ASN1_SEQUENCE_ANY
//   on the same bytes (one ASN1_TYPE per element).
// - budget/nulls-50MB: 26 million NULLs in 52,428,800 bytes; the parse stops
//   at the budget. Same yardstick (which reads all 26 million).
// - budget/sm2-envelope-file: a valid SM2 envelope opened from a FILE whose
//   ciphertext comes in 999,000 OCTET STRINGs; yardstick: the same envelope
//   with its ciphertext in one piece, through the same call.
//
// Counters: tree_bytes, the heap in use after the parse while the tree is
// alive (glibc's mallinfo2, so the package's malloc counts too), per element
// in bytes_per_node; peak_new_bytes, the highest heap held through operator
// new during the call (the engine allocates only through new).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/asn1.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "fuzz/sm2_envelope_recipient.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"
#include "tests/support/der_writer.h"

namespace {

// Heap held through operator new, and its highest value since the last
// reset.
std::atomic<int64_t> g_new_bytes{0};
std::atomic<int64_t> g_new_peak{0};

void* CountedNew(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t now = g_new_bytes += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_new_peak.load();
  while (now > peak && !g_new_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void CountedDelete(void* p) {
  if (p == nullptr) return;
  g_new_bytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return CountedNew(size); }
void* operator new[](size_t size) { return CountedNew(size); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, size_t) noexcept { CountedDelete(p); }

namespace {

using Bytes = std::vector<uint8_t>;
using smx::test::Cat;
using smx::test::Tlv;

int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// A SEQUENCE of `count` NULLs with a four-octet length.
Bytes SequenceOfNulls(uint32_t count) {
  const uint32_t len = 2 * count;
  Bytes der = {0x30,
               0x84,
               static_cast<uint8_t>(len >> 24),
               static_cast<uint8_t>(len >> 16),
               static_cast<uint8_t>(len >> 8),
               static_cast<uint8_t>(len)};
  der.resize(der.size() + len);
  for (size_t i = 6; i < der.size(); i += 2) der[i] = 0x05;
  return der;
}

void BenchOursParse(benchmark::State& state, const Bytes* input) {
  int64_t tree_bytes = 0;
  size_t nodes = 0;
  for (auto _ : state) {
    const int64_t before = HeapInUse();
    NodeEx* root = nullptr;
    const QUZO_RESULT result = DecodeASN1MemoryEx(input->data(), input->size(), &root);
    tree_bytes = HeapInUse() - before;
    nodes = root == nullptr ? 0 : 1 + root->vetNodes.size();
    benchmark::DoNotOptimize(result);
    delete root;
  }
  state.counters["tree_bytes"] = static_cast<double>(tree_bytes);
  state.counters["bytes_per_node"] = nodes == 0 ? 0.0 : static_cast<double>(tree_bytes) / nodes;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
}

void BenchOpenSslParse(benchmark::State& state, const Bytes* input) {
  int64_t tree_bytes = 0;
  size_t nodes = 0;
  for (auto _ : state) {
    const int64_t before = HeapInUse();
    const unsigned char* p = input->data();
    ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(input->size()));
    tree_bytes = HeapInUse() - before;
    nodes = seq == nullptr ? 0 : 1 + static_cast<size_t>(sk_ASN1_TYPE_num(seq));
    if (seq == nullptr) {
      state.SkipWithError("d2i_ASN1_SEQUENCE_ANY failed");
      break;
    }
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  }
  state.counters["tree_bytes"] = static_cast<double>(tree_bytes);
  state.counters["bytes_per_node"] = nodes == 0 ? 0.0 : static_cast<double>(tree_bytes) / nodes;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
}

// The kernel's SM2 envelope of `plain` for the fixed recipient, rewritten
// with its ciphertext in `pieces` OCTET STRINGs (the last takes the rest).
Bytes MakeEnvelope(const Bytes& plain, size_t pieces) {
  const smx::fuzz::EnvelopeRecipient& recipient = smx::fuzz::GetEnvelopeRecipient();
  u8* der = nullptr;
  int der_len = 0;
  if (EncryptDataToDerCMSEnvelope(plain.data(), static_cast<int>(plain.size()), recipient.cert_der.data(),
                                  static_cast<int>(recipient.cert_der.size()), SM2_ENVELOPE_KEY_RAW, &der,
                                  &der_len) != QUZO_OK) {
    return {};
  }
  const std::unique_ptr<u8[]> der_owner(der);
  u8 *rid = nullptr, *key = nullptr, *content = nullptr, *iv = nullptr;
  int rid_len = 0, key_len = 0, content_len = 0, iv_len = 0;
  if (Decode_CMSEnvelopeData(der, der_len, &rid, &rid_len, &key, &key_len, &content, &content_len, nullptr,
                             nullptr, nullptr, nullptr, &iv, &iv_len) != QUZO_OK) {
    return {};
  }
  const Bytes rid_bytes(rid, rid + rid_len), key_bytes(key, key + key_len);
  const Bytes content_bytes(content, content + content_len), iv_bytes(iv, iv + iv_len);
  delete[] rid;
  delete[] key;
  delete[] content;
  delete[] iv;
  if (pieces == 0 || content_bytes.size() < pieces) return {};

  Bytes chunks;
  chunks.reserve(content_bytes.size() + 6 * pieces);
  for (size_t i = 0; i < pieces; ++i) {
    const size_t begin = i, end = i + 1 == pieces ? content_bytes.size() : i + 1;
    const Bytes chunk = Tlv(0x04, Bytes(content_bytes.begin() + begin, content_bytes.begin() + end));
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  // 1.2.156.10197.6.1.4.2.3, 1.2.156.10197.1.301.3, 1.2.156.10197.6.1.4.2.1,
  // 1.2.156.10197.1.104 (GB/T 33560).
  const Bytes envelope_type = {0x06, 0x0A, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x03};
  const Bytes key_algorithm = {0x06, 0x09, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D, 0x03};
  const Bytes data_type = {0x06, 0x0A, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x01};
  const Bytes sm4_cbc = {0x06, 0x07, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x68};
  const Bytes recipient_info = Tlv(0x30, Cat({{0x02, 0x01, 0x02},
                                              Tlv(0x80, rid_bytes),
                                              Tlv(0x30, Cat({key_algorithm, {0x05, 0x00}})),
                                              Tlv(0x04, key_bytes)}));
  const Bytes content_info = Tlv(0x30, Cat({data_type, Tlv(0x30, Cat({sm4_cbc, Tlv(0x04, iv_bytes)})),
                                            pieces == 1 ? Tlv(0x80, content_bytes) : Tlv(0xA0, chunks)}));
  return Tlv(0x30,
             Cat({envelope_type,
                  Tlv(0xA0, Tlv(0x30, Cat({{0x02, 0x01, 0x02}, Tlv(0x31, recipient_info), content_info})))}));
}

struct EnvelopeCase {
  Bytes envelope;
  size_t plain_len = 0;
};

void BenchEnvelopeFile(benchmark::State& state, const EnvelopeCase* c) {
  if (c->envelope.empty()) {
    state.SkipWithError("cannot make the envelope");
    return;
  }
  const std::string& container = smx::fuzz::GetEnvelopeRecipient().container_text;
  int64_t peak = 0;
  for (auto _ : state) {
    FILE* envelope = fmemopen(const_cast<uint8_t*>(c->envelope.data()), c->envelope.size(), "rb");
    FILE* pfx = fmemopen(const_cast<char*>(container.data()), container.size(), "rb");
    FILE* out = std::tmpfile();
    g_new_peak = g_new_bytes.load();
    const int64_t base = g_new_bytes.load();
    const QUZO_RESULT result =
        DecryptDerCMSEnvelopeFile(envelope, pfx, smx::fuzz::kEnvelopeRecipientPin, SM2_ENVELOPE_KEY_RAW, out);
    peak = g_new_peak.load() - base;
    const long written = out == nullptr ? -1 : std::ftell(out);
    if (envelope != nullptr) std::fclose(envelope);
    if (pfx != nullptr) std::fclose(pfx);
    if (out != nullptr) std::fclose(out);
    if (result != QUZO_OK || written != static_cast<long>(c->plain_len)) {
      state.SkipWithError("the envelope did not open");
      break;
    }
  }
  state.counters["peak_new_bytes"] = static_cast<double>(peak);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c->envelope.size()));
}

}  // namespace

int main(int argc, char** argv) {
  static const Bytes within = SequenceOfNulls(static_cast<uint32_t>(MAX_ASN1_PARSED_NODES - 1));
  static const Bytes fifty_mb = SequenceOfNulls(static_cast<uint32_t>((MAX_ASN1_DATA_MEMORY_SIZE - 6) / 2));
  // 999,000 bytes of plaintext: 999,008 bytes of ciphertext, enough for
  // 999,000 pieces of one byte (the last holds nine).
  static EnvelopeCase pieces, whole;
  const Bytes plain(999000, 0x5A);
  pieces.envelope = MakeEnvelope(plain, 999000);
  pieces.plain_len = plain.size();
  whole.envelope = MakeEnvelope(plain, 1);
  whole.plain_len = plain.size();
  std::printf("Inputs: %zu, %zu, %zu and %zu bytes\n", within.size(), fifty_mb.size(), pieces.envelope.size(),
              whole.envelope.size());

  benchmark::RegisterBenchmark("budget/nulls-999999/ours", BenchOursParse, &within);
  benchmark::RegisterBenchmark("budget/nulls-999999/openssl", BenchOpenSslParse, &within);
  benchmark::RegisterBenchmark("budget/nulls-50MB/ours", BenchOursParse, &fifty_mb);
  benchmark::RegisterBenchmark("budget/nulls-50MB/openssl", BenchOpenSslParse, &fifty_mb);
  benchmark::RegisterBenchmark("budget/sm2-envelope-file/999000-pieces", BenchEnvelopeFile, &pieces);
  benchmark::RegisterBenchmark("budget/sm2-envelope-file/one-piece", BenchEnvelopeFile, &whole);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kBytes);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading("hostile inputs at the node budget, against the package and one piece");
  reporter.PrintRatio("budget/nulls-999999/ours", "budget/nulls-999999/openssl");
  reporter.PrintRatio("budget/nulls-50MB/ours", "budget/nulls-50MB/openssl");
  reporter.PrintRatio("budget/sm2-envelope-file/999000-pieces", "budget/sm2-envelope-file/one-piece");
  for (const char* name : {"budget/nulls-999999/ours", "budget/nulls-999999/openssl"}) {
    std::printf("%s: %.0f tree bytes, %.1f bytes a node\n", name, reporter.Median(name, "tree_bytes"),
                reporter.Median(name, "bytes_per_node"));
  }
  for (const char* name : {"budget/sm2-envelope-file/999000-pieces", "budget/sm2-envelope-file/one-piece"}) {
    std::printf("%s: peak %.0f bytes through new\n", name, reporter.Median(name, "peak_new_bytes"));
  }
  benchmark::Shutdown();
  return 0;
}
