/*
 * Parses known-answer vector files line by line into Vector blocks. Each block maps a key to its
 * raw value, plus the unquoted form for quoted values, and is tagged with its first line and
 * current section. Vector's accessors record each key they read in the mutable used_ set. ForEach
 * checks a block's keys against the required and optional lists, clears that set, calls the test's
 * function, and then fails the test for any key left unread. The hex helpers serve both value
 * decoding and failure messages.
 */
#include "tests/support/vector_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace smx::test {
namespace {

std::string Trim(const std::string& s) {
  // Only space, tab and carriage return are trimmed, so files with CRLF line ends parse the same
  // as files with LF.
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return "";
  }
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unquotes "..." with escapes \\, \" and \xNN. Returns false on bad syntax.
bool Unquote(const std::string& raw, std::string* out) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
    return false;
  }
  out->clear();
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // The escaped character must lie before the closing quote: in the four-character "a\" the
    // backslash is at 2 and 2 + 2 reaches the size, so it is rejected instead of being read as an
    // escaped quote.
    if (i + 2 >= raw.size()) return false;
    c = raw[++i];
    if (c == '\\' || c == '"') {
      out->push_back(c);
    } else if (c == 'x' && i + 3 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
      out->push_back(static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2])));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// high holds the first digit of a pair, or -1 between pairs; spaces and tabs are skipped even
// inside a pair, so "0 a" yields 0x0a, and an empty string yields an empty vector.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\t') continue;
    const int d = HexDigit(c);
    if (d < 0) throw std::invalid_argument("not a hex digit in \"" + hex + "\"");
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in \"" + hex + "\"");
  return out;
}

std::string ToHex(const uint8_t* data, size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

bool Vector::Has(const std::string& key) const {
  // Has also marks the key as used, so a test that only checks whether an optional key is present
  // still passes the unused-key check.
  const bool has = entries_.count(key) != 0;
  if (has) used_.insert(key);
  return has;
}

const Vector::Entry& Vector::Get(const std::string& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) {
    throw std::out_of_range(where_ + ": no key " + key);
  }
  used_.insert(key);
  return it->second;
}

std::vector<uint8_t> Vector::Bytes(const std::string& key) const {
  const Entry& e = Get(key);
  if (e.quoted) return {e.unquoted.begin(), e.unquoted.end()};
  return FromHex(e.raw);
}

std::string Vector::Text(const std::string& key) const {
  const Entry& e = Get(key);
  return e.quoted ? e.unquoted : e.raw;
}

long long Vector::Number(const std::string& key) const {
  const std::string& raw = Get(key).raw;
  size_t end = 0;
  // std::stoll throws when no digits are found or the value is out of range; end must reach the
  // size, so trailing text such as "7x" is rejected as well.
  const long long n = std::stoll(raw, &end, 10);
  if (end != raw.size()) throw std::invalid_argument(where_ + ": " + key + " is not a number");
  return n;
}

VectorFile::VectorFile(const std::string& path) : path_(path) {
  // Paths are resolved against the source directory fixed at build time, so the working directory
  // of the test run does not matter.
  const std::string full = std::string(SMX_TEST_SOURCE_DIR) + "/" + path;
  std::ifstream in(full);
  if (!in) {
    ADD_FAILURE() << "cannot open vector file " << full;
    return;
  }
  std::string line;
  std::string section;
  int line_no = 0;
  Vector current;
  // flush keeps only blocks with at least one entry, so runs of blank lines add no empty blocks,
  // and it resets current for the next block.
  auto flush = [&] {
    if (!current.entries_.empty()) blocks_.push_back(std::move(current));
    current = Vector();
  };
  while (std::getline(in, line)) {
    ++line_no;
    const std::string t = Trim(line);
    if (t.empty()) {
      flush();
      continue;
    }
    // A comment line neither ends nor starts a block.
    if (t[0] == '#') continue;
    // A section header ends the block in progress even when no blank line comes before it.
    if (t.front() == '[' && t.back() == ']') {
      flush();
      section = t.substr(1, t.size() - 2);
      continue;
    }
    const auto eq = t.find('=');
    if (eq == std::string::npos) {
      ADD_FAILURE() << path << ":" << line_no << ": expected \"Key = value\"";
      continue;
    }
    const std::string key = Trim(t.substr(0, eq));
    Vector::Entry entry;
    entry.raw = Trim(t.substr(eq + 1));
    // Only a value that starts with a quote is unquoted; hex and plain words keep just raw, and
    // Bytes and Text choose the form by quoted.
    if (!entry.raw.empty() && entry.raw.front() == '"') {
      entry.quoted = true;
      if (!Unquote(entry.raw, &entry.unquoted)) {
        ADD_FAILURE() << path << ":" << line_no << ": bad quoted value";
        // A bad line is reported and dropped, and parsing goes on so that every error in the file
        // is listed.
        continue;
      }
    }
    // The first accepted entry fixes the block's location and section.
    if (current.entries_.empty()) {
      current.where_ = path + ":" + std::to_string(line_no);
      current.section_ = section;
    }
    // When a key repeats, its first value is kept.
    if (!current.entries_.emplace(key, std::move(entry)).second) {
      ADD_FAILURE() << path << ":" << line_no << ": duplicate key " << key;
    }
  }
  // The last block may end at end of file without a trailing blank line.
  flush();
}

void VectorFile::ForEach(const std::set<std::string>& required, const std::set<std::string>& optional,
                         const std::function<void(const Vector&)>& fn, const std::string& section) const {
  int matched = 0;
  for (const Vector& v : blocks_) {
    // An empty section selects every block; a block counts as matched before its keys are checked.
    if (!section.empty() && v.section() != section) continue;
    ++matched;
    SCOPED_TRACE(v.where());
    bool keys_ok = true;
    for (const auto& key : required) {
      if (v.entries_.count(key) == 0) {
        ADD_FAILURE() << v.where() << ": missing key " << key;
        keys_ok = false;
      }
    }
    for (const auto& [key, entry] : v.entries_) {
      if (required.count(key) == 0 && optional.count(key) == 0) {
        ADD_FAILURE() << v.where() << ": unknown key " << key;
        keys_ok = false;
      }
    }
    // fn is skipped for a block with bad keys, since reading a missing required key would only
    // throw from Get.
    if (!keys_ok) continue;
    // used_ is cleared on each call because the same Vector may already have been read through
    // blocks() or an earlier ForEach.
    v.used_.clear();
    try {
      fn(v);
    } catch (const std::exception& e) {
      ADD_FAILURE() << v.where() << ": " << e.what();
      continue;
    }
    for (const auto& [key, entry] : v.entries_) {
      if (v.used_.count(key) == 0) {
        ADD_FAILURE() << v.where() << ": key " << key << " was never used";
      }
    }
  }
  if (matched == 0) {
    ADD_FAILURE() << path_ << ": no blocks" << (section.empty() ? "" : " in [" + section + "]");
  }
}

std::string ToUpperHex(std::span<const uint8_t> bytes) {
  std::string hex = ToHex(bytes.data(), bytes.size());
  // The cast to unsigned char keeps toupper defined for every char value.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace smx::test
