// Reader for known-answer vector files.
//
// Format: blocks of "Key = value" lines separated by blank lines; "#" starts a
// comment line; "[Section]" lines name the section of the blocks after them.
// A value is hex (spaces allowed between digits, e.g. "66c7f0f4 62eeedd9"),
// a "quoted" string (escapes \\, \" and \xNN), or a plain word read as text.
//
// A test states which keys each block must and may have. A block with a key
// outside those lists, or missing a required one, fails the test; so does a
// key the test never read. Failures name the file and line of the block.
#ifndef SMX_TESTS_SUPPORT_VECTOR_FILE_H_
#define SMX_TESTS_SUPPORT_VECTOR_FILE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace smx::test {

class Vector {
 public:
  // "file:line" of the block, for failure messages.
  const std::string& where() const { return where_; }
  const std::string& section() const { return section_; }

  bool Has(const std::string& key) const;
  // The value as bytes: hex decoded, or the bytes of a quoted string.
  std::vector<uint8_t> Bytes(const std::string& key) const;
  // The value as text (a quoted string unquoted, anything else verbatim).
  std::string Text(const std::string& key) const;
  // The value as a decimal integer.
  long long Number(const std::string& key) const;

 private:
  friend class VectorFile;
  struct Entry {
    std::string raw;
    bool quoted = false;
    std::string unquoted;
  };
  const Entry& Get(const std::string& key) const;

  std::string where_;
  std::string section_;
  std::map<std::string, Entry> entries_;
  mutable std::set<std::string> used_;
};

class VectorFile {
 public:
  // Loads `path`, relative to the tests folder of the source tree (for
  // example "crypto/sm/vectors/sm3.txt"). A malformed file fails the test.
  explicit VectorFile(const std::string& path);

  // Calls `fn` on every block (or every block of `section`, when given),
  // checking keys as described above. Fails the test when no block matched.
  void ForEach(const std::set<std::string>& required, const std::set<std::string>& optional,
               const std::function<void(const Vector&)>& fn, const std::string& section = "") const;

  const std::vector<Vector>& blocks() const { return blocks_; }

 private:
  std::string path_;
  std::vector<Vector> blocks_;
};

// Hex helpers for test bodies and failure messages.
std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const uint8_t* data, size_t len);
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }
// The same in upper case, as expected values written from standards often are.
std::string ToUpperHex(std::span<const uint8_t> bytes);

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_VECTOR_FILE_H_
