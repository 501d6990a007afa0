/*
 * Turns the output of outside tools into byte vectors for the SM2 container tests: a kernel buffer
 * taken over and freed, seeded pseudo-random bytes, the hex a Python script prints, and the key
 * values and ASN.1 element list the openssl command line prints. Each command runs through
 * CommandOutput. A failed command gives an empty vector or nullopt, and only PythonContainer also
 * fails the test. The openssl key helpers share OpensslHexBlock, which collects the hex digits of
 * the indented lines after a label.
 */
#include "tests/libs/smkernel/sm2_container_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>

#include "tests/support/command_output.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {

using smx::test::CommandOutput;

Bytes Take(u8* bytes, int len) {
  // The unique_ptr frees the buffer with delete[] on every path, including a null buffer or a
  // non-positive len, after the bytes are copied.
  std::unique_ptr<u8[]> owner(bytes);
  return bytes == nullptr || len <= 0 ? Bytes() : Bytes(bytes, bytes + len);
}

Bytes Seeded(size_t len, uint32_t seed) {
  // mt19937's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
  // platform. Each byte is the low 8 bits of one draw.
  std::mt19937 gen(seed);
  Bytes out(len);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

Bytes PythonContainer(const std::string& cert_path, const std::string& args) {
  const std::optional<std::string> hex =
      CommandOutput(std::string("python3 '") + SMX_TEST_SOURCE_DIR +
                    "/libs/smkernel/make_sm2_container.py' --cert '" + cert_path + "' " + args);
  if (!hex) ADD_FAILURE() << "make_sm2_container.py failed: " << args;
  return hex ? smx::test::FromHex(*hex) : Bytes();
}

Bytes OpensslHexBlock(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  std::string line;
  bool inside = false;
  std::string hex;
  while (std::getline(lines, line)) {
    if (!inside) {
      inside = line == label;
      continue;
    }
    // The block's lines are indented; the next label is not.
    if (line.empty() || !std::isspace(static_cast<unsigned char>(line[0]))) break;
    for (char c : line) {
      // Only hex digits are kept, so the colons and spaces between byte pairs drop out.
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    }
  }
  return smx::test::FromHex(hex);
}

std::optional<Bytes> OpensslPrivateKey(const std::string& key_path) {
  const std::optional<std::string> text = CommandOutput("openssl pkey -in '" + key_path + "' -text -noout");
  if (!text) return std::nullopt;
  Bytes d = OpensslHexBlock(*text, "priv:");
  if (d.empty() || d.size() > 32) return std::nullopt;
  // A shorter d is left-padded with zeros to 32 bytes. For example, a 31-byte d gets one 0x00 in
  // front.
  d.insert(d.begin(), 32 - d.size(), 0);
  return d;
}

std::optional<Bytes> OpensslPublicPoint(const std::string& path, bool certificate) {
  const std::string command = certificate
                                  ? "openssl x509 -in '" + path + "' -noout -pubkey | openssl pkey -pubin"
                                  : "openssl pkey -in '" + path + "' -pubout | openssl pkey -pubin";
  const std::optional<std::string> text = CommandOutput(command + " -text -noout");
  if (!text) return std::nullopt;
  const Bytes point = OpensslHexBlock(*text, "pub:");
  // Only an uncompressed point is accepted: 0x04, then the 32-byte X and Y, 65 bytes in all.
  if (point.size() != 65 || point[0] != 0x04) return std::nullopt;
  return point;
}

std::optional<std::vector<Asn1Element>> Asn1Elements(const smx::test::TempDir& dir, const Bytes& der) {
  const std::string path = dir.File("parse.der");
  if (!smx::test::WriteFileBytes(path, der)) return std::nullopt;
  const std::optional<std::string> text = CommandOutput("openssl asn1parse -inform DER -in '" + path + "'");
  if (!text) return std::nullopt;
  std::vector<Asn1Element> elements;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    Asn1Element element;
    int used = 0;
    char form[5] = {0};
    // Each line reads as "offset:d=depth hl=header l=length prim: TYPE :value". %n records where
    // the fixed part ends, and any line with fewer than five fields fails the whole parse.
    if (std::sscanf(line.c_str(), "%zu:d=%d hl=%zu l=%zu %4[a-z]:%n", &element.offset, &element.depth,
                    &element.header_len, &element.len, form, &used) < 5) {
      return std::nullopt;
    }
    std::string rest = line.substr(static_cast<size_t>(used));
    rest.erase(0, rest.find_first_not_of(' '));
    std::string type = rest.substr(0, rest.find(':'));
    type.erase(type.find_last_not_of(' ') + 1);
    if (type.starts_with("OCTET STRING")) type = "OCTET STRING";  // "[HEX DUMP]" follows
    element.line = std::to_string(element.depth) + " " + type + " " + std::to_string(element.len);
    if (rest.find(':') != std::string::npos && type != "OCTET STRING")
      element.line += " " + rest.substr(rest.find(':'));
    elements.push_back(element);
  }
  return elements;
}

}  // namespace smkernel::test
