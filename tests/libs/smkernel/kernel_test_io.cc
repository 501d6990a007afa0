/*
 * Builds the FILE streams and reference results used by the kernel tests: reproducible byte
 * buffers, temporary files preloaded and positioned, a read-back of a whole stream, a cookie
 * stream whose reported end differs from its real content, /dev/full as a writer that fails, and
 * digests and ciphers fetched from the library's providers. MeasuredStream hands a heap
 * MeasuredCookie to fopencookie, after which CookieRead and CookieSeek share its position and
 * CookieClose frees it when the FilePtr closes the stream. Setup failures are reported with
 * ADD_FAILURE instead of aborting, so callers still check the returned FilePtr for null.
 */
#include "tests/libs/smkernel/kernel_test_io.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <random>
#include <utility>

#include "crypto/sm/common/unique_ptr.h"

namespace smkernel::test {
namespace {

// State behind one MeasuredStream: reads deliver content, SEEK_END resolves against measured_size
// only, and position is shared by reads and seeks and may lie past the content.
struct MeasuredCookie {
  Bytes content;
  uint64_t measured_size;
  uint64_t position = 0;
};

// Returns 0, which stdio takes as end of file, once position is at or past the content's end, as a
// seek beyond it can cause. Example: 10 bytes of content, position 8, size 4096 copies 2 bytes and
// leaves position at 10.
ssize_t CookieRead(void* cookie, char* buf, size_t size) {
  auto* c = static_cast<MeasuredCookie*>(cookie);
  if (c->position >= c->content.size()) {
    return 0;
  }
  const size_t n = std::min<uint64_t>(size, c->content.size() - c->position);
  std::memcpy(buf, c->content.data() + c->position, n);
  c->position += n;
  return static_cast<ssize_t>(n);
}

// With 10 bytes of content and measured_size 20, SEEK_END with offset -5 lands at 15 and the next
// read returns 0. A negative target returns -1 and leaves position unchanged; on success the new
// position is written back through offset for stdio.
int CookieSeek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<MeasuredCookie*>(cookie);
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<int64_t>(c->position);
  } else if (whence == SEEK_END) {
    base = static_cast<int64_t>(c->measured_size);
  }
  const int64_t target = base + *offset;
  if (target < 0) {
    return -1;
  }
  c->position = static_cast<uint64_t>(target);
  *offset = target;
  return 0;
}

// Runs from fclose, so the cookie lives exactly as long as the stream.
int CookieClose(void* cookie) {
  delete static_cast<MeasuredCookie*>(cookie);
  return 0;
}

}  // namespace

// Each byte keeps the low 8 bits of one 32-bit mt19937 draw, so equal seeds give equal bytes on
// every run.
Bytes SeededBytes(size_t len, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(len);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// The flush puts the written bytes into the file before the seek; a failed write, flush or seek is
// reported, but the stream is still returned.
FilePtr TempFileWith(std::span<const uint8_t> content, long position) {
  FilePtr file(std::tmpfile());
  if (file == nullptr) {
    ADD_FAILURE() << "tmpfile failed";
    return nullptr;
  }
  if ((!content.empty() && std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) ||
      std::fflush(file.get()) != 0 || std::fseek(file.get(), position, SEEK_SET) != 0) {
    ADD_FAILURE() << "cannot prepare the temporary file";
  }
  return file;
}

// Flushing and rewinding first makes the result the whole file whatever the current position; the
// stream is left at its end. A read error also ends the loop, unreported.
Bytes ReadAll(FILE* file) {
  Bytes out;
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    ADD_FAILURE() << "cannot rewind";
    return out;
  }
  uint8_t block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof(block), file)) > 0) {
    out.insert(out.end(), block, block + n);
  }
  return out;
}

// The cookie is deleted here only when fopencookie fails; otherwise CookieClose owns it. No write
// function is given, matching mode "r".
FilePtr MeasuredStream(Bytes content, uint64_t measured_size) {
  auto* cookie = new MeasuredCookie{std::move(content), measured_size};
  const cookie_io_functions_t functions = {CookieRead, nullptr, CookieSeek, CookieClose};
  FILE* file = fopencookie(cookie, "r", functions);
  if (file == nullptr) {
    delete cookie;
    ADD_FAILURE() << "fopencookie failed";
  }
  return FilePtr(file);
}

FilePtr DevFull(bool unbuffered) {
  FilePtr file(std::fopen("/dev/full", "wb"));
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open /dev/full";
    return nullptr;
  }
  // setvbuf must precede any other operation on the stream, which is why it follows fopen
  // directly.
  if (unbuffered && std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0) {
    ADD_FAILURE() << "setvbuf failed";
  }
  return file;
}

// The buffer starts at EVP_MAX_MD_SIZE and is cut to the length EVP_Digest reports; a digest the
// provider lacks gives nullopt.
std::optional<Bytes> PackageDigest(const char* name, const char* properties, std::span<const uint8_t> msg) {
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, properties));
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int out_len = 0;
  if (md == nullptr || 1 != EVP_Digest(msg.data(), msg.size(), out.data(), &out_len, md.get(), nullptr)) {
    return std::nullopt;
  }
  out.resize(out_len);
  return out;
}

std::optional<Bytes> PackageCipher(const char* name, const char* properties, bool encrypt,
                                   std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                   std::span<const uint8_t> in) {
  smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, name, properties));
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // Key and IV lengths must equal the fetched cipher's, else nullopt without running it; capping
  // in.size() at INT_MAX - EVP_MAX_BLOCK_LENGTH keeps the int length and the output size in range.
  if (cipher == nullptr || ctx == nullptr || in.size() > INT_MAX - EVP_MAX_BLOCK_LENGTH ||
      key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher.get())) ||
      iv.size() != static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher.get())) ||
      1 != EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv.empty() ? nullptr : iv.data(),
                              encrypt ? 1 : 0, nullptr)) {
    return std::nullopt;
  }
  // One extra block leaves room for the padding block that encryption can add in
  // EVP_CipherFinal_ex.
  Bytes out(in.size() + EVP_MAX_BLOCK_LENGTH);
  int len = 0;
  int final_len = 0;
  if (1 != EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) ||
      1 != EVP_CipherFinal_ex(ctx.get(), out.data() + len, &final_len)) {
    return std::nullopt;
  }
  // The result is what update wrote plus what final wrote after it.
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

}  // namespace smkernel::test
